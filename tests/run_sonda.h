// Runs the built sonda as a user would, without a terminal: in a new session
// (so /dev/tty does not open), standard input from /dev/null, standard output
// captured.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace sonda_test {

struct RunResult {
  int exit_code = -1;   // the exit status, or 128 + signal
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs sonda with `args` in directory `cwd` (empty: the current one).
RunResult RunSonda(const std::vector<std::string>& args, const std::string& cwd = "");

// A sonda started and left running.
struct Child {
  pid_t pid = -1;
  int output = -1;  // the read end of its standard output
};

// What the started program inherits beside its arguments.
struct ChildSetup {
  rlim_t file_size_limit = 0;  // 0: none
  bool close_output = false;   // started with standard output closed
  std::string cwd = "";        // empty: the current directory
  std::string error_file = ""; // empty: standard error inherited; else sent to this file
};

// sonda started as RunSonda starts it (new session, no terminal, standard
// input from /dev/null), without waiting for it.
Child StartSonda(const std::vector<std::string>& args, const ChildSetup& setup = {});

// A new empty directory under the test temporary directory.
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

}  // namespace sonda_test
