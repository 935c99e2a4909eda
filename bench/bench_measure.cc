#include "bench_measure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sonda_bench {
namespace {

constexpr size_t kPieceBytes = 128 * 1024;

// Static, so that the floor touches the same memory in every run and the
// bench's own resident size stays small: a child's ru_maxrss starts from
// what it shared with the bench when it was forked.
unsigned char g_piece[kPieceBytes];

bool ReadAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, g_piece, sizeof g_piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
  }
  ::close(fd);
  return ok;
}

bool WriteBytes(const std::string& path, int64_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && bytes > 0) {
    const size_t piece = bytes < int64_t(kPieceBytes) ? size_t(bytes) : kPieceBytes;
    const ssize_t n = ::write(fd, g_piece, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) bytes -= n;
  }
  return ::close(fd) == 0 && ok;
}

[[noreturn]] void StartChild(char* const* argv, const ChildSetup& setup) {
  if (setup.new_session) setsid();
  if (setup.quiet) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (null_fd > 2) ::close(null_fd);
    }
  }
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

ChildRun RunChild(const std::vector<std::string>& args, const ChildSetup& setup) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildRun run;
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) StartChild(argv.data(), setup);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = Now() - start;
  run.user_s = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
  run.system_s = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
  run.max_rss_kib = usage.ru_maxrss;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

double FloorSeconds(const std::vector<std::string>& inputs, const std::string& output,
                    int64_t output_bytes) {
  ::unlink(output.c_str());
  const double start = Now();
  for (const std::string& input : inputs) {
    if (!ReadAll(input)) return -1;
  }
  if (!WriteBytes(output, output_bytes)) return -1;
  return Now() - start;
}

int64_t FileBytes(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace sonda_bench
