// The platform's own part of ExitBySignal (fatal.h): the end itself, once
// everything has been flushed and the terminal put back.
#pragma once

namespace sonda {

// Ends the program as `signal_number` ends it when nothing catches it.
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace sonda
