#include <windows.h>

#include "platform/write_signals.h"

namespace sonda {

// Windows has no signal for a write: a pipe whose reader has gone or a full
// disk fail the write itself. What it has instead is a dialog box for a
// drive that is not ready or a disk that is missing, which would hold a
// run started by a script until somebody clicks it away: the failure is
// returned to the program instead, which reports it.
void TurnWriteSignalsIntoErrors() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

}  // namespace sonda
