#include "run_sonda.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_dirs.h"

namespace sonda_test {
namespace {

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A file that standard error goes to, already unlinked: nothing to clean up.
int ErrorsFile() {
  const char* base = std::getenv("TEST_TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/sonda-errors-XXXXXX";
  const int fd = mkstemp(templ.data());
  if (fd < 0) throw std::runtime_error("mkstemp");
  unlink(templ.c_str());
  return fd;
}

// In the child, after fork: everything but the standard streams, then exec.
[[noreturn]] void BecomeSonda(const std::vector<std::string>& args, const ChildSetup& setup) {
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(127);
  if (setup.file_size_limit != 0) {
    const rlimit limit = {setup.file_size_limit, setup.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (const std::string& entry : setup.env) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      unsetenv(entry.c_str());
    } else {
      setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
  }
  if (setup.user != 0 &&
      (setgroups(0, nullptr) != 0 || setgid(setup.user) != 0 || setuid(setup.user) != 0)) {
    _exit(126);
  }
  std::vector<std::string> copy = args;
  std::vector<char*> argv = {const_cast<char*>(SONDA_BINARY)};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(SONDA_BINARY, argv.data());
  _exit(127);
}

void AppendTo(const std::string& file, int target) {
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) _exit(125);
  dup2(fd, target);
  close(fd);
}

}  // namespace

Child StartSonda(const std::vector<std::string>& args, const ChildSetup& setup) {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  const int errors = ErrorsFile();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(errors, 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (!setup.output_file.empty()) AppendTo(setup.output_file, 1);
    if (!setup.errors_file.empty()) AppendTo(setup.errors_file, 2);
    if (setup.close_output) close(1);
    BecomeSonda(args, setup);
  }
  close(out_pipe[1]);
  return {pid, out_pipe[0], errors};
}

Child StartSondaInTerminal(const std::vector<std::string>& args, const std::string& term,
                           const ChildSetup& setup) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("pseudo-terminal");
  }
  const std::string slave_name = ptsname(master);
  const winsize size = {25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  ChildSetup with_term = setup;
  with_term.env.push_back("TERM=" + term);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(124);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    BecomeSonda(args, with_term);
  }
  return {pid, master, -1};
}

Finished FinishSonda(Child& child, int limit_ms) {
  Finished finished;
  const int64_t start = NowMs();
  auto left = [&]() -> int {
    if (limit_ms == 0) return -1;
    const int64_t rest = start + limit_ms - NowMs();
    return rest > 0 ? int(rest) : 0;
  };
  char buffer[4096];
  while (child.output >= 0) {
    pollfd in = {child.output, POLLIN, 0};
    const int ready = poll(&in, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the limit
    const ssize_t n = read(child.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or EIO once a terminal's last user is gone
    finished.result.output.append(buffer, size_t(n));
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (limit_ms != 0 && left() == 0) {
      finished.timed_out = true;
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      break;
    }
    usleep(2000);
  }
  finished.elapsed_ms = int(NowMs() - start);
  if (child.output >= 0) close(child.output);
  child.output = -1;
  finished.result.errors = TakeErrors(child);
  if (child.errors >= 0) close(child.errors);
  child.errors = -1;
  RunResult& r = finished.result;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return finished;
}

std::string TakeErrors(const Child& child) {
  std::string bytes;
  if (child.errors < 0) return bytes;
  char buffer[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(child.errors, buffer, sizeof buffer, at)) > 0) {
    bytes.append(buffer, size_t(n));
    at += n;
  }
  return bytes;
}

RunResult RunSonda(const std::vector<std::string>& args, const ChildSetup& setup) {
  Child child = StartSonda(args, setup);
  return FinishSonda(child).result;
}

RunResult RunSonda(const std::vector<std::string>& args, const std::string& cwd) {
  return RunSonda(args, ChildSetup{.cwd = cwd});
}

bool CanRunAs(uid_t user, const std::string& path) {
  if (geteuid() != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    const bool changed = setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
    // The program too must be reachable: a build tree under a directory
    // only root may enter (mktemp -d) cannot be run as another user.
    _exit(changed && access(path.c_str(), R_OK) == 0 && access(SONDA_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakeTempDir() {
  std::string dir = NewTestDir("sonda-test");
  if (dir.empty()) throw std::runtime_error("mkdtemp");
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace sonda_test
