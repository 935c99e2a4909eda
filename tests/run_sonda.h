// Runs the built sonda as a user would, without a terminal: in a new session
// (so /dev/tty does not open), standard input from /dev/null, standard output
// captured, standard error kept apart. Or in a terminal of its own (a
// pseudo-terminal), as a person at a terminal runs it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace sonda_test {

struct RunResult {
  int exit_code = -1;   // the exit status, or 128 + signal
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string output;   // standard output
  std::string errors;   // standard error
};

// What the started program inherits beside its arguments.
struct ChildSetup {
  rlim_t file_size_limit = 0;  // 0: none
  bool close_output = false;   // started with standard output closed
  std::string cwd = "";        // empty: the current directory
  // Standard output / error appended to this file instead of the pipe / the
  // file the test reads (sonda ... >> FILE).
  std::string output_file = "";
  std::string errors_file = "";
  std::vector<std::string> env = {};  // "NAME=value" set, or "NAME" taken away
  uid_t user = 0;  // not 0: run as this user and group (REQUIRES: the test runs as root)
};

// Runs sonda with `args` in directory `cwd` (empty: the current one).
RunResult RunSonda(const std::vector<std::string>& args, const std::string& cwd = "");
RunResult RunSonda(const std::vector<std::string>& args, const ChildSetup& setup);

// A sonda started and left running.
struct Child {
  pid_t pid = -1;
  int output = -1;  // the read end of its standard output; in a terminal, the terminal
  int errors = -1;  // a file its standard error goes to (read with TakeErrors)
};

// sonda started as RunSonda starts it (new session, no terminal, standard
// input from /dev/null), without waiting for it.
Child StartSonda(const std::vector<std::string>& args, const ChildSetup& setup = {});

// sonda started in a terminal of its own of 80 by 25 (a pseudo-terminal that
// is its controlling terminal, standard input, output and error), with TERM
// set to `term`. `output` of the child is the terminal's other side: what
// sonda shows is read there, and keys are written there.
Child StartSondaInTerminal(const std::vector<std::string>& args, const std::string& term,
                           const ChildSetup& setup = {});

// Reads what the child writes until it closes its side or `limit_ms` pass
// (0: no limit), then waits for it; a child still running at the limit is
// killed, and `timed_out` says so.
struct Finished {
  RunResult result;
  bool timed_out = false;
  int elapsed_ms = 0;  // from the call to the end of the child
};
Finished FinishSonda(Child& child, int limit_ms = 0);

// What the child wrote to standard error so far.
std::string TakeErrors(const Child& child);

// True when sonda can be run as `user` here (the test runs as root and may
// change its user, and the user reaches the program) and may read `path`
// then.
bool CanRunAs(uid_t user, const std::string& path);

// A new empty directory under the test temporary directory, removed when
// the test program ends (support/test_dirs.h).
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

}  // namespace sonda_test
