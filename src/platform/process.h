// What a program's main asks of its process before it starts work: the
// processors it may run on, whether a standard stream is a terminal, and a
// Ctrl-C that asks the program to stop rather than ending it.
#pragma once

#include <atomic>

namespace sonda {

// The processors this process may be scheduled on (its affinity, not the
// machine's count), at least 1.
int UsableProcessors();

// True when descriptor `fd` is open on a terminal.
bool DescriptorIsTerminal(int fd);

// The first SIGINT sets `*flag` and nothing else; the handler is then
// reset, so that a second SIGINT ends the program at once as it would
// have without this. System calls the signal lands in are resumed, not
// failed. `flag` must outlive the program's last signal. Call once.
void CatchFirstInterrupt(std::atomic<bool>* flag);

// The same for each stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT): the
// first of them sets `*flag`, and FirstStopSignal says which it was; each
// one's handler is reset once it came. Call once, instead of
// CatchFirstInterrupt.
void CatchFirstStops(std::atomic<bool>* flag);
// The first stop signal caught, 0 while none.
int FirstStopSignal();

// From HoldStopSignals to ReleaseStopSignals the stop signals wait: a step
// that must not be cut in two (a pair of renames) runs whole, and a signal
// sent meanwhile comes once it is over. For a program of one thread;
// pairs do not nest.
void HoldStopSignals();
void ReleaseStopSignals();

}  // namespace sonda
