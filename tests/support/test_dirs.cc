#include "support/test_dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace sonda_test {
namespace {

namespace fs = std::filesystem;

// Read-only directories (some tests make them) are opened up first, so that
// what they hold can go too. Links are removed, never followed.
void RemoveTree(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return;
  if (fs::is_directory(status)) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
      RemoveTree(entry->path());
    }
  }
  fs::remove(path, error);
}

struct Registry {
  pid_t owner = 0;
  std::vector<std::string> dirs;
};

Registry& Dirs() {
  static Registry& registry = *new Registry;  // never destroyed: used at exit
  return registry;
}

void RemoveAll() {
  Registry& registry = Dirs();
  if (::getpid() != registry.owner || std::getenv("SONDA_KEEP_TEST_DIRS") != nullptr) return;
  for (const std::string& dir : registry.dirs) RemoveTree(dir);
  registry.dirs.clear();
}

}  // namespace

void RemoveAtExit(const std::string& dir) {
  Registry& registry = Dirs();
  if (registry.owner != ::getpid()) {  // the first, or the first in a child
    registry.owner = ::getpid();
    registry.dirs.clear();
    std::atexit(RemoveAll);
  }
  registry.dirs.push_back(dir);
}

std::string NewTestDir(const std::string& prefix) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/" +
                        prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory " << pattern;
    return "";
  }
  RemoveAtExit(pattern);
  return pattern;
}

}  // namespace sonda_test
