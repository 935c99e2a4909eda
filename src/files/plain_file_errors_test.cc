// The plain files' failures: a DOS error number each, the errno behind it
// for the words of a message, per thread, and no note for a runtime
// error's line (which belongs to the one thread of sonda's run).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "support/test_dirs.h"

namespace sonda {
namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}

struct FailureCase {
  const char* name;
  std::function<int(const std::string& dir)> call;
  int code;
  int system_error;  // what LastSystemError then gives
};

TEST(PlainFileErrorTest, EachFailureLeavesItsErrno) {
  const std::string dir = sonda_test::NewTestDir("sonda-plain");
  WriteBytes(dir + "/data", std::string(600, 'x'));
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  // clang-format off
  const FailureCase cases[] = {
      {"a missing file", [](const std::string& d) {
         PlainFile f; return OpenPlainFile(d + "/none", f); }, 2, ENOENT},
      {"a file in a missing directory", [](const std::string& d) {
         PlainFile f; return OpenPlainFile(d + "/none/x", f); }, 3, ENOENT},
      {"a path through a plain file", [](const std::string& d) {
         PlainFile f; return OpenPlainFile(d + "/data/x", f); }, 3, ENOTDIR},
      {"a directory", [](const std::string& d) {
         PlainFile f; return OpenPlainFile(d + "/sub", f); }, 5, EISDIR},
      {"a file that shrank after it was opened", [](const std::string& d) {
         PlainFile f;
         if (OpenPlainFile(d + "/data", f) != 0) return -1;
         if (::truncate((d + "/data").c_str(), 100) != 0) return -1;
         unsigned char out[600];
         int64_t got = 0;
         const int error = ReadPlainAt(f, 0, out, sizeof out, &got);
         ClosePlainFile(f);
         return error; }, 100, 0},
      {"a read of a file that is not open", [](const std::string&) {
         PlainFile f; unsigned char out[1]; int64_t got = 0;
         return ReadPlainAt(f, 0, out, 1, &got); }, 162, 0},
      {"a missing directory listed", [](const std::string& d) {
         std::vector<DirectoryItem> items; return ListDirectory(d + "/none", items); }, 3, ENOENT},
      {"a page in a missing directory", [](const std::string& d) {
         ReplacementFile f; return OpenReplacement(d + "/none/page.html", f); }, 3, ENOENT},
  };
  // clang-format on
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(dir), c.code);
    EXPECT_EQ(LastSystemError(), c.system_error) << std::strerror(LastSystemError());
  }
  if (::access("/dev/full", W_OK) == 0) {
    const int full = ::open("/dev/full", O_WRONLY);
    EXPECT_EQ(WriteToDescriptor(full, "x", 1), kErrDiskWrite);
    EXPECT_EQ(LastSystemError(), ENOSPC);
    ::close(full);
  }
}

// sonda-scan's threads fail apart: one thread's failure is not another's,
// and none leaves the note that sonda's runtime error line would show.
TEST(PlainFileErrorTest, AFailureIsItsThreadsAndNotedNowhere) {
  const std::string dir = sonda_test::NewTestDir("sonda-plain");
  PlainFile file;
  ASSERT_EQ(OpenPlainFile(dir + "/none", file), kErrFileNotFound);
  std::thread other([&] {
    PlainFile directory;
    EXPECT_EQ(OpenPlainFile(dir, directory), kErrAccessDenied);
    EXPECT_EQ(LastSystemError(), EISDIR);
  });
  other.join();
  EXPECT_EQ(LastSystemError(), ENOENT);
  char words[256];
  FormatFailureWords(kErrFileNotFound, words, sizeof words);
  EXPECT_STREQ(words, "sonda: file not found");
}

}  // namespace
}  // namespace sonda
