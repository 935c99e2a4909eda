// The program's main body: reads the command line, creates the report,
// opens the base, writes the header and one line per MFN of the settled
// range, shows progress, lets the user pause and stop, and ends the run.
#pragma once

#include <cstdint>

#include "run/command_line.h"

namespace sonda {

// Runs the check and ends the program (exit code 0, 1, 255 or a runtime
// error number); does not return.
[[noreturn]] void RunCheck();

// Start-up, before anything can be written: standard output or standard
// error that is one of the files the first argument names as the base (the
// shell appended it there: sonda CDS r.txt >> CDS.MST) ends the program
// with runtime error 5, and nothing, not even that error's line, is written
// into the base.
void RefuseConsoleIntoBase();

// Adjusts the range to a base whose next MFN is `next_mfn`: a first MFN below
// 1 becomes 1; a last MFN above next_mfn, or 0, becomes next_mfn - 1 (a last
// MFN equal to next_mfn stays). Returns false when next_mfn - 1 overflows.
bool SettleRange(RunSettings& settings, int32_t next_mfn);

}  // namespace sonda
