// The platform's own part of ExitBySignal (fatal.h): the end itself, once
// everything has been flushed and the terminal put back; and the removal
// of the files kept to be removed.
#pragma once

namespace sonda {

// Ends the program as `signal_number` ends it when nothing catches it.
[[noreturn]] void EndBySignal(int signal_number);

// Removes the file `path` (RemoveKeptFiles, fatal.h). Async-signal-safe
// where there are signals; errno is kept.
void RemoveFileOnTheWayOut(const char* path);

}  // namespace sonda
