#include "run_sonda.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sonda_test {

Child StartSonda(const std::vector<std::string>& args, const ChildSetup& setup) {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    if (!setup.error_file.empty()) {
      int error_fd = open(setup.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error_fd < 0) _exit(127);
      dup2(error_fd, 2);
      close(error_fd);
    }
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(127);
    if (setup.file_size_limit != 0) {
      const rlimit limit = {setup.file_size_limit, setup.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setup.close_output) close(1);
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(SONDA_BINARY)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(SONDA_BINARY, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  return {pid, out_pipe[0]};
}

RunResult RunSonda(const std::vector<std::string>& args, const std::string& cwd) {
  const std::string errors_dir = MakeTempDir();
  const std::string errors = errors_dir + "/stderr";
  Child child = StartSonda(args, {.cwd = cwd, .error_file = errors});
  RunResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(child.output, buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(n));
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.errors = ReadFile(errors);
  unlink(errors.c_str());
  rmdir(errors_dir.c_str());
  return result;
}

std::string MakeTempDir() {
  const char* base = std::getenv("TEST_TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/sonda-test-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  return templ;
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
