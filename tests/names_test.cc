// The files a run touches are the files the user named, end to end: names of
// any length used whole, the report created under exactly its name, base
// files that are regular files, read-only bases read, standard streams that
// are base files refused, and a report that another run (or program) holds
// locked left to it. Whatever happens, every other file keeps its bytes and modification
// time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_sonda.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

// A file's bytes and modification time, to show that nothing wrote to it.
struct Snapshot {
  bool exists = false;
  std::string bytes;
  timespec mtime{};
};

Snapshot Take(const std::string& path) {
  Snapshot s;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mtime = st.st_mtim;
  if (S_ISREG(st.st_mode)) s.bytes = ReadFile(path);
  return s;
}

bool Same(const Snapshot& a, const Snapshot& b) {
  return a.exists == b.exists && a.bytes == b.bytes && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Two bases, BASE (5 records) and BASEX (3 other records), and two files
// a careless run could empty, in a directory of their own. The files get an
// old modification time, so that any write to them shows.
struct Place {
  std::string dir = MakeTempDir();
  std::string base_report, basex_report;  // what sonda writes for each, unharmed

  Place() {
    sonda::BasePlan spec;
    for (int i = 0; i < 5; ++i) spec.records.push_back(sonda::MakeRecord({{10, "abc"}}));
    EXPECT_TRUE(sonda::SaveBase(dir, "BASE", sonda::BuildBase(spec)));
    sonda::BasePlan other;
    for (int i = 0; i < 3; ++i) other.records.push_back(sonda::MakeRecord({{20, "xyzzy"}}));
    EXPECT_TRUE(sonda::SaveBase(dir, "BASEX", sonda::BuildBase(other)));
    WriteFile(Path("NOTES.TXT"), "notes to keep\n");
    WriteFile(Path("victim1.txt"), "keep me\n");
    for (const char* name : {"BASE.MST", "BASE.XRF", "BASEX.MST", "BASEX.XRF", "NOTES.TXT",
                             "victim1.txt"}) {
      const timespec old_times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
      utimensat(AT_FDCWD, Path(name).c_str(), old_times, 0);
    }
    EXPECT_EQ(RunSonda({"BASE", "ref.txt", "VER=0"}, dir).exit_code, 0);
    base_report = ReadFile(Path("ref.txt"));
    EXPECT_EQ(RunSonda({"BASEX", "ref.txt", "VER=0"}, dir).exit_code, 0);
    basex_report = ReadFile(Path("ref.txt"));
    unlink(Path("ref.txt").c_str());
  }
  ~Place() {
    std::error_code ignored;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir, ignored);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

const std::vector<std::string> kKeptFiles = {"BASE.MST", "BASE.XRF", "BASEX.MST", "BASEX.XRF",
                                             "NOTES.TXT", "victim1.txt"};

std::string ErrorLine(int code, const char* place) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %s.\n", code, place);
  return line;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

void ReplaceWith(const Place& p, const char* name, const std::function<void(const std::string&)>& make) {
  unlink(p.Path(name).c_str());
  make(p.Path(name));
}

void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the entry stays
}

struct NameCase {
  const char* name;
  std::function<void(const Place&)> prepare;  // on the place before the run
  std::vector<std::string> args;               // run in the place's directory
  ChildSetup setup;                            // its cwd is set to the place
  int code;
  const char* place;      // nullptr: the run completes ("OK")
  const char* report;     // the file that must hold the report; nullptr: none is made
  bool of_basex;          // the report is BASEX's, not BASE's
  const char* words;      // what standard error must say (the whole line); "" for nothing
};

// A name that is a path padded with "./" so that its first 255 bytes are
// `first`: cut to the 255 bytes a text holds, it would be `first`.
std::string PaddedPast255(const std::string& first, const std::string& rest) {
  const size_t pad = 255 - first.size();
  EXPECT_EQ(pad % 2, 0u);
  return Repeat("./", int(pad / 2)) + first + rest;
}

TEST(NamesTest, FilesAreTheOnesNamed) {
  const std::string long_report = PaddedPast255("victim1.txt", ".new");
  const std::string long_base = PaddedPast255("/BASE", "X");
  // clang-format off
  const NameCase cases[] = {
      {"a report name over 255 bytes whose first 255 name another file: used whole", nullptr,
       {"BASE", long_report, "VER=0"}, {}, 0, nullptr, "victim1.txt.new", false, ""},
      {"a base argument over 255 bytes whose first 255 name another base: used whole", nullptr,
       {long_base, "r.txt", "VER=0"}, {}, 0, nullptr, "r.txt", true, ""},
      {"a report name that differs from an existing file in letter case only", nullptr,
       {"BASE", "notes.txt", "VER=0"}, {}, 0, nullptr, "notes.txt", false, ""},
      {"a report name like another base's master file in other letters", nullptr,
       {"BASE", "basex.mst", "VER=0"}, {}, 0, nullptr, "basex.mst", false, ""},
      {"the master file is a named pipe",
       [](const Place& p) { ReplaceWith(p, "BASE.MST", [](const std::string& f) { mkfifo(f.c_str(), 0644); }); },
       {"BASE", "r.txt", "VER=0"}, {}, 5, "0005:0001", "r.txt", false,
       "sonda: BASE.MST: a named pipe, not a regular file\n"},
      {"the master file is a link to /dev/zero",
       [](const Place& p) { ReplaceWith(p, "BASE.MST", [](const std::string& f) { EXPECT_EQ(symlink("/dev/zero", f.c_str()), 0); }); },
       {"BASE", "r.txt", "VER=0"}, {}, 5, "0005:0001", "r.txt", false,
       "sonda: BASE.MST: a device, not a regular file\n"},
      {"the master file is a socket",
       [](const Place& p) { ReplaceWith(p, "BASE.MST", MakeSocket); },
       {"BASE", "r.txt", "VER=0"}, {}, 5, "0005:0001", "r.txt", false,
       "sonda: BASE.MST: a socket, not a regular file\n"},
      {"the cross-reference file is a directory",
       [](const Place& p) { ReplaceWith(p, "BASE.XRF", [](const std::string& f) { mkdir(f.c_str(), 0755); }); },
       {"BASE", "r.txt", "VER=0"}, {}, 5, "0005:0002", "r.txt", false,
       "sonda: BASE.XRF: a directory, not a file\n"},
      {"the cross-reference file is a link to /dev/null",
       [](const Place& p) { ReplaceWith(p, "BASE.XRF", [](const std::string& f) { EXPECT_EQ(symlink("/dev/null", f.c_str()), 0); }); },
       {"BASE", "r.txt", "VER=0"}, {}, 5, "0005:0002", "r.txt", false,
       "sonda: BASE.XRF: a device, not a regular file\n"},
      {"standard output appended to the master file", nullptr,
       {"BASE", "r.txt", "VER=1"}, {.output_file = "BASE.MST"}, 5, nullptr, nullptr, false,
       "sonda: standard output: is the base's master file BASE.MST, which is only ever read\n"},
      {"standard error appended to the cross-reference file, in other letters", nullptr,
       {"base", "r.txt", "VER=1"}, {.errors_file = "BASE.XRF"}, 5, "0006:0008", nullptr, false, ""},
  };
  // clang-format on
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Place place;
    if (c.prepare) c.prepare(place);
    std::vector<Snapshot> before;
    for (const std::string& name : kKeptFiles) before.push_back(Take(place.Path(name)));
    ChildSetup setup = c.setup;
    setup.cwd = place.dir;
    if (!setup.output_file.empty()) setup.output_file = place.Path(setup.output_file);
    if (!setup.errors_file.empty()) setup.errors_file = place.Path(setup.errors_file);
    Child child = StartSonda(c.args, setup);
    Finished done = FinishSonda(child, 20000);
    ASSERT_FALSE(done.timed_out) << "a base file made the run wait";
    const RunResult& r = done.result;
    EXPECT_EQ(r.exit_code, c.code) << r.output << r.errors;
    if (setup.output_file.empty()) {
      EXPECT_EQ(r.output, c.place ? ErrorLine(c.code, c.place) : "OK\n");
    }
    EXPECT_EQ(r.errors, c.words);
    if (c.report == nullptr) {
      EXPECT_FALSE(PathExists(place.Path("r.txt"))) << "the run began";
    } else if (c.place == nullptr) {
      EXPECT_EQ(ReadFile(place.Path(c.report)), c.of_basex ? place.basex_report : place.base_report);
    } else {
      EXPECT_EQ(ReadFile(place.Path(c.report)), "") << "a refused base file was read";
    }
    for (size_t i = 0; i < kKeptFiles.size(); ++i) {
      EXPECT_TRUE(Same(Take(place.Path(kKeptFiles[i])), before[i])) << kKeptFiles[i] << " changed";
    }
  }
}

// A base on read-only media, or owned by another account (a web server's
// bases), is read by a user who may read it but not write it.
TEST(NamesTest, ReadOnlyBaseIsAudited) {
  constexpr uid_t kNobody = 65534;
  Place place;
  const std::string out = place.Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  ASSERT_EQ(chmod(out.c_str(), 0777), 0);
  for (const char* name : {"BASE.MST", "BASE.XRF"}) ASSERT_EQ(chmod(place.Path(name).c_str(), 0444), 0);
  ChildSetup setup{.cwd = place.dir};
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(place.dir.c_str(), 0755), 0);
    if (!CanRunAs(kNobody, place.Path("BASE.MST"))) {
      GTEST_SKIP() << "cannot run as an unprivileged user that reaches the test's directory\n"
                   << place.dir;
    }
    setup.user = kNobody;
  }
  const Snapshot master = Take(place.Path("BASE.MST"));
  RunResult r = RunSonda({"BASE", "out/r.txt", "VER=0"}, setup);
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(r.output, "OK\n");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(ReadFile(out + "/r.txt"), place.base_report);
  EXPECT_TRUE(Same(Take(place.Path("BASE.MST")), master));
}

// A run of base BIG writing `report`, held up by its console (a pipe nobody
// reads until FinishSonda), so that it is still writing the report.
Child HeldUpRun(const Place& place, const std::string& report) {
  Child run = StartSonda({"BIG", report, "VER=1"}, {.cwd = place.dir});
  const int full = fcntl(run.output, F_GETPIPE_SZ) - 4096;  // no page of the pipe free
  int waiting = 0;
  for (int i = 0; i < 4000 && waiting <= full; ++i) {
    usleep(2000);
    ioctl(run.output, FIONREAD, &waiting);
  }
  EXPECT_GT(waiting, full) << "the run is not held up";
  return run;
}

// A report that another program holds the lock of (flock(1) around a job
// that writes it): refused before it is emptied, in words that say what is
// known, the lock and not who holds it.
TEST(NamesTest, ReportLockedByAnotherProgramIsLeftToIt) {
  Place place;
  const std::string report = place.Path("r.txt");
  WriteFile(report, "the other program's lines\r\n");
  const int holder = open(report.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  RunResult run = RunSonda({"BASE", "r.txt", "VER=0"}, place.dir);
  close(holder);
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.output, ErrorLine(5, "0006:0001"));
  EXPECT_EQ(run.errors, "sonda: r.txt: locked by another process\n");
  EXPECT_EQ(ReadFile(report), "the other program's lines\r\n");
}

// Two runs that write the same report at once: the second is refused
// before it empties the first one's report. A device is no such report:
// two runs may write to /dev/null at once.
TEST(NamesTest, ReportThatAnotherRunWritesIsLeftToIt) {
  Place place;
  sonda::GeneratorOptions spec;
  spec.records = 40000;  // more progress lines than the console pipe and buffer hold
  spec.field_bytes = 8;
  ASSERT_EQ(sonda::GenerateBase(spec, place.dir, "BIG"), "");
  ASSERT_EQ(RunSonda({"BIG", "sound.txt", "VER=0"}, place.dir).exit_code, 0);
  Child first = HeldUpRun(place, "r.txt");
  Child on_null = HeldUpRun(place, "/dev/null");
  RunResult second = RunSonda({"BIG", "r.txt", "VER=0"}, place.dir);
  EXPECT_EQ(second.exit_code, 5);
  EXPECT_EQ(second.output, ErrorLine(5, "0006:0001"));
  EXPECT_EQ(second.errors, "sonda: r.txt: locked by another process\n");
  RunResult second_on_null = RunSonda({"BIG", "/dev/null", "VER=0"}, place.dir);
  EXPECT_EQ(second_on_null.exit_code, 0) << second_on_null.errors;
  EXPECT_EQ(FinishSonda(on_null, 60000).result.exit_code, 0);
  Finished done = FinishSonda(first, 60000);
  EXPECT_EQ(done.result.exit_code, 0);
  EXPECT_EQ(ReadFile(place.Path("r.txt")), ReadFile(place.Path("sound.txt")));
}

}  // namespace
}  // namespace sonda_test
