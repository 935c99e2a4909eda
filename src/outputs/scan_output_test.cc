// The text summary of a base for people: each code's line with the MFNs
// its findings name in MFN order and in runs, or the stretches of blocks
// they lie in with their counts, all within 80 columns; nothing of a clean
// base when quiet; and the totals of a run, as text and as JSON.
#include "outputs/scan_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "outputs/finding_runs.h"
#include "outputs/shown_text.h"

namespace sonda {
namespace {

int Collect(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

std::string Output(const BaseAudit& audit, const OutputOptions& options) {
  std::string out;
  LineSink sink;
  sink.target = OutputTarget{Collect, &out};
  WriteBaseOutput(audit, "B", options, sink, nullptr);
  FlushSink(sink);
  return out;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A base read without damage to its files but for the findings given, in
// the order given.
struct Audited {
  BaseAudit audit;
  explicit Audited(const std::vector<Finding>& findings) {
    audit.base = "bases/B";
    OpenFindingStore(audit.findings);
    for (const Finding& f : findings) AddFinding(audit.findings, f);
    const int64_t* n = audit.findings.by_severity;
    audit.verdict = n[int(Severity::Damage)] > 0    ? Verdict::Damaged
                    : n[int(Severity::Warning)] > 0 ? Verdict::Warnings
                                                    : Verdict::Clean;
  }
  ~Audited() { ReleaseAudit(audit); }
};

// Findings of lost entries, each in a block of its own far from the others.
std::vector<Finding> LostEntries(const std::vector<int32_t>& mfns) {
  std::vector<Finding> findings;
  for (int32_t mfn : mfns) {
    findings.push_back(MakeFinding(FindingCode::XrefLostRecord, mfn, MasterPlace{3 * mfn, 10}, {}));
  }
  return findings;
}

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> mfns(size_t(last - first + 1));
  std::iota(mfns.begin(), mfns.end(), first);
  return mfns;
}

std::vector<int32_t> Shuffled(std::vector<int32_t> mfns) {
  std::shuffle(mfns.begin(), mfns.end(), std::mt19937(7));
  return mfns;
}

std::vector<int32_t> Joined(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The detail of the code's line, its continuation lines joined.
std::string DetailOf(const std::string& text, const char* code) {
  const std::vector<std::string> lines = LinesOf(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = lines[i].find(std::string(" ") + code + " ");
    if (at == std::string::npos) continue;
    std::string detail = lines[i].substr(49);
    for (size_t k = i + 1; k < lines.size() && lines[k].rfind(std::string(49, ' '), 0) == 0; ++k) {
      detail += " " + lines[k].substr(49);
    }
    return detail;
  }
  return "(no line)";
}

TEST(ScanTextTest, MfnsInOrderAndInRuns) {
  std::vector<int32_t> every_other;
  for (int32_t mfn = 2; mfn <= 400; mfn += 2) every_other.push_back(mfn);
  struct Case {
    const char* name;
    std::vector<int32_t> mfns;
    const char* detail;
  };
  const Case cases[] = {
      {"file order", {57, 40, 51, 45, 2}, "MFN 2, 40, 45, 51, 57"},
      {"one run", Shuffled(Range(700, 719)), "MFN 700-719"},
      {"runs and single MFNs", Shuffled(Joined({{3}, Range(700, 719), {1500}, Range(1801, 1805)})),
       "MFN 3, 700-719, 1500, 1801-1805"},
      {"an MFN twice", {9, 8, 9, 10}, "MFN 8-10"},
      {"more than two lines of the column hold", every_other,
       "MFN 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, ..."},
      // Far more runs than are kept, the lowest met last: still the lowest.
      {"the lowest last", Joined({Range(5000, 5001), every_other, {1}}),
       "MFN 1-2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, ..."},
      {"a run as long as the base", Shuffled(Range(1, 100000)), "MFN 1-100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Audited a(LostEntries(c.mfns));
    const std::string text = Output(a.audit, {});
    EXPECT_EQ(DetailOf(text, "xref-lost-record"), c.detail) << text;
  }
}

// The runs against a plain sort of the same MFNs: numbers on both sides of
// the windows' edges, met twice and in any order.
TEST(ScanTextTest, RunsAsASortGivesThem) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<int32_t> mfns;
    const int32_t around = int32_t(kRunWindow) * (1 + trial % 3);
    for (int k = 0; k < 300; ++k) {
      const int32_t spread = trial % 2 == 0 ? 40 : 4000;
      mfns.push_back(std::max<int32_t>(1, around - spread / 2 + int32_t(random() % spread)));
    }
    std::set<int32_t> sorted(mfns.begin(), mfns.end());
    std::vector<PlaceRun> expected;
    for (int32_t mfn : sorted) {
      if (!expected.empty() && expected.back().last == mfn - 1) {
        expected.back().last = mfn;
      } else {
        expected.push_back({mfn, mfn, 0});
      }
    }
    const size_t most = 1 + size_t(trial) % 30;
    Audited a(LostEntries(mfns));
    for (const int64_t sorted_findings : {kSortedFindings, int64_t(0)}) {  // sorted, swept
      std::vector<CodeRuns> runs;
      GatherRuns(a.audit.findings, most, runs, sorted_findings);
      const CodeRuns& code = runs[size_t(FindingCode::XrefLostRecord)];
      EXPECT_TRUE(code.by_mfn);
      ASSERT_EQ(code.runs.size(), std::min(most, expected.size()));
      int64_t findings = 0;
      for (size_t i = 0; i < code.runs.size(); ++i) {
        EXPECT_EQ(code.runs[i].first, expected[i].first);
        EXPECT_EQ(code.runs[i].last, expected[i].last);
        findings += code.runs[i].findings;
      }
      EXPECT_EQ(code.more, expected.size() > most);
      if (!code.more) {
        EXPECT_EQ(findings, int64_t(mfns.size()));
      }
    }
  }
}

// Findings of MFNs that lie together in the master file (a stretch of it
// zeroed, its records' leaders gone) say so before their MFNs.
TEST(ScanTextTest, MfnsOfAStretchOfTheMasterFile) {
  std::vector<Finding> stretch;
  for (int32_t i = 0; i < 166; ++i) {
    const int32_t mfn = 2 + (i * 37) % 166 * 3;  // MFNs in no order, 3 apart
    stretch.push_back(MakeFinding(FindingCode::LeaderMfnMismatch, mfn, MasterPlace{12 + i / 2, i},
                                  {{FindingValue::LeaderMfn, 0}}));
  }
  Audited together(stretch);
  EXPECT_EQ(DetailOf(Output(together.audit, {}), "leader-mfn-mismatch"),
            "in blocks 12-94 (166): MFN 2, 5, 8, 11, 14, 17, 20, 23, ...");
  stretch.push_back(MakeFinding(FindingCode::LeaderMfnMismatch, 9999, MasterPlace{400, 0},
                                {{FindingValue::LeaderMfn, 0}}));
  Audited two(stretch);
  EXPECT_EQ(DetailOf(Output(two.audit, {}), "leader-mfn-mismatch"),
            "in blocks 12-94 (166), 400 (1): MFN 2, 5, 8, 11, 14, 17, ...");
}

// Findings that name no MFN: one with its message and place; several as
// the stretches of the master file they lie in, each with its count.
TEST(ScanTextTest, FindingsWithoutMfnsAsStretches) {
  std::vector<Finding> stretch;
  for (int32_t block = 12; block <= 92; ++block) {
    for (int k = 0; k < (block % 2 == 0 ? 3 : 1); ++k) {
      stretch.push_back(MakeFinding(FindingCode::LayoutUnknown, 0, MasterPlace{block, k},
                                    {{FindingValue::Probed, 3}}));
    }
  }
  stretch.push_back(
      MakeFinding(FindingCode::LayoutUnknown, 0, MasterPlace{200, 0}, {{FindingValue::Probed, 3}}));
  std::reverse(stretch.begin(), stretch.end());
  Audited several(stretch);
  EXPECT_EQ(DetailOf(Output(several.audit, {}), "layout-unknown"), "in blocks 12-92 (163), 200");
  Audited one({MakeFinding(FindingCode::OldVersions, MessageForm::Many, 0, MasterPlace{1, 64},
                           {{FindingValue::Copies, 12}})});
  EXPECT_EQ(DetailOf(Output(one.audit, {}), "old-versions"),
            "the master file holds 12 superseded copies of records; the first is here (block "
            "1, offset 64)");
}

TEST(ScanTextTest, LinesWithin80Columns) {
  std::vector<Finding> findings = LostEntries(Range(1000000, 1000400));
  for (int32_t mfn = 2000000; mfn < 2000100; mfn += 3) {
    findings.push_back(MakeFinding(FindingCode::FieldOutsideRecord, mfn, MasterPlace{9, 9},
                                   {{FindingValue::Field, 1},
                                    {FindingValue::Tag, 10},
                                    {FindingValue::FieldEnd, 124},
                                    {FindingValue::RecordBytes, 74}}));
  }
  findings.push_back(MakeFinding(FindingCode::OldVersions, MessageForm::Many, 0,
                                 MasterPlace{123456, 500}, {{FindingValue::Copies, 123456789}}));
  Audited a(findings);
  a.audit.layout_unknown = true;
  a.audit.layout.leader = LeaderKind::F24;
  a.audit.layout.order = ByteOrder::Big;
  for (const std::string& line : LinesOf(Output(a.audit, {}))) {
    EXPECT_LE(line.size(), kTextColumns) << line;
  }
}

TEST(ScanTextTest, QuietLeavesCleanBasesOut) {
  Audited clean({MakeFinding(FindingCode::RecoverableDeleted, 4, MasterPlace{1, 64}, {})});
  Audited warned({MakeFinding(FindingCode::RecordLocked, 5, MasterPlace{1, 64},
                              {{FindingValue::RecordLength, -54}})});
  OutputOptions quiet;
  quiet.quiet = true;
  EXPECT_EQ(Output(clean.audit, quiet), "");
  EXPECT_NE(Output(clean.audit, {}), "");
  EXPECT_EQ(Output(warned.audit, quiet), Output(warned.audit, {}));
  OutputOptions json = quiet;
  json.json = true;  // the JSON stays whole: it may become a baseline
  EXPECT_NE(Output(clean.audit, json), "");
}

TEST(ScanTextTest, TotalsOfARun) {
  RunTotals totals;
  const int64_t none[3] = {}, damaged[3] = {0, 2, 40}, warned[3] = {7, 1, 0}, gone[3] = {0, 1, 0};
  for (int i = 0; i < 250; ++i) CountBase(totals, BaseVerdict::Clean, none);
  CountBase(totals, BaseVerdict::Damaged, damaged);
  CountBase(totals, BaseVerdict::Warnings, warned);
  CountBase(totals, BaseVerdict::Unreadable, none);
  CountBase(totals, BaseVerdict::Vanished, gone);
  struct Case {
    bool json;
    const char* lines;
  };
  const Case cases[] = {
      {false,
       "totals    254 bases: 250 clean, 1 with warnings, 1 damaged, 1 unreadable, 1\n"
       "          vanished; findings: 40 damage, 4 warning, 7 info\n"},
      {true, R"({"type":"totals","bases":254,"verdicts":{"clean":250,"warnings":1,"damaged":1,)"
             R"("unreadable":1,"vanished":1},"findings":{"damage":40,"warning":4,"info":7}})"
             "\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    LineSink sink;
    sink.target = OutputTarget{Collect, &out};
    OutputOptions options;
    options.json = c.json;
    WriteTotals(totals, options, sink);
    FlushSink(sink);
    EXPECT_EQ(out, c.lines);
  }
}

}  // namespace
}  // namespace sonda
