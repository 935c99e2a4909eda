// The request to stop: SIGINT (Ctrl-C, the Ctrl-Break), SIGTERM, SIGHUP and
// SIGQUIT. Their handlers only note the signal here; the program acts on it
// at its next check (after every record, in every wait, while ATT.CFG is
// read, and in a write that has to wait for room), so that the report is
// flushed and the terminal put back on the way out. The handlers are the
// terminal layer's (terminal.h); the note is read by any thread.
#pragma once

namespace sonda {

// The signal noted and not yet acted upon, 0 when none. A Ctrl-C read from
// the terminal as a key counts as SIGINT. Both are async-signal-safe.
int PendingStop();
bool StopPending();

// Notes `signal_number` unless another stop is noted already: the first one
// decides how the program ends. Async-signal-safe.
void NoteStop(int signal_number);

// How long a wait that a stop must be able to cut short sleeps at a time:
// a noted stop is acted upon within about this long.
constexpr int kStopCheckMs = 50;

}  // namespace sonda
