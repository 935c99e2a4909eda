// sonda-export as a whole: the command line, the run (export_run.h), its
// outcome (export_output.h) on standard error or in the report's file,
// messages on standard error, the exit status.
#pragma once

#include <atomic>

namespace sonda {

struct ExportIo {
  int out_fd = 1;
  int err_fd = 2;
  // Set by a signal handler to stop; nullptr: no stop.
  std::atomic<bool>* stop = nullptr;
};

// Runs the program on argv; returns its exit status.
int RunExportProgram(int argc, const char* const* argv, const ExportIo& io);

}  // namespace sonda
