// What a program's main asks of its process before it starts work: the
// processors it may run on, whether a standard stream is a terminal, and
// stop signals that ask the program to stop rather than ending it.
#pragma once

#include <atomic>

namespace sonda {

// The processors this process may be scheduled on (its affinity, not the
// machine's count), at least 1.
int UsableProcessors();

// True when descriptor `fd` is open on a terminal.
bool DescriptorIsTerminal(int fd);

// How long the program has to end after the first stop signal before the
// watchdog ends it (below).
constexpr int kStopWatchdogSeconds = 2;

// The stop signals (stop_signals.h: SIGINT, SIGTERM, SIGHUP, SIGQUIT) for a
// program of several threads that ends in its own way: the first one is
// noted as the stop (NoteStop) and sets `*flag`, and a system call it lands
// in fails with EINTR rather than going on, so that a wait or a write sees
// it at once. A second one ends the program at once, as it would have ended
// without this; so does a watchdog when the program has not ended within
// kStopWatchdogSeconds of the first. Both remove the kept files (fatal.h)
// first. A signal that was ignored when the program started stays ignored
// (nohup). `flag` must outlive the program's last signal. Call once.
void CatchStopSignals(std::atomic<bool>* flag);

}  // namespace sonda
