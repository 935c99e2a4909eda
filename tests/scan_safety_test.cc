// sonda-scan held to sonda's safety, end to end: standard output or error
// that is a file of a base is refused before a byte is written; the page's
// name is decided on what it is; a stop signal ends the run soon, after
// whole lines, with nothing left behind; a full disk or a file size limit
// leaves no line cut in two.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "run_scan.h"
#include "scan_fixtures.h"
#include "support/skip_reasons.h"

namespace sonda_test {
namespace {

// A file's bytes and modification time.
struct Snapshot {
  std::string bytes;
  timespec modified{};
};

Snapshot Take(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {ReadFile(path), st.st_mtim};
}

bool Same(const Snapshot& a, const Snapshot& b) {
  return a.bytes == b.bytes && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

// Every line of `text` is a JSON object, the last one perhaps cut short
// when `last_may_be_cut`.
void ExpectJsonLines(const std::string& text, bool last_may_be_cut) {
  const std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (last_may_be_cut && i + 1 == lines.size() && text.back() != '\n') break;
    ASSERT_TRUE(nlohmann::json::accept(lines[i])) << "line " << i + 1 << ": " << lines[i];
  }
}

// The names in `dir`, "." and ".." left out.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Link(const std::string& target, const std::string& path) {
  EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

std::string LinkText(const std::string& path) {
  char text[4096];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n < 0 ? "" : std::string(text, size_t(n));
}

// Bases A and B side by side, and a directory with a base C below it.
struct Bases {
  std::string dir = MakeTempDir();
  std::string a, b, tree, c;
  Bases() {
    a = WriteScanBase(dir, "A", sonda::BuildBase(ScanRecords(30)));
    b = WriteScanBase(dir, "B", sonda::BuildBase(ScanRecords(40)));
    tree = dir + "/tree";
    EXPECT_EQ(mkdir(tree.c_str(), 0755), 0);
    EXPECT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    c = WriteScanBase(tree + "/sub", "C", sonda::BuildBase(ScanRecords(50)));
  }
  std::vector<std::string> Files() const {
    return {a + ".MST", a + ".XRF", b + ".MST", b + ".XRF", c + ".MST", c + ".XRF"};
  }
};

TEST(ScanSafetyTest, StreamsThatAreABasesFilesAreRefusedBeforeAnythingIsWritten) {
  const Bases bases;
  const int kAppend = O_WRONLY | O_APPEND;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out_file, err_file;
    int out_flags;
    std::string said;  // the message, on the stream that is safe
  };
  const std::string a_mst = bases.a + ".MST", a_xrf = bases.a + ".XRF";
  const std::string out_is = "sonda-scan: standard output is ";
  const std::string err_is = "sonda-scan: standard error is ";
  const Case cases[] = {
      {"--json A >> A.MST",
       {"--json", bases.a},
       a_mst,
       "",
       kAppend,
       out_is + a_mst + ", the master file of the base " + bases.a + ", which is only read\n"},
      {"A NOPE 2>> A.XRF",
       {bases.a, bases.dir + "/NOPE"},
       "",
       a_xrf,
       kAppend,
       err_is + a_xrf + ", the cross-reference file of the base " + bases.a +
           ", which is only read\n"},
      {"--json A 1<> A.MST", {"--json", bases.a}, a_mst, "", O_RDWR, out_is + a_mst},
      {"-j 1 A B >> B.MST",
       {"-j", "1", bases.a, bases.b},
       bases.b + ".MST",
       "",
       kAppend,
       out_is + bases.b + ".MST"},
      {"DIR >> DIR/sub/C.MST",
       {bases.tree},
       bases.c + ".MST",
       "",
       kAppend,
       out_is + bases.c + ".MST, the master file of the base " + bases.c},
      {"--bogus A 2>> A.XRF", {"--bogus", bases.a}, "", a_xrf, kAppend, err_is + a_xrf},
      {"--help A >> A.MST", {"--help", bases.a}, a_mst, "", kAppend, out_is + a_mst},
      {"both streams", {"--json", bases.a, bases.dir + "/NOPE"}, a_mst, a_xrf, kAppend, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Snapshot> before;
    for (const std::string& file : bases.Files()) before.push_back(Take(file));
    ScanSetup setup;
    setup.out_path = c.out_file;
    setup.out_flags = c.out_flags;
    setup.err_path = c.err_file;
    setup.err_flags = kAppend;
    ScanChild child = StartScanWith(c.args, setup);
    const ScanRun run = FinishScan(child);
    EXPECT_EQ(run.exit_code, 4);
    const std::string& said = c.out_file.empty() ? run.out : run.err;
    EXPECT_EQ(said.substr(0, c.said.size()), c.said) << said;
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
    }
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_TRUE(Same(Take(bases.Files()[i]), before[i])) << bases.Files()[i] << " was written";
    }
  }
}

// What an --html name is decides: the link and whatever it leads to keep
// their place unless it ends at a regular file or a name not yet taken.
TEST(ScanSafetyTest, APageNameThatIsNoRegularFileIsRefused) {
  const Bases bases;
  struct Case {
    const char* what;
    const char* name;
    void (*make)(const std::string& dir);
  };
  const Case cases[] = {
      {"a link to standard output's descriptor", "page.html",
       [](const std::string& dir) { Link("/proc/self/fd/1", dir + "/page.html"); }},
      {"links that end at a descriptor", "page.html",
       [](const std::string& dir) {
         Link("/proc/self/fd/1", dir + "/fd.html");
         Link("fd.html", dir + "/page.html");
       }},
      {"a link to a device", "page.html",
       [](const std::string& dir) { Link("/dev/null", dir + "/page.html"); }},
      {"a named pipe", "page.html",
       [](const std::string& dir) { mkfifo((dir + "/page.html").c_str(), 0644); }},
      {"a link to a directory", "page.html",
       [](const std::string& dir) {
         mkdir((dir + "/sub").c_str(), 0755);
         Link("sub", dir + "/page.html");
       }},
      {"a loop of links", "page.html",
       [](const std::string& dir) {
         Link("loop.html", dir + "/page.html");
         Link("page.html", dir + "/loop.html");
       }},
      {"standard output's own file", "out.txt", [](const std::string&) {}},
      {"a link to a base's file", "page.html",
       [](const std::string& dir) { Link("A.MST", dir + "/page.html"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTempDir();
    for (const char* file : {"A.MST", "A.XRF"}) {
      WriteFile(dir + "/" + file, ReadFile(bases.dir + "/" + file));
    }
    WriteFile(dir + "/out.txt", "");
    c.make(dir);
    const std::vector<std::string> names = Names(dir);
    const std::string name = dir + "/" + c.name;
    struct stat before {};
    ASSERT_EQ(lstat(name.c_str(), &before), 0);
    const std::string link_text = LinkText(name);
    const Snapshot master = Take(dir + "/A.MST");
    ScanSetup setup;
    setup.out_path = dir + "/out.txt";
    ScanChild child = StartScanWith({"--html", name, dir + "/A"}, setup);
    const ScanRun run = FinishScan(child);
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err.rfind("sonda-scan: --html " + name + ": ", 0), 0u) << run.err;
    struct stat after {};
    ASSERT_EQ(lstat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the name was replaced";
    EXPECT_EQ(LinkText(name), link_text);
    EXPECT_EQ(ReadFile(dir + "/out.txt"), "");
    EXPECT_TRUE(Same(Take(dir + "/A.MST"), master));
    EXPECT_EQ(Names(dir), names) << "something was left beside it";
  }
}

// A page through a link replaces the file the link ends at and leaves the
// link; a page that replaces a file keeps its mode, and its owner when
// root writes it.
TEST(ScanSafetyTest, APageTakesThePlaceOfTheFileALinkEndsAtWithItsModeAndOwner) {
  const Bases bases;
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    const char* link;  // the name given, a link to `file`; nullptr: `file` itself
    const char* file;
    bool exists;
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  const Case cases[] = {
      {"a link to a page", "link.html", "page.html", true, 0640, 0, 0},
      {"a link to a name not yet taken", "link.html", "page.html", false, 0, 0, 0},
      {"a page of mode 0600", nullptr, "page.html", true, 0600, 0, 0},
      {"another user's page, written by root", nullptr, "page.html", true, 0600, 12345, 12346},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner != 0 && !root) {
      std::cout << kNotRoot << ": " << c.what << " left out\n";
      continue;
    }
    const std::string dir = MakeTempDir();
    const std::string file = dir + "/" + c.file;
    if (c.exists) {
      WriteFile(file, "the old page");
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      if (c.owner != 0) {
        ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
      }
    }
    if (c.link != nullptr) Link(c.file, dir + "/" + c.link);
    const std::string name = dir + "/" + (c.link != nullptr ? c.link : c.file);
    const ScanRun run = RunScan({"--html", name, bases.a});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (c.link != nullptr) {
      EXPECT_EQ(LinkText(name), c.file) << "the link was replaced";
    }
    EXPECT_NE(ReadFile(file).find("<html"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (c.exists) {
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      if (c.owner != 0) {
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
      }
    }
    std::vector<std::string> expected = {c.file};
    if (c.link != nullptr) expected.push_back(c.link);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir), expected);
  }
}

// The JSON Lines of a base big enough to fill a pipe many times over.
struct BigRun {
  std::string dir = MakeTempDir();
  std::string base = WriteScanBase(dir, "BIG", sonda::BuildBase(ScanRecords(20000)));
  std::vector<std::string> args = {"--json", "--records", base};
  std::string full = RunScan(args).out;
};

// Waits until the pipe `fd` holds at least `bytes`.
bool WaitForPipeToHold(int fd, int bytes) {
  int waiting = 0;
  for (int i = 0; i < 5000 && waiting < bytes; ++i) {
    usleep(2000);
    ioctl(fd, FIONREAD, &waiting);
  }
  return waiting >= bytes;
}

// Waits up to `limit_ms` for the child to end; its status as RunScan gives
// it, or -1 (and the child killed) when it did not end in time.
int WaitForEnd(pid_t pid, int limit_ms) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

int StatusAfter(int signal_number) { return signal_number == SIGINT ? 130 : 128 + signal_number; }

// Standard output is a pipe whose reader has stalled: a stop signal ends
// the run all the same, well within the generous bound here (the
// benchmark measures how soon), with whole lines but for the one the pipe
// took in part.
TEST(ScanSafetyTest, AStopEndsTheRunWhileTheReaderHasStalled) {
  const BigRun big;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScanChild child = StartScanWith(big.args, {});
    const int full = fcntl(child.out, F_GETPIPE_SZ) - 4096;  // no page of the pipe free
    ASSERT_TRUE(WaitForPipeToHold(child.out, full)) << "the pipe did not fill";
    usleep(20000);  // the run waits for room now
    ASSERT_EQ(kill(child.pid, signal_number), 0);
    EXPECT_EQ(WaitForEnd(child.pid, 3000), StatusAfter(signal_number)) << "-1: did not end";
    const std::string out = Drain(child.out);
    close(child.err);
    ASSERT_FALSE(out.empty());
    ASSERT_LT(out.size(), big.full.size());
    EXPECT_EQ(out, big.full.substr(0, out.size()));
    ExpectJsonLines(out, true);
  }
}

// A reader that goes on reading: the line under way when the signal comes
// is finished, and the run ends with whole lines, by the signal for those
// that end a program. The pipe takes a page at a time, so the run is
// inside a write when the signal comes: its first line (the run's own)
// takes the pipe's one page, and the next write waits for the reader.
TEST(ScanSafetyTest, AStopEndsTheOutputWithWholeLines) {
  const BigRun big;
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScanSetup setup;
    setup.pipe_bytes = 4096;
    ScanChild child = StartScanWith(big.args, setup);
    ASSERT_TRUE(WaitForPipeToHold(child.out, 1));
    usleep(20000);  // the run waits for room now
    ASSERT_EQ(kill(child.pid, signal_number), 0);
    const ScanRun run = FinishScan(child);
    EXPECT_EQ(run.exit_code, StatusAfter(signal_number)) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_LT(run.out.size(), big.full.size());
    EXPECT_EQ(run.out.back(), '\n') << "the output ends inside a line";
    EXPECT_EQ(run.out, big.full.substr(0, run.out.size()));
    ExpectJsonLines(run.out, false);
  }
}

// A page written where the file system keeps no unnamed files (here: the
// names /proc gives descriptors hidden, through which an unnamed file gets
// its name) has a hidden name beside its own while it is written; a stop
// signal takes it away. Standard output is then written paced.
TEST(ScanSafetyTest, AStoppedPageLeavesNoHiddenFileBehind) {
  if (!MountNamespaceWorks()) GTEST_SKIP() << kNoMountNamespace;
  const BigRun big;
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string dir = MakeTempDir();
    ScanSetup setup;
    setup.hide_descriptor_names = true;
    std::vector<std::string> args = big.args;
    args.insert(args.begin(), {"--html", dir + "/page.html"});
    ScanChild child = StartScanWith(args, setup);
    const int full = fcntl(child.out, F_GETPIPE_SZ) - 4096;
    ASSERT_TRUE(WaitForPipeToHold(child.out, full)) << "the pipe did not fill";
    const std::vector<std::string> names = Names(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".sonda-", 0), 0u) << names[0];
    ASSERT_EQ(kill(child.pid, signal_number), 0);
    EXPECT_EQ(WaitForEnd(child.pid, 3000), StatusAfter(signal_number));
    Drain(child.out);
    close(child.err);
    EXPECT_EQ(Names(dir), std::vector<std::string>{});
  }
}

// Standard output that cannot take the whole output: the run says why, in
// the system's words, ends with status 3, and the output ends with its
// last whole line, what the file held before kept.
TEST(ScanSafetyTest, AFullDiskOrASizeLimitLeavesNoLineCutInTwo) {
  const BigRun big;
  const bool mounts = MountNamespaceWorks();
  struct Case {
    const char* what;
    std::string before;  // what the file holds before the run
    int flags;
    long long file_limit;
    long long disk_bytes;  // a file system of this size; 0: none
    const char* words;
  };
  const Case cases[] = {
      {"a file size limit", "", O_WRONLY | O_CREAT | O_TRUNC, 100000, 0, "File too large"},
      {"a file size limit, appended", "an earlier line\n", O_WRONLY | O_APPEND, 100000, 0,
       "File too large"},
      {"a full disk", "", O_WRONLY | O_CREAT | O_TRUNC, -1, 128 * 1024, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.disk_bytes > 0 && !mounts) {
      std::cout << kNoMountNamespace << ": " << c.what << " left out\n";
      continue;
    }
    const std::string dir = MakeTempDir();
    if (c.disk_bytes > 0) {
      ASSERT_TRUE(MountSmallDisk(dir, c.disk_bytes));
    }
    ScanSetup setup;
    setup.out_path = dir + "/out.jsonl";
    setup.out_flags = c.flags;
    setup.file_limit = c.file_limit;
    if (!c.before.empty()) WriteFile(setup.out_path, c.before);
    ScanChild child = StartScanWith(big.args, setup);
    const ScanRun run = FinishScan(child);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, std::string("sonda-scan: cannot write the output: ") + c.words +
                           "; the output ends with its last whole line\n");
    const std::string out = ReadFile(setup.out_path);
    if (c.disk_bytes > 0) umount(dir.c_str());
    ASSERT_EQ(out.substr(0, c.before.size()), c.before);
    const std::string ours = out.substr(c.before.size());
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours.back(), '\n');
    EXPECT_EQ(ours, big.full.substr(0, ours.size()));
    ExpectJsonLines(ours, false);
  }
}

// A page that cannot be written whole is not written at all, and the
// message gives the system's words: a file size limit is no full disk.
TEST(ScanSafetyTest, APageThatCannotBeWrittenSaysWhyInTheSystemsWords) {
  const BigRun big;
  const bool mounts = MountNamespaceWorks();
  struct Case {
    const char* what;
    long long file_limit;
    long long disk_bytes;
    const char* words;
  };
  const Case cases[] = {
      {"a file size limit", 20000, 0, "File too large"},
      {"a full disk", -1, 20000, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.disk_bytes > 0 && !mounts) {
      std::cout << kNoMountNamespace << ": " << c.what << " left out\n";
      continue;
    }
    const std::string dir = MakeTempDir();
    if (c.disk_bytes > 0) {
      ASSERT_TRUE(MountSmallDisk(dir, c.disk_bytes));
    }
    ScanSetup setup;
    setup.file_limit = c.file_limit;
    const std::string page = dir + "/page.html";
    ScanChild child = StartScanWith({"--html", page, big.base}, setup);
    const ScanRun run = FinishScan(child);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "sonda-scan: cannot write the page " + page + ": " + c.words + "\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{});
    if (c.disk_bytes > 0) umount(dir.c_str());
  }
}

}  // namespace
}  // namespace sonda_test
