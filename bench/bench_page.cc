#include "bench_page.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <vector>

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

double PageReadyMs(const std::string& chromium, const std::string& page, const std::string& dir) {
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

}  // namespace sonda_bench
