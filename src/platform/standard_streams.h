// The standard streams by number: the descriptors the program starts with,
// numbered alike by the C library of every system it is built for.
#pragma once

namespace sonda {

enum : int { kStandardInput = 0, kStandardOutput = 1, kStandardError = 2 };

// True when standard stream `stream` is a terminal (on Windows, a console).
bool StreamIsTerminal(int stream);

}  // namespace sonda
