// Ctrl-C for a program that stops itself in good order: the first one
// (SIGINT; on Windows the console's Ctrl-C or Ctrl-Break) sets a flag that
// the program watches, and the next one ends the program at once, as Ctrl-C
// ends a program that does not catch it.
#pragma once

#include <atomic>

namespace sonda {

// REQUIRES: `flag` lives as long as the program.
void CatchFirstInterrupt(std::atomic<bool>* flag);

}  // namespace sonda
