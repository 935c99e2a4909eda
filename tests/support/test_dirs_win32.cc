// The tests' temporary directories on Windows: in the system's folder for
// temporary files, removed with what they hold when the program ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_dirs.h"

namespace sonda_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& Dirs() {
  static std::vector<std::string>& dirs = *new std::vector<std::string>;  // used at exit
  return dirs;
}

void RemoveAll() {
  if (std::getenv("SONDA_KEEP_TEST_DIRS") != nullptr) return;
  for (const std::string& dir : Dirs()) {
    std::error_code error;
    fs::remove_all(fs::u8path(dir), error);
  }
}

}  // namespace

void RemoveAtExit(const std::string& dir) {
  if (Dirs().empty()) std::atexit(RemoveAll);
  Dirs().push_back(dir);
}

// The path in UTF-8, with backslashes, as a Windows user writes it.
std::string NewTestDir(const std::string& prefix) {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  for (unsigned attempt = 0; !error && attempt < 1000; ++attempt) {
    const fs::path dir = temp / (prefix + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(::GetTickCount64() % 100000 + attempt));
    if (fs::create_directory(dir, error) && !error) {
      const std::u8string name = dir.u8string();
      const std::string path(name.begin(), name.end());
      RemoveAtExit(path);
      return path;
    }
  }
  ADD_FAILURE() << "cannot make a temporary directory in " << temp.string();
  return "";
}

}  // namespace sonda_test
