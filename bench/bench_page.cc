#include "bench_page.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "bench_bases.h"
#include "bench_measure.h"

namespace sonda_bench {
namespace {

bool Executable(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The standard output of a child, standard error on /dev/null.
std::string OutputOf(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return "";
  const pid_t pid = fork();
  if (pid < 0) return "";
  if (pid == 0) {
    setsid();
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(null_fd, 2);
    close(out[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

}  // namespace

std::string FindChromium() {
  if (const char* named = getenv("SONDA_CHROMIUM"); named != nullptr && *named != '\0') {
    return Executable(named) ? named : "";
  }
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (Executable(candidate)) return candidate;
    }
  }
  return "";
}

namespace {

// One load of the page; -1 when its DOM was taken before the page marked
// itself ready.
double OneReadyMs(const std::string& chromium, const std::string& page, const std::string& dir) {
  const std::string profile = dir + "/chromium-profile";
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-dev-shm-usage",
                                   "--user-data-dir=" + profile,
                                   "--dump-dom"};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("file://" + std::filesystem::absolute(page).string());
  const std::string dom = OutputOf(args);
  std::filesystem::remove_all(profile, ignored);
  const std::string key = "data-ready=\"";
  const size_t at = dom.find(key);
  if (at == std::string::npos) return -1;
  return std::strtod(dom.c_str() + at + key.size(), nullptr);
}

}  // namespace

double PageReadyMs(const std::string& chromium, const std::string& page, const std::string& dir) {
  // --dump-dom takes the DOM after the load event; the page marks itself
  // ready at the first frame after its script, which now and then comes
  // after that: such a load is taken again.
  double ms = -1;
  for (int attempt = 0; attempt < 5 && ms < 0; ++attempt) ms = OneReadyMs(chromium, page, dir);
  return ms;
}

namespace {

struct PageTarget {
  int bases;
  double megabytes, ready_ms;
};
constexpr PageTarget kPageTargets[] = {{300, 2, 1000}, {10000, 10, 5000}};

void RemoveBaseDirectory(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/b%05d", i);
    const std::string sub = dir + name;
    ::unlink((sub + "/BASE.MST").c_str());
    ::unlink((sub + "/BASE.XRF").c_str());
    ::rmdir(sub.c_str());
  }
  ::rmdir(dir.c_str());
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int RunManyBasePages(const std::string& scan, const std::string& chromium, int runs,
                     const std::vector<int>& counts, const std::string& dir, bool keep) {
  std::printf(
      "\nsonda-scan --html on a directory of small bases (%d records, 1 in %d damaged; medians "
      "of %d runs; ready: headless Chromium, median of 3%s)\n",
      kSmallBaseRecords, kDamagedEvery, runs,
      chromium.empty() ? "; no chromium found, not measured" : "");
  std::printf("%7s %10s %10s %9s %9s\n", "bases", "scan ms", "peak KiB", "page KB", "ready ms");
  bool failed = false;
  for (int count : counts) {
    const std::string many = dir + "/pages" + std::to_string(count);
    if (const std::string error = MakeBaseDirectory(many, count, kSmallBaseRecords, kDamagedEvery);
        !error.empty()) {
      std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
      return 1;
    }
    const std::string page = dir + "/pages" + std::to_string(count) + ".html";
    const std::vector<std::string> args = {scan, "--html", page, many};
    const ChildSetup headless;
    // sonda-scan exits 2 when a base is damaged, 0 when all are sound.
    const int expected = count > kDamagedEvery / 2 ? 2 : 0;
    bool ok = RunChild(args, headless).exit_code == expected;  // warm-up
    std::vector<double> seconds;
    long peak = 0;
    for (int r = 0; r < runs && ok; ++r) {
      const ChildRun run = RunChild(args, headless);
      seconds.push_back(run.seconds);
      peak = run.max_rss_kib > peak ? run.max_rss_kib : peak;
      ok = run.exit_code == expected;
    }
    const int64_t bytes = FileBytes(page);
    std::vector<double> ready;
    for (int r = 0; r < 3 && ok && !chromium.empty(); ++r) {
      ready.push_back(PageReadyMs(chromium, page, dir));
    }
    const double ready_ms = ready.empty() ? -1 : Median(ready);
    std::printf("%7d %10.1f %10ld %9.1f %9.0f%s\n", count, Median(seconds) * 1e3, peak,
                double(bytes) / 1024, ready_ms, ok ? "" : "  FAILED");
    for (const PageTarget& target : kPageTargets) {
      if (target.bases != count || !ok) continue;
      const double megabytes = double(bytes) / (1 << 20);
      std::printf("target: %d small bases, page %.2f MB < %.0f: %s\n", count, megabytes,
                  target.megabytes, Verdict(megabytes < target.megabytes));
      if (ready_ms >= 0) {
        std::printf("target: %d small bases, page ready in %.0f ms < %.0f: %s\n", count, ready_ms,
                    target.ready_ms, Verdict(ready_ms < target.ready_ms));
      }
    }
    std::fflush(stdout);
    failed = failed || !ok;
    if (!keep) {
      ::unlink(page.c_str());
      RemoveBaseDirectory(many, count);
    }
  }
  return failed ? 1 : 0;
}

}  // namespace sonda_bench
