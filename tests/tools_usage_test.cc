// The project's helper programs, sonda-mkbase and sonda-bench: --help prints
// the usage on standard output and succeeds; a command line they cannot use
// prints the problem and the usage on standard error and exits 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_sonda.h"

namespace sonda_test {
namespace {

struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};

// Beside sonda in the build tree.
std::string ToolPath(const std::string& tool) {
  const std::string sonda = SONDA_BINARY;
  return sonda.substr(0, sonda.rfind('/') + 1) + tool;
}

ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args) {
  const std::string dir = MakeTempDir();
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string path = ToolPath(tool);
  std::vector<std::string> copy = args;
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ToolRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &files, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&files);
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

struct UsageCase {
  const char* tool;
  std::vector<std::string> args;
  int exit_code;
  const char* problem;  // the first line on standard error after "TOOL: "; nullptr: none
};

TEST(ToolsUsageTest, HelpGoesToStandardOutputUsageErrorsToStandardError) {
  const std::string dir = MakeTempDir();
  const UsageCase cases[] = {
      {"sonda-mkbase", {"--help"}, 0, nullptr},
      {"sonda-mkbase", {dir, "--help"}, 0, nullptr},
      {"sonda-mkbase", {dir, "B", "--records", "3", "--help"}, 0, nullptr},
      {"sonda-mkbase", {}, 2, nullptr},
      {"sonda-mkbase", {dir, "B", "--records"}, 2, "missing value for --records"},
      {"sonda-mkbase", {dir, "B", "--seed", "--help"}, 2, "bad value for --seed: --help"},
      {"sonda-mkbase", {dir, "B", "-h", "1"}, 2, "unknown option -h"},
      {"sonda-mkbase",
       {dir, "B", "--cisis-crossing", "--cross-leaders"},
       2,
       "--cisis-crossing and --cross-leaders exclude each other"},
      {"sonda-bench", {"--help"}, 0, nullptr},
      {"sonda-bench", {"--runs", "3", "--help"}, 0, nullptr},
      {"sonda-bench", {"--runs"}, 2, "missing value for --runs"},
      {"sonda-bench", {"--bogus", "1"}, 2, "unknown option --bogus"},
  };
  for (const UsageCase& c : cases) {
    std::string line = c.tool;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const ToolRun run = RunTool(c.tool, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    const std::string usage_start = std::string("usage: ") + c.tool + " ";
    if (c.exit_code == 0) {
      EXPECT_EQ(run.out.rfind(usage_start, 0), 0u) << run.out;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
      const std::string first = c.problem ? std::string(c.tool) + ": " + c.problem + "\n" : "";
      EXPECT_EQ(run.err.rfind(first + usage_start, 0), 0u) << run.err;
    }
  }
  EXPECT_FALSE(PathExists(dir + "/B.MST"));
}

}  // namespace
}  // namespace sonda_test
