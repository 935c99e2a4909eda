// The stop signals for a program of several threads that stops itself in
// good order: SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT; on Windows the
// console's Ctrl-C and Ctrl-Break, and its being closed, logged off or
// shut down.
#pragma once

#include <atomic>

namespace sonda {

// How long the program has to end after the first stop signal before the
// watchdog ends it (below).
constexpr int kStopWatchdogSeconds = 2;

// The first stop signal is noted as the stop (NoteStop, stop_signals.h)
// and sets `*flag`, and a system call it lands in fails with EINTR rather
// than going on, so that a wait or a write sees it at once. A second one
// ends the program at once, as it would have ended without this; so does
// a watchdog when the program has not ended within kStopWatchdogSeconds of
// the first. Both remove the kept files (fatal.h) first. A signal that was
// ignored when the program started stays ignored (nohup). On Windows the
// handler runs on a thread of its own, and the watchdog is that thread's
// wait. REQUIRES: `flag` lives as long as the program. Call once.
void CatchStopSignals(std::atomic<bool>* flag);

// From HoldStopSignals to ReleaseStopSignals the stop signals and the
// watchdog wait: a step that must not be cut in two (the renames of a
// base's two files) runs whole, and a stop that comes meanwhile acts once
// it is over, as it would have acted then. For the program's own thread
// (the file layer's helper takes no signals); pairs do not nest.
void HoldStopSignals();
void ReleaseStopSignals();

}  // namespace sonda
