// A file written whole or not at all: until the commit the name holds what
// it held (or nothing), after it the whole new file with the mode a new
// file gets; an abandoned one leaves no trace; a directory that is not
// there is an error at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/files.h"

namespace sonda {
namespace {

std::string NewDir() {
  std::string pattern = ::testing::TempDir() + "sonda-replace-XXXXXX";
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  return pattern;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacementFileTest, TheNameHoldsTheOldFileUntilTheCommit) {
  const std::string dir = NewDir();
  const std::string target = dir + "/page.html";
  std::ofstream(target) << "old";
  ReplacementFile file;
  ASSERT_EQ(OpenReplacement(target, file), 0);
  ASSERT_EQ(AppendReplacement(file, "new ", 4), 0);
  ASSERT_EQ(AppendReplacement(file, "page", 4), 0);
  EXPECT_EQ(Contents(target), "old");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"page.html"});
  ASSERT_EQ(CommitReplacement(file), 0);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(Contents(target), "new page");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"page.html"});
}

// A file synced and read back through its read path before it has a
// name; the name only comes with the commit; a committed file removed.
TEST(ReplacementFileTest, ReadBeforeTheCommit) {
  const std::string dir = NewDir();
  const std::string target = dir + "/copy.mst";
  ReplacementFile file;
  ASSERT_EQ(OpenReplacement(target, file), 0);
  ASSERT_EQ(AppendReplacement(file, "records", 7), 0);
  ASSERT_EQ(SyncReplacement(file), 0);
  PlainFile read;
  ASSERT_EQ(OpenPlainFile(ReplacementReadPath(file), read), 0);
  unsigned char bytes[16] = {};
  int64_t got = 0;
  ASSERT_EQ(ReadPlainAt(read, 0, bytes, sizeof bytes, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(got)), "records");
  ClosePlainFile(read);
  EXPECT_EQ(KindOfPath(target), PathKind::Missing);
  ASSERT_EQ(CommitReplacement(file), 0);
  EXPECT_EQ(Contents(target), "records");
  EXPECT_EQ(RemoveFile(target), 0);
  EXPECT_EQ(Names(dir), std::vector<std::string>{});
  EXPECT_NE(RemoveFile(target), 0);
}

TEST(ReplacementFileTest, ANewFileGetsTheUsualMode) {
  const std::string dir = NewDir();
  const mode_t old_mask = umask(027);
  ReplacementFile file;
  ASSERT_EQ(OpenReplacement(dir + "/a.html", file), 0);
  ASSERT_EQ(CommitReplacement(file), 0);
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat((dir + "/a.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplacementFileTest, AnAbandonedFileLeavesNoTrace) {
  const std::string dir = NewDir();
  std::ofstream(dir + "/kept.html") << "kept";
  for (const char* name : {"kept.html", "new.html"}) {
    ReplacementFile file;
    ASSERT_EQ(OpenReplacement(dir + "/" + name, file), 0);
    ASSERT_EQ(AppendReplacement(file, "partial", 7), 0);
    AbandonReplacement(file);
    AbandonReplacement(file);  // twice is harmless
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"kept.html"});
  EXPECT_EQ(Contents(dir + "/kept.html"), "kept");
}

TEST(ReplacementFileTest, AMissingDirectoryIsAnErrorAtOnce) {
  const std::string dir = NewDir();
  ReplacementFile file;
  EXPECT_EQ(OpenReplacement(dir + "/none/page.html", file), kErrPathNotFound);
  EXPECT_EQ(file.fd, -1);
  EXPECT_NE(AppendReplacement(file, "x", 1), 0);
  EXPECT_NE(CommitReplacement(file), 0);
}

}  // namespace
}  // namespace sonda
