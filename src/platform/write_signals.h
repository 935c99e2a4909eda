// Failed writes as errors, not signals.
#pragma once

namespace sonda {

// A report or console on a pipe whose reader has gone (sonda ... | head), or
// a report that reaches the file size limit (ulimit -f), would otherwise end
// the program by a signal, unseen, with report lines still unwritten. After
// this the write fails with its runtime error (162 and 101), and console text
// nobody reads is dropped while the run goes on.
void TurnWriteSignalsIntoErrors();

}  // namespace sonda
