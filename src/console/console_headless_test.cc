// The console without a terminal (cron, CI, a pipe): plain lines on standard
// output, no key ever waiting, Enter as every answer, row 1, and Ctrl-Break
// from SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct ProbeRun {
  int exit_code = -1;
  std::string output;
};

// Runs the probe in a session of its own (no /dev/tty) with standard input
// from /dev/null; with `interrupt`, sends SIGINT once it has written its
// first line.
ProbeRun RunProbe(const std::vector<std::string>& args, bool interrupt = false) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> copy = args;
    std::string program = CONSOLE_PROBE;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  ProbeRun run;
  char buffer[4096];
  ssize_t n;
  bool interrupted = false;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, size_t(n));
    if (interrupt && !interrupted && run.output.find('\n') != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(ConsoleHeadlessTest, RowOneColourModeAndEnterForEveryKey) {
  ProbeRun run = RunProbe({"keys", "3"});
  EXPECT_EQ(run.exit_code, 0);
  const size_t pid_line = run.output.find("pid=");
  ASSERT_NE(pid_line, std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(0, pid_line), "row=1\nmono=3\n");
  EXPECT_EQ(run.output.substr(run.output.find("ready")), "ready\nkey 13\nkey 13\nkey 13\nbye\n");
}

TEST(ConsoleHeadlessTest, ARunWritesPlainLinesAndNoKeyPausesIt) {
  ProbeRun run = RunProbe({"run", "3"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "MFN: 1.\nMFN: 2.\nMFN: 3.\nOK\n");  // the last line ended too
}

TEST(ConsoleHeadlessTest, TheDisplayDrawsNothingAndCursorMovesAreIgnored) {
  ProbeRun run = RunProbe({"draw"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "drawn\n");
}

TEST(ConsoleHeadlessTest, SigintIsCtrlBreakSeenAtTheNextPoll) {
  ProbeRun run = RunProbe({"spin"}, true);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.output, "ready\n^C\n");
}

TEST(ConsoleHeadlessTest, ConsoleTextComesBeforeARuntimeErrorLine) {
  ProbeRun run = RunProbe({"fail", "2"});
  EXPECT_EQ(run.exit_code, 162);
  EXPECT_EQ(run.output, "MFN: 1.\nMFN: 2.\nRuntime error 162 at 0002:0099.\n");
}

}  // namespace
