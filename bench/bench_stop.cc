/*
 * Two benches: how soon a signal ends a program whose output nobody reads, and how the -j value
 * changes the time of a scan over many tiny bases. In the first, ScanStop and SondaStop start a
 * child on a pipe held open but never read, WaitUntilFull waits until the pipe has filled, and
 * EndAfter sends the signal and times the exit. A -1 from these steps reaches SpreadOf, which
 * marks the whole row as failed. The second times complete runs with RunChild and sets each median
 * against that of -j 1. Missed targets are printed; only failures change the return values.
 */
#include "bench_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "bench_bases.h"
#include "bench_measure.h"
#include "writer/base_files.h"

namespace sonda_bench {
namespace {

constexpr double kStopTargetMs = 100;
// The highest ratio allowed between the median at one -j value and the median at -j 1.
constexpr double kJobsTargetRatio = 1.5;

// Starts `args` with standard output `out` (standard input and error on
// /dev/null), in a session of its own.
pid_t Start(const std::vector<std::string>& args, int out) {
  // execv wants writable strings, hence the copy. It is made before the fork, so the child has
  // only system calls left to do.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  // The parent leaves here, also with the -1 of a failed fork, which is why callers test for pid >
  // 0.
  if (pid != 0) return pid;
  setsid();
  const int null_fd = ::open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  // The copy on descriptor 1 does not inherit close-on-exec, so it outlives execv, while the
  // callers' O_CLOEXEC descriptors close there.
  dup2(out, 1);
  dup2(null_fd, 2);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits until the pipe read at `fd` has no page free: the writer waits.
bool WaitUntilFull(int fd) {
  // Full means that less than 4096 bytes are left: a pipe of 65536 bytes counts as full from 61441
  // unread bytes on. FIONREAD counts them without taking any out.
  const int full = fcntl(fd, F_GETPIPE_SZ) - 4096;
  int waiting = 0;
  // Gives up after 10000 sleeps of 1 ms, so a child that writes too little to fill the pipe yields
  // false after some 10 s.
  for (int i = 0; i < 10000 && waiting <= full; ++i) {
    usleep(1000);
    ioctl(fd, FIONREAD, &waiting);
  }
  return waiting > full;
}

// The milliseconds from `signal_number` to the end of `pid`, -1 when it
// had not ended 30 s after (it is then killed).
double EndAfter(pid_t pid, int signal_number) {
  usleep(20000);  // the writer is in its wait for room by now
  const double start = Now();
  kill(pid, signal_number);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    // Any end counts, by the signal or by an exit; the status is not examined. The 200 µs sleep
    // between polls limits how fine the figure is.
    if (ended == pid) return (Now() - start) * 1e3;
    if (ended < 0 && errno != EINTR) return -1;
    if (Now() - start > 30) {
      kill(pid, SIGKILL);
      // This wait blocks, so the killed child is gone before the next run starts.
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(200);
  }
}

// One run of sonda-scan whose standard output is a pipe nobody reads.
double ScanStop(const std::string& scan, const std::string& base, int signal_number) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const pid_t pid = Start({scan, "--json", "--records", base}, ends[1]);
  ::close(ends[1]);
  // The read end has to stay open until EndAfter is done: once it closed, the stalled write would
  // fail with a broken pipe and the child could end for that reason instead of the signal.
  const double ms = pid > 0 && WaitUntilFull(ends[0]) ? EndAfter(pid, signal_number) : -1;
  ::close(ends[0]);
  return ms;
}

// One run of sonda whose report is a named pipe nobody reads.
double SondaStop(const std::string& sonda, const std::string& base, const std::string& fifo) {
  ::unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
  // O_NONBLOCK lets this open return before there is a writer. With the reader in place, sonda's
  // own open of the pipe for writing does not block either.
  const int report = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Standard output goes to /dev/null, so the report is the one output that can stall.
  const pid_t pid = Start({sonda, base, fifo, "VER=0"}, null_fd);
  ::close(null_fd);
  const double ms = report >= 0 && pid > 0 && WaitUntilFull(report) ? EndAfter(pid, SIGINT) : -1;
  if (report >= 0) ::close(report);
  ::unlink(fifo.c_str());
  return ms;
}

struct Spread {
  double median = 0;
  double highest = 0;
  bool failed = false;
};

// A value below 0 is a failed run: 3, -1 and 5 give a highest of 5 with `failed` set. When every
// run fails the highest stays 0, which would pass for a fast stop, so `failed` has to be tested
// along with it.
Spread SpreadOf(const std::vector<double>& ms) {
  Spread spread;
  spread.median = Median(ms);
  for (double m : ms) {
    if (m < 0) spread.failed = true;
    if (m > spread.highest) spread.highest = m;
  }
  return spread;
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int RunStopBench(const std::string& scan, const std::string& sonda, const std::string& dir,
                 int runs) {
  BenchBase base;
  // The output for this base must be larger than a pipe holds, or WaitUntilFull never sees it
  // full.
  const std::string error = MakeBase(dir, 20000, BaseKind::Sound, sonda::WriterLayout{}, base);
  if (!error.empty()) {
    std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> scan_int, scan_term, sonda_int;
  for (int r = 0; r < runs; ++r) {
    scan_int.push_back(ScanStop(scan, base.stem, SIGINT));
    scan_term.push_back(ScanStop(scan, base.stem, SIGTERM));
    sonda_int.push_back(SondaStop(sonda, base.stem, dir + "/report.pipe"));
  }
  ::unlink((base.stem + ".MST").c_str());
  ::unlink((base.stem + ".XRF").c_str());
  const Spread rows[] = {SpreadOf(scan_int), SpreadOf(scan_term), SpreadOf(sonda_int)};
  const char* names[] = {"sonda-scan, SIGINT", "sonda-scan, SIGTERM", "sonda, SIGINT"};
  std::printf("\nA stop while the reader has stalled: ms from the signal to the end (%d runs)\n",
              runs);
  std::printf("%-22s %9s %9s\n", "", "median", "highest");
  bool failed = false;
  for (int i = 0; i < 3; ++i) {
    std::printf("%-22s %9.1f %9.1f%s\n", names[i], rows[i].median, rows[i].highest,
                rows[i].failed ? "  DID NOT END" : "");
    failed = failed || rows[i].failed;
  }
  // Only the two sonda-scan rows have a target; sonda's is there to compare, though a failure in
  // it still makes the result 1.
  for (int i = 0; i < 2; ++i) {
    std::printf("target: %s with a stalled reader ends in %.1f ms (highest) <= %.0f: %s\n",
                names[i], rows[i].highest, kStopTargetMs,
                Verdict(!rows[i].failed && rows[i].highest <= kStopTargetMs));
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

int RunTinyBasesBench(const std::string& scan, const std::string& dir, int count, int runs,
                      bool remove_bases) {
  const std::string tiny = dir + "/tiny";
  ::mkdir(tiny.c_str(), 0755);
  sonda::BasePlan plan;
  for (int i = 0; i < 5; ++i) plan.records.push_back(sonda::MakeRecord({{10, "tiny"}}));
  // The image is built once and saved under every name, so the bases differ in name alone.
  const sonda::BaseImage image = sonda::BuildBase(plan);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "T%05d", i);
    if (!sonda::SaveBase(tiny, name, image)) {
      std::fprintf(stderr, "sonda-bench: cannot write the base %s/%s\n", tiny.c_str(), name);
      return 1;
    }
    names.push_back(name);
  }
  const int jobs[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  constexpr int kJobValues = sizeof jobs / sizeof jobs[0];
  std::vector<double> seconds[kJobValues];
  const ChildSetup headless;
  // These bases are all sound, so any status but 0 is a failure.
  bool failed = RunChild({scan, tiny}, headless).exit_code != 0;  // warm-up
  // `failed` is tested between rounds only: a round with a failure is still finished, which leaves
  // every -j value with the same number of timings.
  for (int r = 0; r < runs && !failed; ++r) {
    for (int step = 0; step < kJobValues; ++step) {
      // Interleaved, the order turned round every other run, so that a
      // change in the machine's load falls on every value alike.
      const int k = r % 2 == 0 ? step : kJobValues - 1 - step;
      const ChildRun run = RunChild({scan, "-j", std::to_string(jobs[k]), tiny}, headless);
      seconds[k].push_back(run.seconds);
      failed = failed || run.exit_code != 0;
    }
  }
  std::printf("\nsonda-scan on a directory of %d bases of 5 records, by -j (medians of %d runs)\n",
              count, runs);
  std::printf("%5s %10s %10s\n", "-j", "ms", "/ -j 1");
  // The ratios rest on jobs[0] being 1. With 30 ms there, a median of 42 ms at another value shows
  // as 1.40 and stays within the target.
  const double one = Median(seconds[0]);
  double worst = 0;
  for (int k = 0; k < kJobValues; ++k) {
    const double ratio = Median(seconds[k]) / one;
    worst = ratio > worst ? ratio : worst;
    std::printf("%5d %10.1f %10.2f\n", jobs[k], Median(seconds[k]) * 1e3, ratio);
  }
  std::printf("target: no -j slower than %.1f times -j 1 (the slowest %.2f): %s%s\n",
              kJobsTargetRatio, worst, Verdict(!failed && worst <= kJobsTargetRatio),
              failed ? "  FAILED" : "");
  std::fflush(stdout);
  if (remove_bases) {
    for (const std::string& name : names) {
      ::unlink((tiny + "/" + name + ".MST").c_str());
      ::unlink((tiny + "/" + name + ".XRF").c_str());
    }
    ::rmdir(tiny.c_str());
  }
  return failed ? 1 : 0;
}

}  // namespace sonda_bench
