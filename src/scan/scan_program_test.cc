// The program run in this process (so that the thread sanitizer sees its
// threads): the progress bar on standard error while a scan runs, and the
// output of several bases at once the same as one at a time.
#include "scan/scan_program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

// Runs the program on a thread; its standard output and error are pipes.
struct ProgramRun {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int status = -1;
  std::thread thread;
  sonda::ProgramIo io;
  std::vector<std::string> args;

  // A test that failed half way lets the program go: its writes then fail.
  ~ProgramRun() {
    if (!thread.joinable() || out[0] < 0) return;
    close(out[0]);
    close(err[0]);
    thread.join();
  }

  void Start(std::vector<std::string> arguments, bool bar) {
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    args = std::move(arguments);
    args.insert(args.begin(), "sonda-scan");
    io.out_fd = out[1];
    io.err_fd = err[1];
    io.progress_bar = bar;
    io.bar_delay_ms = 0;
    io.processors = 4;
    thread = std::thread([this] {
      std::vector<const char*> argv;
      for (const std::string& a : args) argv.push_back(a.c_str());
      status = sonda::RunScanProgram(int(argv.size()), argv.data(), io);
      close(out[1]);
      close(err[1]);
    });
  }

  // Reads `fd` until `wanted` has come, or until its end when it is "".
  static bool ReadUntil(int fd, std::string& into, const std::string& wanted) {
    char buffer[65536];
    while (wanted.empty() || into.find(wanted) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return wanted.empty();
      into.append(buffer, size_t(n));
    }
    return true;
  }

  void Finish(std::string& out_text, std::string& err_text) {
    std::thread drain_err([&] { ReadUntil(err[0], err_text, ""); });
    ReadUntil(out[0], out_text, "");
    drain_err.join();
    thread.join();
    close(out[0]);
    close(err[0]);
    out[0] = err[0] = -1;
  }
};

TEST(ScanProgramTest, ProgressBarWhileTheOutputWaits) {
  signal(SIGPIPE, SIG_IGN);
  const std::string base = SaveScanImage(sonda::BuildBase(LetterRecords(5000, 30)));
  ProgramRun run;
  run.Start({"--json", "--records", base}, true);
  // Nobody reads the output yet: the scan is held in its writes, and the
  // bar is drawn meanwhile.
  std::string err_text, out_text;
  ASSERT_TRUE(ProgramRun::ReadUntil(run.err[0], err_text, "sonda-scan: ["));
  run.Finish(out_text, err_text);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(err_text.rfind("\rsonda-scan: [", 0), 0u);
  EXPECT_NE(err_text.find("of 1 bases"), std::string::npos);
  // Put out of the way at the end.
  EXPECT_EQ(err_text.substr(err_text.size() - 4), "\r\033[K");
  // The scan line, the base, 5,000 records, its summary and the totals.
  EXPECT_EQ(std::count(out_text.begin(), out_text.end(), '\n'), 5004);
}

TEST(ScanProgramTest, SeveralAtOnceAsOneAtATime) {
  const std::string dir = MakeScanDir();
  for (int i = 0; i < 9; ++i) {
    sonda::BaseImage image = sonda::BuildBase(LetterRecords(i % 3 == 0 ? 2000 : 10 + i, 30));
    if (i % 4 == 1) SetXrefEntry(image, 3, 0);
    ASSERT_TRUE(sonda::SaveBase(dir, "B" + std::to_string(i), image));
  }
  std::string outputs[2], errors[2];
  int statuses[2];
  for (int k = 0; k < 2; ++k) {
    ProgramRun run;
    run.Start({"--json", "--records", "-j", k == 0 ? "1" : "8", dir}, false);
    run.Finish(outputs[k], errors[k]);
    statuses[k] = run.status;
  }
  EXPECT_EQ(statuses[0], 2);
  EXPECT_EQ(statuses[1], statuses[0]);
  EXPECT_EQ(errors[1], errors[0]);
  EXPECT_TRUE(outputs[1] == outputs[0]);
  EXPECT_GT(outputs[0].size(), 3u * 150000);
}

}  // namespace
}  // namespace sonda_test
