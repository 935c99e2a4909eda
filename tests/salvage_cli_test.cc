// sonda-salvage run as a user runs it: the command lines it refuses, the
// names it refuses before anything is written, --dry-run, --force, the
// extensions' letter case, a stop signal mid-write, the text and the JSON
// Lines, and the real samples, which salvage to kept everywhere but where
// their scan names something. Every copy is scanned by the built
// sonda-scan, and the source is held against its bytes before the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/runtime_errors.h"
#include "run_salvage.h"
#include "support/base_damage.h"
#include "support/skip_reasons.h"
#include "support/test_dirs.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A missing or unreadable file gives the same empty string as an empty one, so a caller that cares
// about the difference has to check existence separately.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces what the file held. The stream is a temporary, destroyed at the end of the statement,
// so the bytes are written out before a program started next reads them. A failed write is not
// reported.
void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Names are taken relative to `dir`, with subdirectories in them, so an added, removed or
    // renamed entry makes two snapshots of the same directory differ.
    const std::string name = fs::relative(entry.path(), dir).string();
    // Directories and symbolic links are entered with empty contents: only their presence is
    // compared. is_regular_file follows a link, hence the second test, which keeps a link's target
    // from being read as the link's bytes.
    files[name] = entry.is_regular_file() && !entry.is_symlink() ? Contents(entry.path()) : "";
  }
  return files;
}

// 40 active records of two fields, MFN 3 inactive, MFN 4 deleted, MFN 5
// unused.
sonda::BasePlan SmallPlan(int count = 40) {
  // The record at index i is MFN i + 1, so records[2] to records[4] below are MFN 3 to 5, and
  // `count` must be at least 5 for these indexes to exist. MFN 8, for example, is i = 7: tag 10
  // with thirty times 'h', and tag 22 with "field 7".
  sonda::BasePlan plan;
  for (int i = 0; i < count; ++i) {
    plan.records.push_back(
        sonda::MakeRecord({{10, std::string(30, char('a' + i % 26))},
                           {int16_t(20 + i % 5), "field " + std::to_string(i)}}));
  }
  plan.records[2].status = sonda::WriterStatus::Inactive;
  plan.records[3].status = sonda::WriterStatus::Deleted;
  plan.records[4].status = sonda::WriterStatus::Unused;
  return plan;
}

// The plan's base with MFN 8's entry lost and MFN 12's first field run
// past its record: one MFN recovered, one partial.
sonda::BaseImage DamagedImage() {
  // The expected counts of the tests below follow from this image: of 40 MFNs, 4 is deleted, 5
  // unused, 8 recovered and 12 partial, which leaves 36 kept. A change here or in SmallPlan
  // changes those numbers, the MFN ranges in the text and the exit status 2.
  sonda::BaseImage image = sonda::BuildBase(SmallPlan());
  SetXrefEntry(image, 8, 0);
  ChangeLeader(image, 12, {.first_field_length = 4000});
  return image;
}

// Returns the path without an extension, the form in which the command lines name a base. The
// extensions are used exactly as given, so a test can mix their letter case.
std::string WriteBase(const std::string& dir, const std::string& name,
                      const sonda::BaseImage& image, const std::string& mst_ext = "MST",
                      const std::string& xrf_ext = "XRF") {
  Save(dir + "/" + name + "." + mst_ext, image.mst);
  Save(dir + "/" + name + "." + xrf_ext, image.xrf);
  return dir + "/" + name;
}

// The built sonda-scan finds the base clean.
void ExpectScansClean(const std::string& stem) {
  // Status 0 is the whole check; the scan's own text is shown only when it fails, to tell what was
  // found.
  const ScanRun scan = RunScan({stem});
  EXPECT_EQ(scan.exit_code, 0) << stem << "\n" << scan.out << scan.err;
}

TEST(SalvageUsageTest, CommandLinesThatCannotBeUsed) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The case "--shift=" names no base at all and still gets the message about the value, so a bad
  // option is reported before the names are counted. The case ending in "--layout" shows that
  // options are read after the names too.
  const Case cases[] = {
      {{}, "no BASE and NEWBASE named"},
      {{"a"}, "no NEWBASE named after a"},
      {{"a", "b", "c"}, "one BASE and one NEWBASE, not 3 names"},
      {{"--frobnicate", "a", "b"}, "unknown option '--frobnicate'"},
      {{"--layout", "X99", "a", "b"}, "--layout takes P18, A20, F22 or F24, not 'X99'"},
      {{"--layout=A20", "--layout", "F24", "a", "b"}, "--layout given twice"},
      {{"--byte-order", "middle", "a", "b"}, "--byte-order takes little or big, not 'middle'"},
      {{"--shift", "9", "a", "b"}, "--shift takes a whole number from 0 to 6, not '9'"},
      {{"--shift="}, "--shift needs a value"},
      {{"a", "b", "--layout"}, "--layout needs a value"},
      {{"", "b"}, "an empty name"},
  };
  for (const Case& c : cases) {
    const ScanRun run = RunSalvage(c.args);
    EXPECT_EQ(run.exit_code, 4) << c.message;
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a command line with several mistakes must report
    // just one, followed by the hint.
    EXPECT_EQ(run.err, std::string("sonda-salvage: ") + c.message +
                           "\nTry 'sonda-salvage --help' for more information.\n");
  }
}

TEST(SalvageUsageTest, HelpAndVersion) {
  const ScanRun help = RunSalvage({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 looks only at the start of the text, so this is a test for a prefix.
  EXPECT_EQ(help.out.rfind("usage: sonda-salvage [options] BASE NEWBASE\n", 0), 0u);
  for (const char* option : {"--layout", "--byte-order", "--shift", "--json", "--records",
                             "--dry-run", "--force", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // The lone name "x" would be refused for want of a NEWBASE; --version is answered before the
  // names are judged.
  const ScanRun version = RunSalvage({"x", "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("sonda-salvage ", 0), 0u);
}

// Names refused with status 4 before anything is written: the directory
// holds afterwards what it held before, byte for byte.
TEST(SalvageRefusalTest, NamesRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    // Makes what the case needs in `dir` (which holds the base SRC) and
    // returns the arguments.
    std::function<std::vector<std::string>(const std::string&)> setup;
    const char* message;  // a part of the message
  };
  // Where a case passes --force, it shows that the refusal does not come from the mere existence
  // of the file: --force lifts that one only, not the refusals for the source's own files, for
  // another letter case or for a directory.
  const Case cases[] = {
      {"the source itself",
       [](const std::string& d) {
         return std::vector<std::string>{d + "/SRC", d + "/SRC"};
       },
       "would be the source's file"},
      {"the source in another letter case",
       [](const std::string& d) {
         return std::vector<std::string>{d + "/SRC", d + "/src"};
       },
       "would be the source's file"},
      {"the source by another path",
       [](const std::string& d) {
         // The directory has to exist for "sub/.." to resolve; the path then leads back to SRC
         // under a name that differs as text.
         fs::create_directory(d + "/sub");
         return std::vector<std::string>{d + "/SRC", d + "/sub/../SRC"};
       },
       "would be the source's file"},
      {"a link to the source's master file",
       [](const std::string& d) {
         fs::create_symlink(d + "/SRC.MST", d + "/NEW.MST");
         return std::vector<std::string>{"--force", d + "/SRC", d + "/NEW"};
       },
       "would be the source's file"},
      {"a hard link to the source's cross-reference file",
       [](const std::string& d) {
         // A hard link has a name and a directory entry of its own, so neither comparing names nor
         // following symbolic links would show that it is the source's file.
         fs::create_hard_link(d + "/SRC.XRF", d + "/NEW.XRF");
         return std::vector<std::string>{"--force", d + "/SRC", d + "/NEW"};
       },
       "would be the source's file"},
      {"a copy's file that exists",
       [](const std::string& d) {
         Save(d + "/NEW.XRF", "old");
         return std::vector<std::string>{d + "/SRC", d + "/NEW"};
       },
       "exists: --force replaces it once the copy is complete"},
      {"a copy's file in another letter case",
       [](const std::string& d) {
         // The copy would be written as NEW.MST beside new.mst, two files whose names differ only
         // in letter case; --force does not permit that.
         Save(d + "/new.mst", "old");
         return std::vector<std::string>{"--force", d + "/SRC", d + "/NEW"};
       },
       "exists, in another letter case"},
      {"a copy's file that is a directory",
       [](const std::string& d) {
         fs::create_directory(d + "/NEW.MST");
         return std::vector<std::string>{"--force", d + "/SRC", d + "/NEW"};
       },
       "exists and is not a plain file"},
      {"NEWBASE with an extension",
       [](const std::string& d) {
         return std::vector<std::string>{d + "/SRC", d + "/NEW.mst"};
       },
       "name NEWBASE without its extension"},
      {"NEWBASE a directory",
       [](const std::string& d) {
         return std::vector<std::string>{d + "/SRC", d + "/"};
       },
       "names a directory"},
      {"a directory that is not there",
       [](const std::string& d) {
         return std::vector<std::string>{d + "/SRC", d + "/none/NEW"};
       },
       "cannot write the copy in"},
      {"BASE a directory",
       [](const std::string& d) {
         return std::vector<std::string>{d, d + "/NEW"};
       },
       "is a directory: name one base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that links and files made by one setup cannot cause the
    // refusal of the next.
    const std::string dir = NewTestDir("sonda-salvage-refused");
    WriteBase(dir, "SRC", DamagedImage());
    const std::vector<std::string> args = c.setup(dir);
    // The snapshot comes after the setup, which creates files itself, and before the run, so that
    // any difference is the program's doing.
    const auto before = Tree(dir);
    const ScanRun run = RunSalvage(args);
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both maps, with the bytes of the
    // files, on a failure.
    EXPECT_TRUE(Tree(dir) == before);
  }
}

TEST(SalvageRefusalTest, DirectoryThatCannotBeWritten) {
  // Root may write in a directory whatever its permission bits say, so the refusal could not be
  // brought about.
  if (geteuid() == 0) GTEST_SKIP() << kRootWritesReadOnlyFiles;
  const std::string dir = NewTestDir("sonda-salvage-refused");
  const std::string base = WriteBase(dir, "SRC", DamagedImage());
  fs::create_directory(dir + "/locked");
  // Read and execute without write: the directory can be entered and listed, but no file can be
  // created in it.
  fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  const ScanRun run = RunSalvage({base, dir + "/locked/NEW"});
  // Write permission comes back before the checks, so that anything a failing run left inside can
  // be removed with the test directory.
  fs::permissions(dir + "/locked", fs::perms::owner_all);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_NE(run.err.find("cannot write the copy in " + dir + "/locked"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(dir + "/locked"));
}

// A record longer than a 16-bit layout holds, and a master file larger
// than a shift addresses: refused, and nothing is left of the copy.
TEST(SalvageRefusalTest, LayoutThatCannotHoldTheBase) {
  const std::string dir = NewTestDir("sonda-salvage-layout");
  sonda::BasePlan plan = SmallPlan(5);
  plan.layout = {sonda::LeaderKind::F24, sonda::ByteOrder::Little, 3};
  // Index 1 is MFN 2, the one in the expected message. Its 40000 bytes in one field exceed the
  // 32767 of the A20 layout, while the F24 layout of the source holds them.
  plan.records[1].fields.push_back({30, std::string(40000, 'x')});
  const std::string base = WriteBase(dir, "SRC", sonda::BuildBase(plan));
  const auto before = Tree(dir);
  // Only the leader kind is asked for; the shift stays that of the source, which is why the
  // message says A20-s3.
  const ScanRun run = RunSalvage({"--layout", "A20", base, dir + "/NEW"});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_NE(run.err.find("the copy's layout A20-s3 cannot hold the base: refused at MFN 2: a "
                         "record longer than 32767 bytes in the A20 layout"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(Tree(dir) == before);
  // The same base and the same NEWBASE with a large-record layout: that this succeeds shows the
  // refusal was due to the layout alone and left no file in the way, as --force is not given.
  const ScanRun wide = RunSalvage({"--layout", "F22", base, dir + "/NEW"});
  EXPECT_EQ(wide.exit_code, 0) << wide.err;
  ExpectScansClean(dir + "/NEW");
}

TEST(SalvageRunTest, DryRunDecidesEverythingAndWritesNothing) {
  const std::string dir = NewTestDir("sonda-salvage-dry");
  const std::string base = WriteBase(dir, "SRC", DamagedImage());
  const auto before = Tree(dir);
  // The dry run has to come first: after the real run NEW exists, and without --force the name
  // would be refused.
  const ScanRun dry = RunSalvage({"--dry-run", base, dir + "/NEW"});
  EXPECT_EQ(dry.exit_code, 2) << dry.err;
  EXPECT_TRUE(Tree(dir) == before);
  EXPECT_NE(dry.out.find("(dry run: nothing written)"), std::string::npos) << dry.out;
  const ScanRun real = RunSalvage({base, dir + "/NEW"});
  EXPECT_EQ(real.exit_code, 2);
  // The same decisions, word for word, but for the words of the dry run.
  std::string said = dry.out;
  for (const char* words : {" (dry run: nothing written)", "(dry run, nothing written) "}) {
    // Each phrase takes one neighbouring space with it, so the rest joins up as in the real run.
    // If a phrase is missing, find returns npos and erase throws, which fails the test.
    said.erase(said.find(words), std::string(words).size());
  }
  EXPECT_EQ(said, real.out);
}

// With --force the old files stay until both new ones are complete; the
// copy then replaces them.
TEST(SalvageRunTest, ForceReplacesTheOldFilesOnceTheCopyIsComplete) {
  const std::string dir = NewTestDir("sonda-salvage-force");
  const std::string base = WriteBase(dir, "SRC", DamagedImage());
  Save(dir + "/NEW.MST", "old master");
  Save(dir + "/NEW.XRF", "old cross-reference");
  const ScanRun run = RunSalvage({"--force", base, dir + "/NEW"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(Contents(dir + "/NEW.MST"), "old master");
  ExpectScansClean(dir + "/NEW");
  std::vector<std::string> names;
  // The order of a directory iterator is unspecified, hence the sort. The exact list then shows
  // that no temporary or backup file stays beside the two bases.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.MST", "NEW.XRF", "SRC.MST", "SRC.XRF"}));
}

TEST(SalvageRunTest, ExtensionsInTheLetterCaseOfTheSource) {
  struct Case {
    const char* mst;
    const char* xrf;
    std::vector<std::string> options;
  };
  // The second case has the two extensions in different letter case, so each must follow its own
  // source file. The third also changes leader kind, byte order and shift, so the rule must hold
  // for a converted copy as well.
  const Case cases[] = {
      {"mst", "xrf", {}},
      {"MST", "xrf", {}},
      {"Mst", "xRf", {"--layout", "F24", "--byte-order", "big", "--shift", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mst) + " " + c.xrf);
    const std::string dir = NewTestDir("sonda-salvage-case");
    const std::string base = WriteBase(dir, "src", sonda::BuildBase(SmallPlan()), c.mst, c.xrf);
    std::vector<std::string> args = c.options;
    args.push_back(base);
    args.push_back(dir + "/copy");
    const ScanRun run = RunSalvage(args);
    // The base is undamaged, so the status is 0 and not the 2 that the damaged image gives, even
    // where the layout is converted.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir + "/copy." + c.mst));
    EXPECT_TRUE(fs::exists(dir + "/copy." + c.xrf));
    ExpectScansClean(dir + "/copy");
  }
}

// The pid's open file in `dir` that has no name yet and holds bytes: the
// copy being written.
bool WritingCopyIn(pid_t pid, const std::string& dir) {
  // Linux lists each open descriptor here as a link to its file, and for a file without a name the
  // link text ends in "(deleted)". This finds the copy although a listing of `dir` would not show
  // it.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  // With the error code, a process that has already gone gives an empty loop and the answer false,
  // where the plain constructor would throw.
  for (const auto& entry : fs::directory_iterator(fds, error)) {
    char target[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string name(target, size_t(n));
    struct stat st {};
    if (name.rfind(dir + "/", 0) == 0 && name.find("(deleted)") != std::string::npos &&
        stat(entry.path().c_str(), &st) == 0 && st.st_size > 0) {
      return true;
    }
  }
  return false;
}

// A stop signal while the copy is being written: nothing of it is left
// (no file of the copy's, no hidden file), and with --force the old files
// are as they were.
TEST(SalvageStopTest, SignalMidWriteLeavesNothingBehind) {
  struct Case {
    std::vector<int> signals;
    int exit_code;
    bool force;
  };
  // The statuses are 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and
  // gives 143. A second SIGINT must not change the status or the clean-up.
  const Case cases[] = {
      {{SIGINT}, 130, false},
      {{SIGTERM}, 143, true},
      {{SIGINT, SIGINT}, 128 + SIGINT, true},
  };
  // The source has a directory of its own and is generated once for all cases. The snapshots of
  // the copy's directory then do not read the large base, and WritingCopyIn cannot take a file of
  // the source for the copy.
  const std::string source_dir = NewTestDir("sonda-salvage-stop-source");
  sonda::GeneratorOptions options;
  // The size gives the polling below time to see the copy in progress; with a small base the
  // program could finish between two looks.
  options.records = 400000;
  options.field_bytes = 200;
  // GenerateBase returns an empty string on success. No case can run without the base, so a
  // failure ends the test here.
  ASSERT_EQ(sonda::GenerateBase(options, source_dir, "BIG"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signals.size() == 2 ? "twice" : strsignal(c.signals[0]));
    const std::string dir = NewTestDir("sonda-salvage-stop");
    if (c.force) {
      Save(dir + "/NEW.MST", "old master");
      Save(dir + "/NEW.XRF", "old cross-reference");
    }
    const auto before = Tree(dir);
    std::vector<std::string> args = {source_dir + "/BIG", dir + "/NEW"};
    if (c.force) args.insert(args.begin(), "--force");
    ScanChild child = StartSalvage(args);
    bool caught = false;
    // Polls every 100 microseconds, up to 200000 times, which is at least 20 seconds of sleep
    // before it gives up.
    for (int wait = 0; wait < 200000 && !caught; ++wait) {
      caught = WritingCopyIn(child.pid, dir);
      if (!caught) usleep(100);
      int status = 0;
      // A child that ended before it was caught is collected here. The ASSERT after the loop then
      // leaves the test before FinishScan could wait a second time for a pid that is gone.
      if (!caught && waitpid(child.pid, &status, WNOHANG) == child.pid) break;
    }
    ASSERT_TRUE(caught) << "the copy was never seen being written";
    // Two SIGINTs sent one right after the other may merge while the first is pending, so the
    // expected result has to be the same whether one or both arrive.
    for (int signal_number : c.signals) kill(child.pid, signal_number);
    const ScanRun run = FinishScan(child);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    // Without --force the snapshot is empty, so nothing at all may remain; with it the two old
    // files must still hold their old bytes.
    EXPECT_TRUE(Tree(dir) == before);
  }
}

// A copy that cannot be written whole (its master file past the file size
// limit): status 3, the reason said, nothing of it left, and with --force
// the old files as they were.
TEST(SalvageStopTest, ACopyThatCannotBeWrittenLeavesNothingBehind) {
  const std::string dir = NewTestDir("sonda-salvage-fault");
  const std::string base = WriteBase(dir, "SRC", sonda::BuildBase(SmallPlan(2000)));
  Save(dir + "/NEW.MST", "old master");
  Save(dir + "/NEW.XRF", "old cross-reference");
  const auto before = Tree(dir);
  // The limit of 65536 bytes is passed during the master file: the field data of 2000 records
  // alone is about 78900 bytes, 30 for each first field and 7 to 10 for each second, with the
  // leaders still to add.
  ScanChild child = StartSalvage({"--force", base, dir + "/NEW"}, 64 * 1024);
  const ScanRun run = FinishScan(child);
  EXPECT_EQ(run.exit_code, 3);
  // The reason is taken from FailureWords and not spelled out here, so the test follows a change
  // of its wording. The message names the final NEW.MST, the name the user knows.
  EXPECT_EQ(run.err, "sonda-salvage: cannot write " + dir +
                         "/NEW.MST: " + sonda::FailureWords(101, 0) + "\n");
  EXPECT_TRUE(Tree(dir) == before);
}

TEST(SalvageOutputTest, TextNamesEveryOutcomeAndWhatWasLost) {
  const std::string dir = NewTestDir("sonda-salvage-text");
  const std::string base = WriteBase(dir, "SRC", DamagedImage());
  const ScanRun run = RunSalvage({base, dir + "/NEW"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  // Matches whole lines, with their indent and column spacing, so a change in the layout of the
  // report fails here too.
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("  source    standard 18-byte leaders, little-endian, shift 0, next MFN 41"))
      << run.out;
  // The ranges hold 3 + 2 + 3 + 28 = 36 MFNs. MFN 3 is among them: an inactive record counts as
  // kept, while the deleted 4 and the unused 5 are counted apart.
  EXPECT_TRUE(has("  kept               36  MFN 1-3, 6-7, 9-11, 13-40")) << run.out;
  EXPECT_TRUE(has("  recovered           1  MFN 8")) << run.out;
  EXPECT_TRUE(has("  partial             1  MFN 12")) << run.out;
  EXPECT_TRUE(has("  lost                0")) << run.out;
  EXPECT_TRUE(has("    entry-zero                    1  MFN 8")) << run.out;
  // The sentence goes on in the next line of the report; this is the part that fits the width
  // checked below.
  EXPECT_TRUE(has("    MFN 12 partial: field 1 (tag 10) lies outside the record or the file and"))
      << run.out;
  EXPECT_EQ(lines.back(),
            dir +
                "/NEW: 40 MFNs: 36 kept, 1 recovered, 1 partial, 1 deleted, 1 unused, 0 lost; "
                "re-index the copy before use");
  for (const std::string& line : lines) {
    // Lines with the test directory's path are exempt, since its length depends on the machine.
    if (line.find(dir) == std::string::npos) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

TEST(SalvageOutputTest, JsonLinesForScripts) {
  const std::string dir = NewTestDir("sonda-salvage-json");
  sonda::BaseImage image = DamagedImage();
  const std::string base = WriteBase(dir, "SRC", image);
  for (const bool records : {false, true}) {
    SCOPED_TRACE(records ? "--records" : "");
    // The second round writes the same NEWBASE without --force, so the copy of the first must go.
    // In the first round there is nothing to remove, which fs::remove accepts without an error.
    fs::remove(dir + "/NEW.MST");
    fs::remove(dir + "/NEW.XRF");
    std::vector<std::string> args = {"--json", base, dir + "/NEW"};
    if (records) args.insert(args.begin(), "--records");
    const ScanRun run = RunSalvage(args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    std::vector<json> objects;
    // parse throws on text that is not JSON, so a stray line of plain text on standard output
    // fails the test.
    for (const std::string& line : Lines(run.out)) objects.push_back(json::parse(line));
    ASSERT_GE(objects.size(), 3u);
    const json& head = objects.front();
    EXPECT_EQ(head["type"], "salvage");
    EXPECT_EQ(head["source"], base);
    EXPECT_EQ(head["copy"], dir + "/NEW");
    EXPECT_EQ(head["source_layout"],
              json::parse(R"({"leader":"P18","byte_order":"little","shift":0})"));
    // No layout option is given, so the copy takes over the layout of the source.
    EXPECT_EQ(head["copy_layout"], head["source_layout"]);
    EXPECT_EQ(head["mfns"], 40);
    std::map<int, json> mfns;
    for (const json& o : objects) {
      if (o["type"] != "mfn") continue;
      for (const char* key : {"mfn", "outcome", "status", "repairs", "source_block",
                              "source_offset", "copy_block", "copy_offset", "reason"}) {
        EXPECT_TRUE(o.contains(key)) << key << " in " << o.dump();
      }
      mfns[o["mfn"].get<int>()] = o;
    }
    // Without --records only the MFNs that did not come through unchanged are listed, here 8 and
    // 12; the deleted and the unused one are not among them. With --records each of the 40 has an
    // object.
    EXPECT_EQ(mfns.size(), records ? 40u : 2u);
    EXPECT_EQ(mfns[8]["outcome"], "recovered");
    EXPECT_EQ(mfns[8]["repairs"], json::parse(R"(["entry-zero"])"));
    // `places` counts from 0, so MFN 8 is at index 7. Its cross-reference entry was zeroed, so the
    // program must have found this position in the master file itself.
    EXPECT_EQ(mfns[8]["source_block"], image.places[7].block);
    EXPECT_EQ(mfns[8]["source_offset"], image.places[7].offset);
    EXPECT_TRUE(mfns[8]["copy_block"].is_number_integer());
    EXPECT_EQ(mfns[12]["outcome"], "partial");
    EXPECT_EQ(mfns[12]["dropped_tags"], json::parse("[10]"));
    if (records) {
      EXPECT_EQ(mfns[3]["status"], "inactive");
      EXPECT_EQ(mfns[4]["outcome"], "deleted");
      // A deleted record has no place in the copy; the key is still present, with null, so scripts
      // find the same keys for each MFN.
      EXPECT_TRUE(mfns[4]["copy_block"].is_null());
      EXPECT_EQ(mfns[5]["outcome"], "unused");
      EXPECT_EQ(mfns[1]["reason"], "");
    }
    const json& summary = objects.back();
    EXPECT_EQ(summary["type"], "summary");
    // The seven counts add up to the 40 MFNs of the head object. The line break inside the raw
    // string is plain white space to the JSON parser.
    EXPECT_EQ(summary["counts"], json::parse(R"({"kept":36,"recovered":1,"rebuilt":0,"partial":1,
        "lost":0,"deleted":1,"unused":1})"));
    EXPECT_EQ(summary["written"], true);
    EXPECT_EQ(summary["status"], 2);
    ExpectScansClean(dir + "/NEW");
  }
}

// Each sample salvages to a copy that scans clean, every MFN kept as it was
// but those its own scan names.
TEST(SalvageSamplesTest, KeptEverywhereButWhatTheScanNames) {
  const std::string bases = std::string(SONDA_SHARED_DIR) + "/bases";
  if (!fs::exists(bases)) GTEST_SKIP() << kNoSampleBases << "\nnot found: " << bases;
  int samples = 0;
  for (const auto& folder : fs::directory_iterator(bases)) {
    if (!folder.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      std::string name = file.path().filename();
      // The shortest name that can match has one letter before ".mst", five characters in all; the
      // test also keeps the substr below from starting before the name.
      if (name.size() < 5) continue;
      std::string ext = name.substr(name.size() - 4);
      for (char& ch : ext) ch = char(tolower(ch));
      if (ext != ".mst") continue;
      const std::string base = folder.path().string() + "/" + name.substr(0, name.size() - 4);
      SCOPED_TRACE(base);
      ++samples;
      const ScanRun scan = RunScan({"--json", base});
      std::set<int64_t> named;
      for (const std::string& line : Lines(scan.out)) {
        const json o = json::parse(line);
        // A finding whose "mfn" is not a number belongs to no single record and so cannot excuse a
        // change to one.
        if (o["type"] == "finding" && o["mfn"].is_number_integer())
          named.insert(o["mfn"].get<int64_t>());
      }
      const std::string dir = NewTestDir("sonda-salvage-sample");
      const ScanRun run = RunSalvage({"--json", base, dir + "/COPY"});
      // A sample that scans clean must salvage with status 0. Otherwise 2 is allowed, for a copy
      // with changed records, but not 3 or 4, with which the program reports that it made no copy.
      EXPECT_LE(run.exit_code, scan.exit_code == 0 ? 0 : 2) << run.err;
      for (const std::string& line : Lines(run.out)) {
        const json o = json::parse(line);
        // Without --records the objects are those of MFNs that were not simply kept. Deleted ones
        // are passed over, and each of the others must have been named by the scan of the source.
        if (o["type"] != "mfn" || o["outcome"] == "deleted") continue;
        EXPECT_TRUE(named.count(o["mfn"].get<int64_t>())) << o.dump();
      }
      ExpectScansClean(dir + "/COPY");
    }
  }
  // A folder that exists but holds no master file would otherwise pass without checking anything.
  EXPECT_GT(samples, 0);
}

}  // namespace
}  // namespace sonda_test
