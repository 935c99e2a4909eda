// sonda-scan as a whole: the command line, the bases it names, the scans
// on up to N threads, and their output kept grouped per base in the order
// the bases were named or found, with the exit status of the worst base.
//
// The pieces: the command line (scan_command_line.h), the bases found
// (base_discovery.h), the jobs on threads (job_window.h), the output in
// order (ordered_output.h), standard error and the progress bar
// (progress_bar.h) and the page (page_file.h). This file drives them:
// baselines matched to bases, the scan of one base, the exit status.
#pragma once

#include <atomic>

namespace sonda {

// Exit statuses besides a base's 0 to 3.
constexpr int kExitUsage = 4;
constexpr int kExitInterrupted = 130;
// Standard output's reader went away (sonda-scan ... | head): the status of
// a program that SIGPIPE ended, with no message.
constexpr int kExitReaderGone = 141;

struct ProgramIo {
  int out_fd = 1;
  int err_fd = 2;
  bool progress_bar = false;  // err_fd is a terminal: show progress on it
  int bar_delay_ms = 1000;    // shown once the scans have run this long
  bool out_is_terminal = false;
  int processors = 1;  // the default of -j
  // Set by a stop signal's handler (Ctrl-C, SIGTERM, ...): the output ends
  // with the lines already written, nothing is begun after them. The scans
  // read it themselves, so they stop at once; the program sets it too when
  // it stops them. nullptr: no stop signals.
  std::atomic<bool>* interrupt = nullptr;
};

// Runs the program on argv; returns its exit status.
int RunScanProgram(int argc, const char* const* argv, const ProgramIo& io);

}  // namespace sonda
