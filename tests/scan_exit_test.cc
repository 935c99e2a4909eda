// sonda-scan's exit statuses: 0 clean, 1 warnings only, 2 damage, 3 a base
// that cannot be read, 4 usage, the highest of several bases, 130 on
// Ctrl-C after the lines already complete, and 141 when standard output's
// reader went away. The base is never written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "run_scan.h"
#include "scan_fixtures.h"

namespace sonda_test {
namespace {

// One directory holding a base of each kind.
struct Bases {
  std::string dir = MakeTempDir();
  std::string clean, warned, damaged, missing, not_a_base;
  Bases() {
    clean = WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(20)));
    warned = WriteScanBase(dir, "WARNED", LockedImage());
    sonda::BaseImage image = sonda::BuildBase(ScanRecords(20));
    SetXrefEntry(image, 3, 100);
    damaged = WriteScanBase(dir, "DAMAGED", image);
    missing = dir + "/MISSING";
    not_a_base = dir + "/SHORT";
    WriteFile(not_a_base + ".MST", "abc");
    WriteFile(not_a_base + ".XRF", std::string(512, '\0'));
  }
};

TEST(ScanExitTest, StatusOfEachBaseAndTheHighestOfSeveral) {
  const Bases b;
  struct Case {
    std::vector<std::string> bases;
    int status;
  };
  const Case cases[] = {
      {{b.clean}, 0},
      {{b.warned}, 1},
      {{b.damaged}, 2},
      {{b.missing}, 3},
      {{b.not_a_base}, 3},
      {{b.clean, b.warned}, 1},
      {{b.warned, b.damaged, b.clean}, 2},
      {{b.damaged, b.missing}, 3},
      {{b.missing, b.clean}, 3},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = c.bases;
      if (json) args.insert(args.begin(), "--json");
      SCOPED_TRACE(testing::PrintToString(args));
      const ScanRun run = RunScan(args);
      EXPECT_EQ(run.exit_code, c.status) << run.err;
      EXPECT_EQ(run.err.empty(), c.status != 3) << run.err;
      if (c.status == 3) {
        EXPECT_EQ(run.err.rfind("sonda-scan: ", 0), 0u) << run.err;
      }
    }
  }
}

// Status 4 for a command line that cannot be used; the hint to --help only
// where the command line itself cannot be read.
TEST(ScanExitTest, UsageHelpAndVersion) {
  const Bases b;
  struct Case {
    std::vector<std::string> args;
    bool usage;
  };
  const Case cases[] = {
      {{}, true},
      {{"--json"}, true},
      {{"--bogus", b.clean}, true},
      {{"-j", "x", b.clean}, true},
      {{"--explain", "nope"}, true},
      {{"--baseline", b.dir + "/none.jsonl", b.clean}, false},
      {{"--html", b.clean + ".MST", b.clean}, false},
      {{"--html", b.dir, b.clean}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ScanRun run = RunScan(c.args);
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("sonda-scan: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("Try 'sonda-scan --help'") != std::string::npos, c.usage) << run.err;
  }
  // Nor after a base that cannot be read.
  EXPECT_EQ(RunScan({b.missing}).err.find("Try"), std::string::npos);
  const ScanRun help = RunScan({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: sonda-scan", 0), 0u);
  const ScanRun version = RunScan({"--version", b.clean});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("sonda-scan ", 0), 0u);
}

TEST(ScanExitTest, TheBaseIsOnlyRead) {
  const Bases b;
  struct stat before[2], after[2];
  const std::string files[2] = {b.damaged + ".MST", b.damaged + ".XRF"};
  const std::string bytes[2] = {ReadFile(files[0]), ReadFile(files[1])};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(stat(files[i].c_str(), &before[i]), 0);
  EXPECT_EQ(RunScan({"--json", "--records", b.damaged}).exit_code, 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(stat(files[i].c_str(), &after[i]), 0);
    EXPECT_EQ(ReadFile(files[i]), bytes[i]);
    EXPECT_EQ(after[i].st_mtim.tv_sec, before[i].st_mtim.tv_sec);
    EXPECT_EQ(after[i].st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
  }
}

TEST(ScanExitTest, OutputThatCannotBeWrittenIsNoSuccess) {
  const Bases b;
  ScanChild child = StartScan({"--json", "--records", b.clean}, "/dev/full");
  const ScanRun run = FinishScan(child);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << run.err;
}

// A reader that goes away after the first lines (sonda-scan ... | head):
// the program ends quietly, with the status of a program SIGPIPE ended.
TEST(ScanExitTest, ReaderThatGoesAwayEndsItQuietly) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "BIG", sonda::BuildBase(ScanRecords(20000)));
  // Far more than a pipe holds: a write fails once the reader has gone.
  ScanChild child = StartScan({"--json", "--records", base, base});
  char head[100];
  ASSERT_GT(read(child.out, head, sizeof head), 0);
  close(child.out);
  child.out = -1;
  const ScanRun run = FinishScan(child);
  EXPECT_EQ(run.exit_code, 141);
  EXPECT_EQ(run.err, "");
}

// Output of thousands of record lines to a pipe nobody reads yet: the
// program is held in its first writes when Ctrl-C comes, and what then
// comes out is whole lines, then exit status 130.
TEST(ScanExitTest, CtrlCAfterTheLinesAlreadyComplete) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "BIG", sonda::BuildBase(ScanRecords(20000)));
  ScanChild child = StartScan({"--json", "--records", base});
  usleep(300 * 1000);
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  const ScanRun run = FinishScan(child);
  EXPECT_EQ(run.exit_code, 130) << run.err;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_LT(lines.size(), 20002u) << "stopped before the summary";
  for (const std::string& line : lines) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
  }
  // Whole lines, but not the whole of the base: no baseline.
  WriteFile(dir + "/stopped.jsonl", run.out);
  const ScanRun compared = RunScan({"--baseline", dir + "/stopped.jsonl", base});
  EXPECT_EQ(compared.exit_code, 4);
  EXPECT_NE(compared.err.find("the run that wrote it stopped"), std::string::npos) << compared.err;
}

}  // namespace
}  // namespace sonda_test
