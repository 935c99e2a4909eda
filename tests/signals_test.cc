// Ctrl-C and the terminating signals, end to end, at the stages where the
// program reads or writes no key: while a huge ATT.CFG is read, while the
// report waits on a pipe whose reader has stalled, and in the middle of a
// run. Ctrl-C ends the program at once with "^C" and 255; SIGTERM, SIGHUP
// and SIGQUIT end it by the signal with every line of the MFNs examined in
// the report, whole.
//
// A run ended within 1.5 s of the signal counts as ended at once: that is
// far more than the program takes, and less than its watchdog's 2 s, so that
// a stop the program did not see fails here.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_sonda.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

constexpr int kAtOnceMs = 1500;

// A directory with a generated base BASE of `records` records and the
// report sonda writes for it unharmed, removed at the end.
struct Place {
  std::string dir = MakeTempDir();
  std::string sound;

  explicit Place(int records) {
    sonda::GeneratorOptions spec;
    spec.records = records;
    spec.field_bytes = 8;
    spec.deleted_percent = 5;
    EXPECT_EQ(sonda::GenerateBase(spec, dir, "BASE"), "");
    EXPECT_EQ(RunSonda({"BASE", "sound.txt", "VER=0"}, dir).exit_code, 0);
    sound = ReadFile(Path("sound.txt"));
  }
  ~Place() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Waits until process `pid` has a file whose name ends in `name` open.
bool WaitForOpenFile(pid_t pid, const std::string& name) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < 5000; ++i) {
    if (DIR* d = opendir(fds.c_str())) {
      bool found = false;
      while (const dirent* entry = readdir(d)) {
        char target[4096];
        const ssize_t n =
            readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string link(target, size_t(n));
        if (link.size() >= name.size() && link.compare(link.size() - name.size(), name.npos, name) == 0) {
          found = true;
        }
      }
      closedir(d);
      if (found) return true;
    }
    usleep(2000);
  }
  return false;
}

// A sparse ATT.CFG of 64 GiB of zero bytes: blanks to be skipped, read to
// its end for minutes.
void HugeAttributeFile(const Place& place) {
  const int fd = open(place.Path("ATT.CFG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(64) << 30), 0);
  close(fd);
}

TEST(SignalsTest, CtrlCWhileAHugeAttCfgIsRead) {
  Place place(10);
  HugeAttributeFile(place);
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "Ctrl-C typed on a terminal" : "SIGINT without a terminal");
    Child child = terminal ? StartSondaInTerminal({"BASE", "r.txt"}, "xterm", {.cwd = place.dir})
                           : StartSonda({"BASE", "r.txt"}, {.cwd = place.dir});
    ASSERT_TRUE(WaitForOpenFile(child.pid, "/ATT.CFG"));
    if (terminal) {
      ASSERT_EQ(write(child.output, "\x03", 1), 1);
    } else {
      kill(child.pid, SIGINT);
    }
    Finished done = FinishSonda(child, kAtOnceMs);
    ASSERT_FALSE(done.timed_out) << "still reading ATT.CFG";
    EXPECT_EQ(done.result.exit_code, 255);
    if (terminal) {
      EXPECT_NE(done.result.output.find("^C\r\n"), std::string::npos) << done.result.output;
    } else {
      EXPECT_EQ(done.result.output, "^C\n");
    }
    EXPECT_FALSE(PathExists(place.Path("r.txt")));
  }
}

// The report is a pipe whose reader reads a little and then stalls with
// the pipe full: the write that waits for room is cut short by the stop.
TEST(SignalsTest, StopWhileTheReportWaitsOnAStalledReader) {
  Place place(60000);
  struct Case {
    int signal_number;
    int exit_code;
    const char* output;
  };
  const Case cases[] = {{SIGINT, 255, "^C\n"}, {SIGTERM, 128 + SIGTERM, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    const std::string fifo = place.Path("report.pipe");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int report = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int holder = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // the reads wait for sonda
    ASSERT_GE(report, 0);
    Child child = StartSonda({"BASE", fifo, "VER=0"}, {.cwd = place.dir});
    fcntl(report, F_SETFL, fcntl(report, F_GETFL) & ~O_NONBLOCK);
    std::string got;
    char buffer[65536];
    while (got.size() < 100000) {
      const ssize_t n = read(report, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      got.append(buffer, size_t(n));
    }
    close(holder);
    // Full: no page of the pipe free, whatever is left of the last one.
    const int full = fcntl(report, F_GETPIPE_SZ) - 4096;
    int waiting = 0;
    for (int i = 0; i < 5000 && waiting <= full; ++i) {
      usleep(1000);
      ioctl(report, FIONREAD, &waiting);
    }
    ASSERT_GT(waiting, full) << "the pipe did not fill";
    usleep(20000);  // sonda is waiting for room now
    kill(child.pid, c.signal_number);
    Finished done = FinishSonda(child, kAtOnceMs);
    ASSERT_FALSE(done.timed_out) << "still waiting for the reader";
    EXPECT_EQ(done.result.exit_code, c.exit_code);
    EXPECT_EQ(done.result.output, c.output);
    ssize_t n;
    while ((n = read(report, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
    close(report);
    ASSERT_LT(got.size(), place.sound.size());
    EXPECT_EQ(got, place.sound.substr(0, got.size())) << "the pipe got other bytes";
  }
}

// The report's lines, without the five header lines; the last one is
// marked when it has no line end.
std::vector<std::string> RecordLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    const size_t end = report.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(report.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  lines.erase(lines.begin(), lines.begin() + (lines.size() < 5 ? lines.size() : 5));
  return lines;
}

// The MFN of the last whole "MFN: n." line of the console text, 0 when
// there is none.
int LastShownMfn(const std::string& console) {
  int shown = 0;
  size_t start = 0;
  for (size_t end; (end = console.find('\n', start)) != std::string::npos; start = end + 1) {
    int mfn = 0;
    char full_stop = 0;
    const std::string line = console.substr(start, end - start);
    if (std::sscanf(line.c_str(), "MFN: %d%c", &mfn, &full_stop) == 2 && full_stop == '.') {
      shown = mfn;
    }
  }
  return shown;
}

// Mid-run, without a terminal: the signal's own ending, after the report
// has every line of the MFNs examined. The progress shows how far the run
// got: the report holds each MFN shown, and at most the one it was on.
TEST(SignalsTest, TerminatingSignalsKeepEveryLineExamined) {
  Place place(400000);
  const std::vector<std::string> sound = RecordLines(place.sound);
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    Child child = StartSonda({"BASE", "r.txt", "VER=1"}, {.cwd = place.dir});
    char byte;
    ASSERT_EQ(read(child.output, &byte, 1), 1);  // the first piece of progress
    kill(child.pid, signal_number);
    Finished done = FinishSonda(child, kAtOnceMs);
    ASSERT_FALSE(done.timed_out);
    EXPECT_EQ(done.result.signal, signal_number) << "exit " << done.result.exit_code;
    const int shown = LastShownMfn(byte + done.result.output);
    ASSERT_GT(shown, 0);
    ASSERT_LT(size_t(shown), sound.size()) << "the run was not stopped";
    EXPECT_EQ(done.result.output.back(), '\n');
    const std::vector<std::string> lines = RecordLines(ReadFile(place.Path("r.txt")));
    ASSERT_GE(lines.size(), size_t(shown));
    ASSERT_LE(lines.size(), size_t(shown) + 1);
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], sound[i]) << "line " << i + 1;
  }
}

}  // namespace
}  // namespace sonda_test
