// The whole audit on bases written by the project's own writer: every report
// byte, the settled range, progress on the console, and the way out when the
// base cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report_oracle.h"
#include "run_sonda.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

using sonda::BaseImage;
using sonda::BasePlan;
using sonda::WriterStatus;

std::string Header(const sonda::ControlRecord& c) { return ReportHeader(c); }

std::string Line(int mfn, int fields, int length, const char* word, int slot, int block,
                 int offset) {
  return ReportLine(mfn, fields, length, word, slot, block, offset);
}

// A base of `count` records with every status, flag bits and records of
// several sizes, some longer than a block.
BasePlan MixedBase(int count, sonda::LeaderCrossing crossing = sonda::LeaderCrossing::Never) {
  // Everything is computed from the MFN, so the same arguments always give the same plan.
  BasePlan spec;
  spec.crossing = crossing;
  const WriterStatus statuses[] = {WriterStatus::Active, WriterStatus::Active,
                                   WriterStatus::Inactive, WriterStatus::Deleted,
                                   WriterStatus::Unused, WriterStatus::Active};
  for (int mfn = 1; mfn <= count; ++mfn) {
    std::vector<sonda::WriterField> fields;
    int field_count = mfn % 7 + 1;
    for (int f = 0; f < field_count; ++f) {
      // Sizes stay below 120, or below 900 when the MFN divides by 11: MFN 11 has five fields of
      // 407, 508, 609, 710 and 811 bytes. A size can be 0, as for the first field of MFN 120 (4440
      // % 120).
      int size = (mfn * 37 + f * 101) % (mfn % 11 == 0 ? 900 : 120);
      fields.push_back({int16_t(10 * (f + 1)), std::string(size_t(size), char('A' + f))});
    }
    // MFN 1 takes index 1 and is active, 2 inactive, 3 deleted, 4 unused, 5 and 6 active, and then
    // the cycle repeats.
    sonda::WriterRecord r = sonda::MakeRecord(fields, statuses[mfn % 6]);
    // Flags repeat every 5 MFNs and statuses every 6, so 30 records in a row hold each pairing of
    // the two.
    r.xref_flags = uint16_t(mfn % 5 == 0 ? sonda::kXrefNewFlag
                                         : (mfn % 5 == 1 ? sonda::kXrefChangedFlag : 0));
    spec.records.push_back(r);
  }
  return spec;
}

// The plan stays beside the image because ExpectedReport needs both.
struct Fixture {
  std::string dir;
  BasePlan spec;
  BaseImage image;
};

Fixture Write(const BasePlan& spec) {
  Fixture f{MakeTempDir(), spec, sonda::BuildBase(spec)};
  EXPECT_TRUE(sonda::SaveBase(f.dir, "BASE", f.image));
  return f;
}

TEST(ReportTest, EveryStatusAndLayout) {
  for (sonda::LeaderCrossing crossing :
       {sonda::LeaderCrossing::Never, sonda::LeaderCrossing::LastFourBytes,
        sonda::LeaderCrossing::Anywhere}) {
    Fixture f = Write(MixedBase(400, crossing));
    RunResult r = RunSonda({f.dir + "/BASE", f.dir + "/report.txt", "VER=0"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "OK\n");
    EXPECT_EQ(ReadFile(f.dir + "/report.txt"), ExpectedReport(f.spec, f.image)) << int(crossing);
    // Both base files must come through the run byte for byte as they were written.
    EXPECT_EQ(ReadFile(f.dir + "/BASE.MST"), f.image.mst);
    EXPECT_EQ(ReadFile(f.dir + "/BASE.XRF"), f.image.xrf);
  }
}

// Lines of the report after its five header lines.
std::vector<std::string> RecordLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find("\r\n", start);
    // Text after the last "\r\n" counts as a line, while a report that ends in "\r\n" gives no
    // empty one.
    if (end == std::string::npos) end = report.size();
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  // The blank line and the line of one space in the header count among the five. A report with
  // fewer lines is returned whole.
  if (lines.size() >= 5) lines.erase(lines.begin(), lines.begin() + 5);
  return lines;
}

TEST(ReportTest, RangeIsSettledAgainstNextMfn) {
  BasePlan spec = MixedBase(100);  // next_mfn 101
  spec.extra_xref_blocks = 0;
  Fixture f = Write(spec);
  struct Case { std::vector<std::string> options; int first; int count; };
  // An upper end of 101, next_mfn itself, is accepted, but 102 falls back to 100. FIM=0 also means
  // up to the last record, so 90 gives 11 lines, while a negative end or one below the start gives
  // none. Option names work in either case, "$10" is hexadecimal 16, and values that are not
  // numbers leave the defaults.
  const std::vector<Case> cases = {
      {{}, 1, 100},
      {{"FIM=101"}, 1, 101},
      {{"FIM=102"}, 1, 100},
      {{"FIM=-3"}, 0, 0},
      {{"INI=-7", "FIM=5"}, 1, 5},
      {{"ini=90", "fim=0"}, 90, 11},
      {{"INI=50", "FIM=40"}, 0, 0},
      {{"INI=$10", "FIM=$11"}, 16, 2},
      {{"INI=abc", "FIM=xyz", "VER=q"}, 1, 100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {f.dir + "/BASE", f.dir + "/r.txt", "VER=0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = RunSonda(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::string> lines = RecordLines(ReadFile(f.dir + "/r.txt"));
    ASSERT_EQ(int(lines.size()), c.count) << c.options.size();
    if (c.count > 0) {
      // ReportLine prints the MFN right-aligned in eight columns, so the first eight characters
      // hold just that number.
      EXPECT_EQ(std::stoi(lines[0].substr(0, 8)), c.first);
    }
    if (c.count == 101) {
      // RecordLines cut off the line ends, so "\r\n" is put back for the comparison.
      std::string last = Line(101, 0, 0, " FORAB ", 101, 0, 1);
      EXPECT_EQ(lines[100] + "\r\n", last);  // next_mfn itself, looked up like any other
    }
  }
}

TEST(ReportTest, ProgressMessagesOnTheConsole) {
  Fixture f = Write(MixedBase(250));
  struct Case { const char* option; std::string output; };
  // A message comes at each multiple of VER: with 250 records, 125 gives two. Zero and negative
  // values silence them.
  const Case cases[] = {
      {"VER=100", "MFN: 100.\nMFN: 200.\nOK\n"},
      {"VER=0", "OK\n"},
      {"VER=-5", "OK\n"},
      {"VER=125", "MFN: 125.\nMFN: 250.\nOK\n"},
  };
  for (const Case& c : cases) {
    RunResult r = RunSonda({f.dir + "/BASE", f.dir + "/r.txt", c.option});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, c.output) << c.option;
  }
  // Without VER each record is announced, as with a step of 1.
  RunResult r = RunSonda({f.dir + "/BASE", f.dir + "/r.txt", "FIM=3"});
  EXPECT_EQ(r.output, "MFN: 1.\nMFN: 2.\nMFN: 3.\nOK\n");
}

TEST(ReportTest, EmptyBaseGivesHeaderAlone) {
  BasePlan spec;
  Fixture f = Write(spec);
  RunResult r = RunSonda({f.dir + "/BASE", f.dir + "/r.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFile(f.dir + "/r.txt"), Header(f.image.control));
}

TEST(ReportTest, BaseThatCannotBeOpenedLeavesAnEmptyReport) {
  std::string dir = MakeTempDir();
  struct Case { std::string base; int code; };
  // A missing base in an existing directory ends with code 2, a missing directory with code 3.
  const Case cases[] = {
      {dir + "/NOBASE", 2},
      {dir + "/missing/BASE", 3},
  };
  for (const Case& c : cases) {
    RunResult r = RunSonda({c.base, dir + "/r.txt"});
    EXPECT_EQ(r.exit_code, c.code) << c.base;
    char expected[64];
    std::snprintf(expected, sizeof expected, "Runtime error %03d at ", c.code);
    // rfind from position 0 can match only at the start, so this checks the prefix "Runtime error
    // 002 at " and leaves the rest of the message open.
    EXPECT_EQ(r.output.rfind(expected, 0), 0u) << r.output;
    EXPECT_EQ(r.output.back(), '\n');
    ASSERT_TRUE(PathExists(dir + "/r.txt"));
    EXPECT_EQ(ReadFile(dir + "/r.txt"), "");
  }
}

TEST(ReportTest, ReportNamingTheBaseIsRefusedAndTheBaseIsUntouched) {
  Fixture f = Write(MixedBase(20));
  // The match with the base's own names ignores case, so the lower-case and mixed spellings must
  // be refused as well.
  const std::string names[] = {"BASE.MST", "BASE.XRF", "base.mst", "Base.Xrf"};
  for (const std::string& name : names) {
    RunResult r = RunSonda({f.dir + "/BASE", f.dir + "/" + name});
    EXPECT_EQ(r.exit_code, 5) << name;
    EXPECT_EQ(r.output.rfind("Runtime error 005 at ", 0), 0u) << r.output;
    EXPECT_EQ(ReadFile(f.dir + "/BASE.MST"), f.image.mst);
    EXPECT_EQ(ReadFile(f.dir + "/BASE.XRF"), f.image.xrf);
  }
  // Refusal has to come before the report is created, or the lower-case name would now exist
  // beside BASE.MST.
  EXPECT_FALSE(PathExists(f.dir + "/base.mst"));
}

}  // namespace
}  // namespace sonda_test
