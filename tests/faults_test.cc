// Hostile bases and failing report files, end to end: every fault ends in
// its runtime error with every report line written before it in the
// report, and the base files keep their bytes and modification times
// whatever happens, a run stopped by Ctrl-C included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run_sonda.h"
#include "support/base_damage.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

using sonda::BaseImage;
using sonda::BasePlan;
using sonda::MakeRecord;
using sonda::WriterStatus;

// The bytes of a file (its first and last MiB when it is bigger: a sparse
// cross-reference file of gigabytes), its size and modification time.
struct FileState {
  bool exists = false;
  int64_t size = 0;
  timespec mtime{};
  std::string head, tail;
};

constexpr int64_t kCompared = 1 << 20;

std::string ReadRange(const std::string& path, int64_t offset, int64_t length) {
  std::string bytes(size_t(length), '\0');
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  ssize_t n = pread(fd, bytes.data(), bytes.size(), offset);
  close(fd);
  bytes.resize(n < 0 ? 0 : size_t(n));
  return bytes;
}

FileState StateOf(const std::string& path) {
  FileState state;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.size = st.st_size;
  state.mtime = st.st_mtim;
  if (!S_ISREG(st.st_mode)) return state;
  state.head = ReadRange(path, 0, kCompared);
  if (st.st_size > kCompared) state.tail = ReadRange(path, st.st_size - kCompared, kCompared);
  return state;
}

bool operator==(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.head == b.head && a.tail == b.tail;
}

// A base in a directory of its own, removed with everything in it at the
// end. The base files get an old modification time, so that any write to
// them, however quick, shows.
struct BaseDir {
  std::string dir = MakeTempDir();
  std::vector<std::string> base_files;
  std::vector<FileState> before;

  ~BaseDir() {
    std::error_code ignored;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir, ignored);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string Base() const { return Path("BASE"); }

  void Save(const BaseImage& image) {
    ASSERT_TRUE(sonda::SaveBase(dir, "BASE", image));
    base_files = {Path("BASE.MST"), Path("BASE.XRF")};
  }
  // Call after the last change to the base files.
  void Freeze() {
    before.clear();
    for (const std::string& file : base_files) {
      const timespec old_times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
      utimensat(AT_FDCWD, file.c_str(), old_times, AT_SYMLINK_NOFOLLOW);
      before.push_back(StateOf(file));
    }
  }
  void ExpectBaseUntouched() const {
    ASSERT_EQ(before.size(), base_files.size()) << "Freeze() not called";
    for (size_t i = 0; i < base_files.size(); ++i) {
      EXPECT_TRUE(StateOf(base_files[i]) == before[i]) << base_files[i] << " changed";
    }
  }
};

std::string ErrorLine(int code, const char* place) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %s.\n", code, place);
  return line;
}

// The report's lines, each without its CR LF; the five header lines first.
std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(report.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

constexpr size_t kHeaderLines = 5;

std::string Line(int mfn, int fields, int length, const char* word, int slot, int block,
                 int offset) {
  char out[256];
  std::snprintf(out, sizeof out, "%8d%10d/%-10d          %s     %d-%d,%d.", mfn, fields, length,
                word, slot, block, offset);
  return out;
}

// `count` active records of a field or two each.
BasePlan Records(int count) {
  BasePlan spec;
  for (int i = 1; i <= count; ++i) {
    spec.records.push_back(MakeRecord({{10, std::string(size_t(i % 50 + 3), 'a')}, {20, "xy"}}));
  }
  return spec;
}

// The report sonda writes for the unharmed base.
std::string SoundReport(const BaseImage& image, const std::vector<std::string>& options = {}) {
  BaseDir sound;
  sound.Save(image);
  std::vector<std::string> args = {sound.Base(), sound.Path("r.txt"), "VER=0"};
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = RunSonda(args);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return ReadFile(sound.Path("r.txt"));
}

// The report's record lines must be the first `kept` record lines of the
// sound base's report.
void ExpectLinesUpToTheFault(const std::string& report, const std::string& sound, size_t kept) {
  std::vector<std::string> got = Lines(report);
  std::vector<std::string> want = Lines(sound);
  ASSERT_GE(want.size(), kHeaderLines + kept);
  ASSERT_EQ(got.size(), kHeaderLines + kept) << report;
  for (size_t i = kHeaderLines; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

// --- The report file --------------------------------------------------------

TEST(ReportFaultTest, ReportFileThatCannotBeWrittenOrCreated) {
  const BaseImage image = sonda::BuildBase(Records(40));
  struct Case {
    const char* name;
    std::function<std::string(const BaseDir&)> report;  // the report name to give
    int code;
    const char* place;
  };
  const Case cases[] = {
      {"the disk is full", [](const BaseDir&) { return std::string("/dev/full"); }, 101,
       "0006:0002"},
      {"a missing directory", [](const BaseDir& b) { return b.Path("missing/r.txt"); }, 3,
       "0006:0001"},
      {"a path through a plain file", [](const BaseDir& b) { return b.Path("BASE.MST/r.txt"); }, 3,
       "0006:0001"},
      {"a directory",
       [](const BaseDir& b) {
         mkdir(b.Path("out").c_str(), 0755);
         return b.Path("out");
       },
       5, "0006:0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseDir base;
    base.Save(image);
    const std::string report = c.report(base);
    if (report == "/dev/full" && !PathExists(report)) continue;  // not on every system
    base.Freeze();
    RunResult r = RunSonda({base.Base(), report, "VER=0"});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.output, ErrorLine(c.code, c.place));
    if (report != "/dev/full") {
      struct stat st;
      EXPECT_FALSE(stat(report.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "no report was made";
    }
    base.ExpectBaseUntouched();
  }
}

// A full disk during the run, not only at its end: the buffer fills up and
// is written long before the last MFN.
TEST(ReportFaultTest, DiskFullWhileTheReportGrows) {
  if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  BaseDir base;
  sonda::GeneratorOptions spec;
  spec.records = 20000;  // a report of more than a megabyte
  spec.field_bytes = 10;
  ASSERT_EQ(sonda::GenerateBase(spec, base.dir, "BASE"), "");
  base.base_files = {base.Path("BASE.MST"), base.Path("BASE.XRF")};
  base.Freeze();
  RunResult r = RunSonda({base.Base(), "/dev/full", "VER=1000"});
  EXPECT_EQ(r.exit_code, 101);
  // The write of the first full buffer fails, long before MFN 20000.
  const std::string error = ErrorLine(101, "0006:0002");
  ASSERT_GE(r.output.size(), error.size());
  EXPECT_EQ(r.output.substr(r.output.size() - error.size()), error);
  EXPECT_EQ(r.output.find("MFN: 20000."), std::string::npos) << r.output;
  base.ExpectBaseUntouched();
}

TEST(ReportFaultTest, ReadOnlyPlacesAreAccessDenied) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root, which may write anywhere; a directory as the report "
                    "covers access denied for root";
  }
  BaseDir base;
  base.Save(sonda::BuildBase(Records(5)));
  mkdir(base.Path("locked").c_str(), 0555);
  WriteFile(base.Path("readonly.txt"), "keep");
  chmod(base.Path("readonly.txt").c_str(), 0444);
  base.Freeze();
  for (const std::string& report : {base.Path("locked/r.txt"), base.Path("readonly.txt")}) {
    SCOPED_TRACE(report);
    RunResult r = RunSonda({base.Base(), report, "VER=0"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.output, ErrorLine(5, "0006:0001"));
  }
  EXPECT_FALSE(PathExists(base.Path("locked/r.txt")));
  EXPECT_EQ(ReadFile(base.Path("readonly.txt")), "keep");
  base.ExpectBaseUntouched();
}

// Whatever way the report name reaches the base's own file, nothing is
// created or emptied.
TEST(ReportFaultTest, ReportNamingABaseFileIsRefused) {
  const BaseImage image = sonda::BuildBase(Records(20));
  struct Case {
    const char* name;
    std::function<std::string(const BaseDir&)> report;
    const char* absent;  // a name that must not have been created
  };
  const Case cases[] = {
      {"the master file", [](const BaseDir& b) { return b.Path("BASE.MST"); }, nullptr},
      {"the master file in other letters", [](const BaseDir& b) { return b.Path("base.mst"); },
       "base.mst"},
      {"the cross-reference file in other letters",
       [](const BaseDir& b) { return b.Path("Base.Xrf"); }, "Base.Xrf"},
      {"the master file by another path",
       [](const BaseDir& b) {
         return b.dir + "/./../" + std::filesystem::path(b.dir).filename().string() + "/BASE.MST";
       },
       nullptr},
      {"a link to the master file",
       [](const BaseDir& b) {
         EXPECT_EQ(symlink(b.Path("BASE.MST").c_str(), b.Path("link.txt").c_str()), 0);
         return b.Path("link.txt");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseDir base;
    base.Save(image);
    const std::string report = c.report(base);
    base.Freeze();
    RunResult r = RunSonda({base.Base(), report, "VER=0"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.output, ErrorLine(5, "0006:0007"));
    if (c.absent) {
      EXPECT_FALSE(PathExists(base.Path(c.absent)));
    }
    base.ExpectBaseUntouched();
  }
}

// --- Hostile bases ------------------------------------------------------------

struct BaseFault {
  const char* name;
  std::function<void(BaseImage&)> harm;            // on the image before it is saved
  std::function<void(const BaseDir&)> harm_files;  // on the saved files
  int code;
  const char* place;
  bool opened;  // false: the fault came while opening, and the report is empty
  size_t kept;  // record lines in the report before the fault
};

// Each fault on a base of 200 records (two cross-reference blocks). The
// report is created before the base is opened, so it exists even when the
// open fails; the lines in it are those of the sound base, up to the fault.
TEST(BaseFaultTest, FaultsEndWithTheirErrorAndKeepTheLinesBeforeThem) {
  BasePlan spec = Records(200);
  // Record 6 begins at block 8, far behind record 5: cutting the master file
  // inside block 8 faults at MFN 6 and nowhere before.
  const BaseImage image = BuildBaseAt(spec, {{6, sonda::MasterPlace{8, 0}}});
  const std::string sound = SoundReport(image);
  auto file = [](const BaseDir& b, const char* name) { return b.Path(name); };

  const BaseFault cases[] = {
      {"the master file is a directory", nullptr,
       [&](const BaseDir& b) {
         unlink(file(b, "BASE.MST").c_str());
         mkdir(file(b, "BASE.MST").c_str(), 0755);
       },
       5, "0005:0001", false, 0},
      {"the cross-reference file is missing", nullptr,
       [&](const BaseDir& b) { unlink(file(b, "BASE.XRF").c_str()); }, 2, "0005:0002", false, 0},
      {"the cross-reference file is a link to /dev/zero, a device and no file", nullptr,
       [&](const BaseDir& b) {
         unlink(file(b, "BASE.XRF").c_str());
         EXPECT_EQ(symlink("/dev/zero", file(b, "BASE.XRF").c_str()), 0);
       },
       5, "0005:0002", false, 0},
      {"the cross-reference file is a pipe, refused before it is read", nullptr,
       [&](const BaseDir& b) {
         unlink(file(b, "BASE.XRF").c_str());
         mkfifo(file(b, "BASE.XRF").c_str(), 0644);
       },
       5, "0005:0002", false, 0},
      {"the cross-reference file is empty", [](BaseImage& i) { i.xrf.clear(); }, nullptr, 100,
       "0005:0005", false, 0},
      {"a cross-reference file of one byte", [](BaseImage& i) { i.xrf.resize(1); }, nullptr, 100,
       "0005:0005", false, 0},
      {"a master file of one byte", [](BaseImage& i) { i.mst.resize(1); }, nullptr, 100,
       "0005:0004", false, 0},
      {"a partial master block", [](BaseImage& i) { ResizeFile(i.mst, 7 * 512 + 100); }, nullptr,
       100, "0005:0004", true, 5},
      {"a partial cross-reference block", [](BaseImage& i) { ResizeFile(i.xrf, 512 + 100); },
       nullptr, 100, "0005:0005", true, 127},
      {"a field count that overflows",
       [&](BaseImage& i) { PatchInt16(i.mst, sonda::MasterOffset(i.places[2]) + 14, 5459); },
       nullptr, 215, "0005:0007", true, 2},
      {"a field count of -32768",
       [&](BaseImage& i) { PatchInt16(i.mst, sonda::MasterOffset(i.places[149]) + 14, -32768); },
       nullptr, 215, "0005:0007", true, 149},
  };
  for (const BaseFault& c : cases) {
    SCOPED_TRACE(c.name);
    BaseImage harmed = image;
    if (c.harm) c.harm(harmed);
    BaseDir base;
    base.Save(harmed);
    if (c.harm_files) c.harm_files(base);
    base.Freeze();
    RunResult r = RunSonda({base.Base(), base.Path("r.txt"), "VER=0"});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.output, ErrorLine(c.code, c.place));
    const std::string report = ReadFile(base.Path("r.txt"));
    if (!c.opened) {
      EXPECT_EQ(report, "");
    } else {
      ExpectLinesUpToTheFault(report, sound, c.kept);
    }
    base.ExpectBaseUntouched();
  }
}

// A control record that claims far more MFNs than the files hold, or a
// next MFN whose predecessor does not exist: the run ends at the first
// cross-reference block that is not there, or before it starts.
TEST(BaseFaultTest, NextMfnAtTheEndsOfItsRange) {
  const BaseImage image = sonda::BuildBase(Records(10));
  const std::string sound = SoundReport(image);
  struct Case {
    int32_t next_mfn;
    int code;
    const char* place;
  };
  const Case cases[] = {
      {INT_MAX, 100, "0005:0005"},  // MFN 128 needs a second cross-reference block
      {INT_MIN, 215, "0006:0005"},  // next_mfn - 1 overflows while the range is settled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_mfn);
    BaseImage harmed = image;
    sonda::ControlRecord control = harmed.control;
    control.next_mfn = c.next_mfn;
    SetControl(harmed, control);
    BaseDir base;
    base.Save(harmed);
    base.Freeze();
    RunResult r = RunSonda({base.Base(), base.Path("r.txt"), "VER=0"});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.output, ErrorLine(c.code, c.place));
    const std::string report = ReadFile(base.Path("r.txt"));
    base.ExpectBaseUntouched();
    if (c.next_mfn == INT_MIN) {
      EXPECT_EQ(report, "");
      continue;
    }
    std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), kHeaderLines + 127);
    EXPECT_EQ(lines[1], "Prox. MFN       :2147483647");
    std::vector<std::string> sound_lines = Lines(sound);
    for (size_t mfn = 1; mfn <= 127; ++mfn) {
      const std::string want = mfn <= 10 ? sound_lines[kHeaderLines + mfn - 1]
                                         : Line(int(mfn), 0, 0, " FORAB ", int(mfn), 0, 1);
      EXPECT_EQ(lines[kHeaderLines + mfn - 1], want);
    }
  }
}

// The last MFN there can be: its line is written, and the counter that
// would pass it is runtime error 215. The cross-reference file is made
// long enough (sparse) for the lookup to succeed.
TEST(BaseFaultTest, MfnCounterStopsAtTheLargestMfn) {
  BaseImage image = sonda::BuildBase(Records(3));
  sonda::ControlRecord control = image.control;
  control.next_mfn = INT_MAX;
  SetControl(image, control);
  BaseDir base;
  base.Save(image);
  const off_t xref_blocks = INT_MAX / 127 + 1;  // the block of MFN 2147483647
  ASSERT_EQ(truncate(base.Path("BASE.XRF").c_str(), xref_blocks * 512), 0);
  base.Freeze();
  RunResult r =
      RunSonda({base.Base(), base.Path("r.txt"), "VER=0", "INI=2147483646", "FIM=$7FFFFFFF"});
  EXPECT_EQ(r.exit_code, 215);
  EXPECT_EQ(r.output, ErrorLine(215, "0006:0006"));
  std::vector<std::string> lines = Lines(ReadFile(base.Path("r.txt")));
  ASSERT_EQ(lines.size(), kHeaderLines + 2);
  EXPECT_EQ(lines[5], Line(2147483646, 0, 0, " FORAB ", 6, 0, 1));
  EXPECT_EQ(lines[6], Line(2147483647, 0, 0, " FORAB ", 7, 0, 1));
  base.ExpectBaseUntouched();
}

// An empty master file is a base with no record yet: the control record's
// defaults, whatever the cross-reference file holds.
TEST(BaseFaultTest, EmptyMasterFileIsAnEmptyBase) {
  BaseImage image = sonda::BuildBase(Records(5));
  image.mst.clear();
  BaseDir base;
  base.Save(image);
  base.Freeze();
  RunResult r = RunSonda({base.Base(), base.Path("r.txt"), "VER=0"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "OK\n");
  std::vector<std::string> lines = Lines(ReadFile(base.Path("r.txt")));
  ASSERT_EQ(lines.size(), kHeaderLines);
  EXPECT_EQ(lines[0], "Prox. Bloco/off :1/65");
  EXPECT_EQ(lines[1], "Prox. MFN       :1");
  base.ExpectBaseUntouched();
}

// Damage that is no error: the report shows what the files hold.
TEST(BaseFaultTest, EntryAimedPastTheEndOfTheMasterFile) {
  BaseImage image = sonda::BuildBase(Records(5));
  const std::string sound = SoundReport(image);
  SetXrefEntry(image, 3, sonda::XrefEntryAt({100000, 12}));
  SetXrefEntry(image, 4, INT_MAX);
  BaseDir base;
  base.Save(image);
  base.Freeze();
  RunResult r = RunSonda({base.Base(), base.Path("r.txt"), "VER=0"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "OK\n");
  std::vector<std::string> lines = Lines(ReadFile(base.Path("r.txt")));
  std::vector<std::string> want = Lines(sound);
  want[kHeaderLines + 2] = Line(0, 0, 0, " ATIVO ", 3, 100000, 13);  // zeros past the end
  want[kHeaderLines + 3] = Line(0, 0, 0, " ATIVO ", 4, 1048575, 1024);
  EXPECT_EQ(lines, want);
  base.ExpectBaseUntouched();
}

// --- Ctrl-C -------------------------------------------------------------------

std::string ReadUpTo(int fd, size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    ssize_t n = read(fd, buffer,
                     sizeof buffer < limit - bytes.size() ? sizeof buffer : limit - bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

// The report is a pipe that the test reads: sonda cannot run ahead of it,
// so the interrupt always lands while MFNs remain, with no waiting on a
// clock.
TEST(InterruptTest, CtrlCStopsTheRunWithEveryLineSoFar) {
  BaseDir base;
  sonda::GeneratorOptions spec;
  spec.records = 60000;
  spec.field_bytes = 8;
  spec.deleted_percent = 5;
  ASSERT_EQ(sonda::GenerateBase(spec, base.dir, "BASE"), "");
  base.base_files = {base.Path("BASE.MST"), base.Path("BASE.XRF")};
  base.Freeze();
  RunResult sound = RunSonda({base.Base(), base.Path("sound.txt"), "VER=0"});
  ASSERT_EQ(sound.exit_code, 0);
  const std::string sound_report = ReadFile(base.Path("sound.txt"));

  const std::string fifo = base.Path("report.pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A reader first, so that sonda's open for writing finds one; and a
  // writer of the test's own until sonda has written, so that the reads
  // wait for it rather than finding the end of the pipe.
  int report = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(report, 0);
  int holder = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  fcntl(report, F_SETFL, fcntl(report, F_GETFL) & ~O_NONBLOCK);
  Child child = StartSonda({base.Base(), fifo, "VER=0"});
  ASSERT_GT(child.pid, 0);
  std::string got = ReadUpTo(report, 1 << 20);
  close(holder);
  ASSERT_EQ(got.size(), size_t(1) << 20);
  kill(child.pid, SIGINT);
  got += ReadUpTo(report, SIZE_MAX);
  close(report);
  const std::string output = ReadUpTo(child.output, 4096);
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(output, "^C\n");
  ASSERT_LT(got.size(), sound_report.size()) << "the run was not stopped";
  EXPECT_EQ(got, sound_report.substr(0, got.size()));
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n") << "a line was cut";
  base.ExpectBaseUntouched();
}

// --- Pipes whose reader goes away, and the file size limit
// ----------------------------------------------

BaseDir* GeneratedBase(int32_t records) {
  auto* base = new BaseDir;
  sonda::GeneratorOptions spec;
  spec.records = records;
  spec.field_bytes = 8;
  EXPECT_EQ(sonda::GenerateBase(spec, base->dir, "BASE"), "");
  base->base_files = {base->Path("BASE.MST"), base->Path("BASE.XRF")};
  base->Freeze();
  return base;
}

// The report's reader stops reading: the next write fails, and the run ends
// with its runtime error instead of vanishing.
TEST(OutputFaultTest, ReportReaderThatLeavesIsAWriteError) {
  std::unique_ptr<BaseDir> base(GeneratedBase(60000));
  RunResult sound = RunSonda({base->Base(), base->Path("sound.txt"), "VER=0"});
  ASSERT_EQ(sound.exit_code, 0);
  const std::string fifo = base->Path("report.pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int report = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int holder = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  fcntl(report, F_SETFL, fcntl(report, F_GETFL) & ~O_NONBLOCK);
  Child child = StartSonda({base->Base(), fifo, "VER=0"});
  ASSERT_GT(child.pid, 0);
  const std::string got = ReadUpTo(report, 100000);
  close(holder);
  close(report);
  const std::string output = ReadUpTo(child.output, 4096);
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 162);
  EXPECT_EQ(output, ErrorLine(162, "0006:0002"));
  EXPECT_EQ(got, ReadFile(base->Path("sound.txt")).substr(0, got.size()));
  base->ExpectBaseUntouched();
}

// Nobody reads the console (sonda ... | head -1): its text is dropped and
// the report is written whole.
TEST(OutputFaultTest, ConsoleReaderThatLeavesDoesNotStopTheRun) {
  std::unique_ptr<BaseDir> base(GeneratedBase(60000));
  RunResult sound = RunSonda({base->Base(), base->Path("sound.txt"), "VER=0"});
  ASSERT_EQ(sound.exit_code, 0);
  Child child = StartSonda({base->Base(), base->Path("r.txt")});  // a line per MFN
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(ReadUpTo(child.output, 8), "MFN: 1.\n");
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(base->Path("r.txt")), ReadFile(base->Path("sound.txt")));
  base->ExpectBaseUntouched();
}

// A report that reaches the file size limit is a write the disk cannot
// take: it holds every byte up to the limit, and nothing is said twice.
TEST(OutputFaultTest, FileSizeLimitIsADiskFullError) {
  std::unique_ptr<BaseDir> base(GeneratedBase(60000));
  RunResult sound = RunSonda({base->Base(), base->Path("sound.txt"), "VER=0"});
  ASSERT_EQ(sound.exit_code, 0);
  constexpr rlim_t kLimit = 300 * 1024;  // past the first flush of the report's buffer
  Child child =
      StartSonda({base->Base(), base->Path("r.txt"), "VER=0"}, {.file_size_limit = kLimit});
  ASSERT_GT(child.pid, 0);
  const std::string output = ReadUpTo(child.output, 4096);
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(output, ErrorLine(101, "0006:0002"));
  const std::string report = ReadFile(base->Path("r.txt"));
  EXPECT_EQ(report.size(), kLimit);
  EXPECT_EQ(report, ReadFile(base->Path("sound.txt")).substr(0, kLimit));
  base->ExpectBaseUntouched();
}

// Started with standard output closed (sonda ... >&-): the console text,
// a line per MFN here, goes nowhere, and none of it into the report.
TEST(OutputFaultTest, ClosedStandardOutputKeepsTheReportClean) {
  std::unique_ptr<BaseDir> base(GeneratedBase(20000));
  RunResult sound = RunSonda({base->Base(), base->Path("sound.txt"), "VER=0"});
  ASSERT_EQ(sound.exit_code, 0);
  Child child = StartSonda({base->Base(), base->Path("r.txt")}, {.close_output = true});
  ASSERT_GT(child.pid, 0);
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(base->Path("r.txt")), ReadFile(base->Path("sound.txt")));
  base->ExpectBaseUntouched();
}

}  // namespace
}  // namespace sonda_test
