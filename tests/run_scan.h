// Runs the built sonda-scan as a user would, without a terminal: in a new
// session, standard input from /dev/null, standard output and error
// captured apart.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sonda_test {

struct ScanRun {
  int exit_code = -1;  // the exit status, or 128 + signal
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs sonda-scan with `args` in directory `cwd` (empty: the current one).
ScanRun RunScan(const std::vector<std::string>& args, const std::string& cwd = "");

// sonda-scan started as RunScan starts it, left running: its standard
// output and error are the read ends of two pipes.
struct ScanChild {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};
// With `out_path`, standard output is that file instead (opened for
// writing: /dev/full, say); `out` is then -1.
ScanChild StartScan(const std::vector<std::string>& args, const std::string& out_path = "");
// Reads both pipes to their ends and waits for the child.
ScanRun FinishScan(ScanChild& child);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace sonda_test
