#include "bench_tty.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench_bases.h"
#include "bench_measure.h"

namespace sonda_bench {
namespace {

constexpr double kWaitLimitS = 900;

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : "";
}

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool WaitForFile(const std::string& path) {
  const double deadline = Now() + kWaitLimitS;
  while (Now() < deadline) {
    if (FileBytes(path) > 0) return true;
    ::usleep(100 * 1000);
  }
  return false;
}

struct TtyTimes {
  std::vector<double> quiet;     // VER=0
  std::vector<double> progress;  // VER=1
};

TtyTimes ReadTimes(const std::string& path) {
  TtyTimes times;
  std::ifstream in(path);
  double quiet = 0, progress = 0;
  while (in >> quiet >> progress) {
    times.quiet.push_back(quiet);
    times.progress.push_back(progress);
  }
  return times;
}

}  // namespace

int RunTtyBench(const std::string& sonda, const std::string& dir, int32_t records, int runs,
                bool remove_base) {
  const std::string tmux = FindInPath("tmux");
  if (tmux.empty()) {
    std::fprintf(stderr, "sonda-bench: the terminal benchmark needs tmux\n");
    return 77;
  }
  BenchBase base;
  if (std::string error = MakeBase(dir, records, BaseKind::Sound, sonda::WriterLayout{}, base); !error.empty()) {
    std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
    return 1;
  }
  const std::string result = dir + "/tty-times.txt";
  const std::string config = dir + "/tmux.conf";
  ::unlink(result.c_str());
  std::ofstream(config) << "set -g status off\n";
  const std::string socket = "sonda-bench-" + std::to_string(getpid());
  const std::string inner = Quoted(SelfPath()) + " " + kTtyInnerFlag + " " + Quoted(result) + " " +
                            std::to_string(runs) + " " + Quoted(base.stem) + " " +
                            Quoted(dir + "/tty-report.txt") + " " + Quoted(sonda);
  const ChildSetup detached;
  RunChild({tmux, "-L", socket, "-f", config, "new-session", "-d", "-x", "80", "-y", "25", inner},
           detached);
  const bool done = WaitForFile(result);
  RunChild({tmux, "-L", socket, "kill-server"}, detached);
  const TtyTimes times = ReadTimes(result);
  ::unlink(result.c_str());
  ::unlink(config.c_str());
  ::unlink((dir + "/tty-report.txt").c_str());
  if (remove_base) {
    ::unlink((base.stem + ".MST").c_str());
    ::unlink((base.stem + ".XRF").c_str());
  }
  if (!done || times.quiet.empty()) {
    std::fprintf(stderr, "sonda-bench: the runs in tmux did not finish\n");
    return 1;
  }
  const double quiet = Median(times.quiet);
  const double progress = Median(times.progress);
  std::printf("terminal: tmux 80x25, %d records, medians of %zu runs\n", records,
              times.quiet.size());
  std::printf("VER=0 %.1f ms, VER=1 %.1f ms, VER=1 / VER=0 %.2f <= 2.00: %s\n", quiet * 1e3,
              progress * 1e3, progress / quiet, progress / quiet <= 2.0 ? "ok" : "MISSED");
  return 0;
}

int RunTtyInner(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string result = argv[2];
  const int runs = std::atoi(argv[3]);
  const std::string stem = argv[4];
  const std::string report = argv[5];
  const std::string sonda = argv[6];
  ChildSetup in_terminal;
  in_terminal.new_session = false;
  in_terminal.quiet = false;
  // The pane's size settles, and the warm-up runs fill the cache.
  ::usleep(300 * 1000);
  RunChild({sonda, stem, report, "VER=0"}, in_terminal);
  RunChild({sonda, stem, report, "VER=1"}, in_terminal);
  const std::string partial = result + ".part";
  {
    std::ofstream out(partial);
    for (int r = 0; r < runs; ++r) {
      const ChildRun quiet = RunChild({sonda, stem, report, "VER=0"}, in_terminal);
      const ChildRun progress = RunChild({sonda, stem, report, "VER=1"}, in_terminal);
      if (quiet.exit_code != 0 || progress.exit_code != 0) break;
      out << quiet.seconds << ' ' << progress.seconds << '\n';
    }
  }
  return std::rename(partial.c_str(), result.c_str()) == 0 ? 0 : 1;
}

}  // namespace sonda_bench
