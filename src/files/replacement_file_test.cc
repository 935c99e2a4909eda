// A file written whole or not at all: until the commit the name holds what
// it held (or nothing), after it the whole new file with the mode a new
// file gets, or the mode and owner of the file it replaced; an abandoned
// one leaves no trace; a directory that is not there is an error at once.
// What a name would replace is decided on what the name is: a link is
// followed to its end and stays, and anything but a regular file or a
// name not yet taken is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/files.h"
#include "platform/fatal.h"

namespace sonda {
namespace {

// The directories the tests made, removed with what they hold when the
// test program ends.
std::vector<std::string>& MadeDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

void RemoveMadeDirs() {
  std::error_code ignored;
  for (const std::string& dir : MadeDirs()) std::filesystem::remove_all(dir, ignored);
}

std::string NewDir() {
  std::string pattern = ::testing::TempDir() + "sonda-replace-XXXXXX";
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  if (MadeDirs().empty()) std::atexit(RemoveMadeDirs);
  MadeDirs().push_back(pattern);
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

void Link(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

TEST(ReplacementFileTest, WhatANameWouldReplace) {
  const std::string dir = NewDir();
  std::ofstream(dir + "/page.html") << "old";
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  Link("page.html", dir + "/to-page");
  Link("to-page", dir + "/to-to-page");
  Link(dir + "/new.html", dir + "/to-new");
  Link("sub", dir + "/to-sub");
  Link("/proc/self/fd/1", dir + "/to-stdout");
  Link("loop-b", dir + "/loop-a");
  Link("loop-a", dir + "/loop-b");
  struct Case {
    std::string name;
    TargetKind kind;
    std::string path;  // where the links end
  };
  const Case cases[] = {
      {dir + "/page.html", TargetKind::RegularFile, dir + "/page.html"},
      {dir + "/new.html", TargetKind::Free, dir + "/new.html"},
      {dir + "/sub", TargetKind::Directory, dir + "/sub"},
      {dir + "/fifo", TargetKind::NotRegular, dir + "/fifo"},
      {"/dev/null", TargetKind::NotRegular, "/dev/null"},
      {dir + "/to-page", TargetKind::RegularFile, dir + "/page.html"},
      {dir + "/to-to-page", TargetKind::RegularFile, dir + "/page.html"},
      {dir + "/to-new", TargetKind::Free, dir + "/new.html"},
      {dir + "/to-sub", TargetKind::Directory, dir + "/sub"},
      {dir + "/to-stdout", TargetKind::DescriptorLink, "/proc/self/fd/1"},
      {"/proc/self/fd/1", TargetKind::DescriptorLink, "/proc/self/fd/1"},
      {dir + "/loop-a", TargetKind::Unusable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplacementTarget target = FindReplacementTarget(c.name);
    EXPECT_EQ(target.kind, c.kind);
    if (!c.path.empty()) {
      EXPECT_EQ(target.path, c.path);
    }
    EXPECT_EQ(Replaceable(target), c.kind == TargetKind::Free || c.kind == TargetKind::RegularFile);
    EXPECT_EQ(target.identity.known, c.kind == TargetKind::RegularFile);
    if (c.kind == TargetKind::Unusable) {
      EXPECT_EQ(target.system_error, ELOOP);
    }
  }
}

TEST(ReplacementFileTest, ANameThatIsNoFileToReplaceIsRefusedWithNothingMade) {
  const std::string dir = NewDir();
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  Link("/proc/self/fd/2", dir + "/to-stderr");
  const std::vector<std::string> names = Names(dir);
  for (const std::string& name : {dir + "/sub", dir + "/fifo", dir + "/to-stderr"}) {
    SCOPED_TRACE(name);
    ReplacementFile file;
    EXPECT_EQ(OpenReplacement(name, file), kErrAccessDenied);
    EXPECT_EQ(file.fd, -1);
  }
  EXPECT_EQ(Names(dir), names);
}

TEST(ReplacementFileTest, ALinkStaysAndTheFileItEndsAtIsReplaced) {
  const std::string dir = NewDir();
  std::ofstream(dir + "/page.html") << "old";
  Link("page.html", dir + "/link.html");
  ReplacementFile file;
  ASSERT_EQ(OpenReplacement(dir + "/link.html", file), 0);
  EXPECT_EQ(file.target, dir + "/page.html");
  ASSERT_EQ(AppendReplacement(file, "new", 3), 0);
  ASSERT_EQ(CommitReplacement(file), 0);
  struct stat st;
  ASSERT_EQ(lstat((dir + "/link.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Contents(dir + "/page.html"), "new");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.html", "page.html"}));
}

// The new file takes the old one's mode whatever the umask, and its owner
// and group where the system lets it (root: any; others: their own).
TEST(ReplacementFileTest, AReplacedFileKeepsItsModeAndOwner) {
  const bool root = geteuid() == 0;
  struct Case {
    mode_t mode;
    uid_t owner;  // 0: the test's own
    gid_t group;
  };
  const Case cases[] = {{0600, 0, 0}, {0640, 0, 0}, {0604, 0, 0}, {0600, 12345, 12346}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << std::dec << " " << c.owner);
    if (c.owner != 0 && !root) continue;  // only root gives a file to another owner
    const std::string dir = NewDir();
    const std::string target = dir + "/page.html";
    std::ofstream(target) << "old";
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    const mode_t old_mask = umask(077);
    ReplacementFile file;
    ASSERT_EQ(OpenReplacement(target, file), 0);
    ASSERT_EQ(CommitReplacement(file), 0);
    umask(old_mask);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

// Where a file gets its name only through /proc (here the names of the
// child's descriptors hidden, in a mount namespace of its own), the file
// has a hidden name while it is written: kept to be removed on every way
// out until it is renamed into place or abandoned. The child answers 0
// when all went as it should, 77 when it could not have a namespace.
TEST(ReplacementFileTest, AHiddenNameIsKeptToBeRemovedUntilItIsPutInPlace) {
  const std::string dir = NewDir();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string fd_dir = "/proc/" + std::to_string(getpid()) + "/fd";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", fd_dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);
    }
    ReplacementFile kept, committed;
    if (OpenReplacement(dir + "/kept.html", kept) != 0 || kept.named.empty()) _exit(1);
    if (OpenReplacement(dir + "/page.html", committed) != 0 || committed.named.empty()) _exit(2);
    if (CommitReplacement(committed) != 0) _exit(3);
    if (access(kept.named.c_str(), F_OK) != 0) _exit(4);
    RemoveKeptFiles();  // as a second stop signal would
    if (access(kept.named.c_str(), F_OK) == 0) _exit(5);
    if (access((dir + "/page.html").c_str(), F_OK) != 0) _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own to be had";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"page.html"});
}

}  // namespace
}  // namespace sonda
