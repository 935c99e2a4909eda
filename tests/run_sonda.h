// Runs the built sonda as a user would, without a terminal: in a new session
// (so /dev/tty does not open), standard input from /dev/null, standard output
// captured.
#pragma once

#include <string>
#include <vector>

namespace sonda_test {

struct RunResult {
  int exit_code = -1;   // the exit status, or 128 + signal
  std::string output;   // standard output
};

// Runs sonda with `args` in directory `cwd` (empty: the current one).
RunResult RunSonda(const std::vector<std::string>& args, const std::string& cwd = "");

// A new empty directory under the test temporary directory.
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

}  // namespace sonda_test
