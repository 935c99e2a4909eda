#include "run_scan.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace sonda_test {

ScanChild StartScan(const std::vector<std::string>& args, const std::string& out_path) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    const int out_fd = out_path.empty() ? out_pipe[1] : open(out_path.c_str(), O_WRONLY);
    dup2(out_fd, 1);
    dup2(err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], null_fd}) close(fd);
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(SONDA_SCAN_BINARY)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(SONDA_SCAN_BINARY, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!out_path.empty()) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  return {pid, out_pipe[0], err_pipe[0]};
}

namespace {

// A mount namespace of the caller's own, its mounts kept from the rest of
// the system.
bool OwnMountNamespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In the child, before the program starts (the program keeps its
// process, and so its /proc/PID). False when what `setup` asks cannot be
// had.
bool PrepareMounts(const ScanSetup& setup) {
  if (!setup.hide_descriptor_names) return true;
  char fd_dir[64];
  std::snprintf(fd_dir, sizeof fd_dir, "/proc/%d/fd", int(getpid()));
  return OwnMountNamespace() && mount("none", fd_dir, "tmpfs", 0, "size=64k") == 0;
}

}  // namespace

ScanChild StartScanWith(const std::vector<std::string>& args, const ScanSetup& setup) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  if (setup.pipe_bytes > 0 && fcntl(out_pipe[1], F_SETPIPE_SZ, setup.pipe_bytes) < 0) {
    throw std::runtime_error("F_SETPIPE_SZ");
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
    if (!PrepareMounts(setup)) _exit(125);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    const int out_fd =
        setup.out_path.empty() ? out_pipe[1] : open(setup.out_path.c_str(), setup.out_flags, 0644);
    const int err_fd =
        setup.err_path.empty() ? err_pipe[1] : open(setup.err_path.c_str(), setup.err_flags, 0644);
    if (out_fd < 0 || err_fd < 0) _exit(124);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], null_fd}) close(fd);
    if (out_fd > 2) close(out_fd);
    if (err_fd > 2) close(err_fd);
    if (setup.file_limit >= 0) {
      const rlimit limit{rlim_t(setup.file_limit), rlim_t(setup.file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(SONDA_SCAN_BINARY)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(SONDA_SCAN_BINARY, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  ScanChild child{pid, out_pipe[0], err_pipe[0]};
  if (!setup.out_path.empty()) {
    close(child.out);
    child.out = -1;
  }
  if (!setup.err_path.empty()) {
    close(child.err);
    child.err = -1;
  }
  return child;
}

bool MountNamespaceWorks() {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ScanSetup setup;
    setup.hide_descriptor_names = true;
    _exit(PrepareMounts(setup) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MountSmallDisk(const std::string& dir, long long bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  return OwnMountNamespace() && mount("none", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

ScanRun FinishScan(ScanChild& child) {
  ScanRun run;
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open_fds = (child.out >= 0 ? 1 : 0) + (child.err >= 0 ? 1 : 0);
  char buffer[65536];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ScanRun RunScan(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> full = args;
  if (!cwd.empty()) {
    // Relative names are taken from `cwd`: run through a shell-free chdir.
    char* current = get_current_dir_name();  // malloc'ed: given back at once
    if (current == nullptr) throw std::runtime_error("get_current_dir_name");
    const std::string here = current;
    free(current);
    if (chdir(cwd.c_str()) != 0) throw std::runtime_error("chdir");
    ScanChild child = StartScan(full);
    if (chdir(here.c_str()) != 0) throw std::runtime_error("chdir");
    return FinishScan(child);
  }
  ScanChild child = StartScan(full);
  return FinishScan(child);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace sonda_test
