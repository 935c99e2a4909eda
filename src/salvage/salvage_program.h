// sonda-salvage as a whole: the command line, the run (salvage_run.h) and
// its output (salvage_output.h) on standard output, messages on standard
// error, the exit status.
#pragma once

#include <atomic>

namespace sonda {

struct SalvageIo {
  int out_fd = 1;
  int err_fd = 2;
  // Set by a signal handler to stop; nullptr: no stop.
  std::atomic<bool>* stop = nullptr;
};

// Runs the program on argv; returns its exit status.
int RunSalvageProgram(int argc, const char* const* argv, const SalvageIo& io);

}  // namespace sonda
