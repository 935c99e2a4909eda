/*
 * Starts sonda-salvage in a forked child, its input from /dev/null and its two outputs on separate
 * pipes. The parent gets the read ends in a ScanChild, which must go to FinishScan to be drained
 * and waited for; RunSalvage does both steps.
 */
#include "run_salvage.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>

namespace sonda_test {

ScanChild StartSalvage(const std::vector<std::string>& args, long file_size_limit) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    if (file_size_limit > 0) {
      // Set before execv, since resource limits carry over into the new program.
      const rlimit limit{rlim_t(file_size_limit), rlim_t(file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], null_fd}) close(fd);
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(SONDA_SALVAGE_BINARY)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(SONDA_SALVAGE_BINARY, argv.data());
    _exit(127);
  }
  // While the parent held a write end, FinishScan would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  return {pid, out_pipe[0], err_pipe[0]};
}

ScanRun RunSalvage(const std::vector<std::string>& args) {
  ScanChild child = StartSalvage(args);
  return FinishScan(child);
}

}  // namespace sonda_test
