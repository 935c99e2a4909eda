// sonda-scan --baseline: a base against its own earlier --json --records
// output, before and after records were deleted, changed and damaged; a
// directory against its baseline, with bases gone and new, scanned from
// anywhere; a baseline rolled forward; and baselines that cannot be used,
// the cut ones above all, refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "run_scan.h"
#include "scan_fixtures.h"

namespace sonda_test {
namespace {

using nlohmann::json;

constexpr int kRecords = 30;

using FindingSet = std::multiset<std::pair<std::string, int>>;

// (code, mfn) of every finding line.
FindingSet Findings(const std::string& out) {
  FindingSet found;
  for (const std::string& line : Lines(out)) {
    const json o = json::parse(line);
    if (o["type"] == "finding") found.insert({o["code"], o["mfn"].is_null() ? 0 : int(o["mfn"])});
  }
  return found;
}

// base -> (verdict, codes) from the summary lines.
std::map<std::string, std::pair<std::string, std::set<std::string>>> Summaries(
    const std::string& out) {
  std::map<std::string, std::pair<std::string, std::set<std::string>>> summaries;
  for (const std::string& line : Lines(out)) {
    const json o = json::parse(line);
    if (o["type"] != "summary") continue;
    std::set<std::string> codes;
    for (const auto& item : o["findings"].items()) codes.insert(item.key());
    summaries[o["base"]] = {o["verdict"], codes};
  }
  return summaries;
}

std::string Baseline(const std::string& dir, const std::vector<std::string>& bases,
                     const std::string& cwd = "") {
  std::vector<std::string> args = {"--json", "--records"};
  args.insert(args.end(), bases.begin(), bases.end());
  const ScanRun run = RunScan(args, cwd);
  EXPECT_LE(run.exit_code, 3) << run.err;
  const std::string file = dir + "/baseline.jsonl";
  WriteFile(file, run.out);
  return file;
}

// The base again, after MFN 3 was deleted (its record left), MFN 4 made
// inactive, MFN 5's record grew by two bytes, MFN 6's entry was lost and
// MFN 31 was added.
sonda::BaseImage Changed() {
  sonda::BasePlan spec = ScanRecords(kRecords + 1);
  spec.records[2].status = sonda::WriterStatus::Deleted;
  spec.records[2].keep_deleted_record = true;
  spec.records[3].status = sonda::WriterStatus::Inactive;
  spec.records[4].fields[0].data += "zz";
  sonda::BaseImage image = sonda::BuildBase(spec);
  SetXrefEntry(image, 6, 0);
  return image;
}

TEST(ScanBaselineTest, WhatChangedSinceTheBaseline) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "T", sonda::BuildBase(ScanRecords(kRecords)));
  const std::string baseline = Baseline(dir, {base});
  const ScanRun same = RunScan({"--json", "--baseline", baseline, base});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(Findings(same.out).empty());

  WriteScanBase(dir, "T", Changed());
  const ScanRun run = RunScan({"--json", "--baseline", baseline, base});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  const FindingSet expected = {{"vanished", 3},       {"recoverable-deleted", 3},
                               {"status-changed", 4}, {"length-changed", 5},
                               {"vanished", 6},       {"xref-lost-record", 6},
                               {"status-changed", kRecords + 1}};
  EXPECT_EQ(Findings(run.out), expected);
  for (const std::string& line : Lines(run.out)) {
    const json o = json::parse(line);
    if (o["type"] == "finding" && o["code"] == "vanished" && o["mfn"] == 3) {
      EXPECT_EQ(o["message"], "was active, now deleted");
    }
    if (o["type"] == "finding" && o["code"] == "length-changed") {
      EXPECT_EQ(o["message"], "the record length was 54, now 56");
    }
  }
  // Records gone from the end of the base are missing now.
  WriteScanBase(dir, "T", sonda::BuildBase(ScanRecords(kRecords - 2)));
  const ScanRun shorter = RunScan({"--json", "--baseline", baseline, base});
  EXPECT_EQ(shorter.exit_code, 1) << shorter.err;
  EXPECT_EQ(Findings(shorter.out), (FindingSet{{"vanished", kRecords - 1}, {"vanished", kRecords}}));
}

// A directory against its baseline: each base against its own part; a
// base gone since is a warning with its own section (verdict vanished),
// in text and JSON; a base new since is scanned as usual with an info;
// neither ends the run.
TEST(ScanBaselineTest, BasesGoneAndNewInADirectory) {
  const std::string dir = MakeTempDir();
  const std::string bases = dir + "/bases";
  ASSERT_EQ(mkdir(bases.c_str(), 0755), 0);
  WriteScanBase(bases, "A", sonda::BuildBase(ScanRecords(kRecords)));
  WriteScanBase(bases, "B", sonda::BuildBase(ScanRecords(kRecords + 5)));
  const std::string baseline = Baseline(dir, {bases});
  sonda::BaseImage changed = sonda::BuildBase(ScanRecords(kRecords));
  SetXrefEntry(changed, 2, sonda::DeletedEntry(0));
  WriteScanBase(bases, "A", changed);
  ASSERT_EQ(unlink((bases + "/B.MST").c_str()), 0);
  ASSERT_EQ(unlink((bases + "/B.XRF").c_str()), 0);
  WriteScanBase(bases, "C", sonda::BuildBase(ScanRecords(3)));
  const ScanRun run = RunScan({"--json", "--baseline", baseline, bases});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Findings(run.out), (FindingSet{{"vanished", 2},
                                           {"recoverable-deleted", 2},
                                           {"base-new", 0},
                                           {"base-vanished", 0}}));
  const auto summaries = Summaries(run.out);
  using Summary = std::pair<std::string, std::set<std::string>>;
  EXPECT_EQ(summaries.at(bases + "/A"), (Summary{"warnings", {"vanished", "recoverable-deleted"}}));
  EXPECT_EQ(summaries.at(bases + "/B"), (Summary{"vanished", {"base-vanished"}}));
  EXPECT_EQ(summaries.at(bases + "/C"), (Summary{"clean", {"base-new"}}));
  const json totals = json::parse(Lines(run.out).back());
  EXPECT_EQ(totals["verdicts"]["vanished"], 1);
  EXPECT_EQ(totals["bases"], 3);

  const ScanRun text = RunScan({"--baseline", baseline, bases});
  EXPECT_EQ(text.exit_code, 1);
  const std::string gone = bases + "/B\n  baseline  35 active, 0 inactive, 0 deleted, 0 unused";
  EXPECT_NE(text.out.find(gone), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("base-vanished                    1  the baseline holds this base,"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  verdict   vanished\n"), std::string::npos);
  EXPECT_NE(text.out.find("totals    3 bases: 1 clean, 1 with warnings, 1 vanished;"),
            std::string::npos)
      << text.out;
  // Quiet, the bases that are not clean and the totals are all there is.
  const ScanRun quiet = RunScan({"-q", "--baseline", baseline, bases});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.out.find(bases + "/C\n"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find(bases + "/A\n"), std::string::npos);
  EXPECT_NE(quiet.out.find(gone), std::string::npos);
}

// Matched by the path below the operand: a scan started from another
// directory, with the directory named another way, finds the same parts.
TEST(ScanBaselineTest, ScannedFromAnotherDirectory) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(mkdir((dir + "/bases").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/bases/sub").c_str(), 0755), 0);
  WriteScanBase(dir + "/bases", "A", sonda::BuildBase(ScanRecords(kRecords)));
  WriteScanBase(dir + "/bases/sub", "A", sonda::BuildBase(ScanRecords(kRecords + 2)));
  const std::string baseline = Baseline(dir, {"bases"}, dir);
  struct Case {
    std::vector<std::string> operands;
    std::string cwd;
  };
  const Case cases[] = {
      {{dir + "/bases"}, ""},
      {{"./bases/"}, dir},
      {{"."}, dir + "/bases"},
      {{".."}, dir + "/bases/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operands[0] + " in " + c.cwd);
    std::vector<std::string> args = {"--json", "--baseline", baseline};
    args.insert(args.end(), c.operands.begin(), c.operands.end());
    const ScanRun run = RunScan(args, c.cwd);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Findings(run.out), FindingSet{});
  }
}

// One base against a baseline of one base of another name is most likely
// a mistake: refused, naming both, unless told; a layout that changed is
// a finding.
TEST(ScanBaselineTest, AnotherBaseOrAnotherLayout) {
  const std::string dir = MakeTempDir();
  const std::string cds = WriteScanBase(dir, "CDS", sonda::BuildBase(ScanRecords(kRecords)));
  const std::string copy = WriteScanBase(dir, "COPY", sonda::BuildBase(ScanRecords(kRecords)));
  const std::string baseline = Baseline(dir, {cds});
  const ScanRun other = RunScan({"--baseline", baseline, copy});
  EXPECT_EQ(other.exit_code, 4);
  EXPECT_EQ(other.out, "");
  EXPECT_NE(other.err.find("holds the base \"" + cds + "\", not " + copy), std::string::npos)
      << other.err;
  EXPECT_EQ(other.err.find("Try"), std::string::npos) << "not a usage error";
  const ScanRun renamed = RunScan({"--json", "--baseline", baseline, "--baseline-renamed", copy});
  EXPECT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_EQ(Findings(renamed.out), FindingSet{});
  // The same base by another path, or by one of its files, is no other base.
  for (const std::string& named : {cds + ".MST", dir + "/./CDS"}) {
    EXPECT_EQ(RunScan({"--baseline", baseline, named}).exit_code, 0) << named;
  }
  sonda::BasePlan aligned = ScanRecords(kRecords);
  aligned.layout.leader = sonda::LeaderKind::A20;
  aligned.layout.order = sonda::ByteOrder::Big;
  WriteScanBase(dir, "CDS", sonda::BuildBase(aligned));
  const ScanRun run = RunScan({"--json", "--baseline", baseline, cds});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  for (const std::string& line : Lines(run.out)) {
    const json o = json::parse(line);
    if (o["type"] == "finding" && o["code"] == "layout-changed") {
      EXPECT_EQ(o["severity"], "warning");
      EXPECT_EQ(o["message"], "the baseline gives 18-byte leaders, little-endian, shift 0");
    }
  }
  EXPECT_EQ(Findings(run.out).count({"layout-changed", 0}), 1u);
}

// --json --records --baseline OLD > NEW rolls the baseline forward: NEW
// holds the base as it is now, and the bases gone and new are taken in.
TEST(ScanBaselineTest, RollingForward) {
  const std::string dir = MakeTempDir();
  const std::string bases = dir + "/bases";
  ASSERT_EQ(mkdir(bases.c_str(), 0755), 0);
  WriteScanBase(bases, "A", sonda::BuildBase(ScanRecords(kRecords)));
  WriteScanBase(bases, "B", sonda::BuildBase(ScanRecords(kRecords)));
  const std::string old_file = Baseline(dir, {bases});
  WriteScanBase(bases, "A", Changed());
  ASSERT_EQ(unlink((bases + "/B.MST").c_str()), 0);
  ASSERT_EQ(unlink((bases + "/B.XRF").c_str()), 0);
  WriteScanBase(bases, "C", sonda::BuildBase(ScanRecords(3)));
  const ScanRun rolled = RunScan({"--json", "--records", "--baseline", old_file, bases});
  EXPECT_EQ(rolled.exit_code, 2) << rolled.err;
  EXPECT_EQ(Summaries(rolled.out).at(bases + "/B").first, "vanished");
  EXPECT_EQ(Summaries(rolled.out).at(bases + "/C").second, std::set<std::string>{"base-new"});
  const std::string new_file = dir + "/new.jsonl";
  WriteFile(new_file, rolled.out);
  const ScanRun next = RunScan({"--json", "--baseline", new_file, bases});
  EXPECT_EQ(next.exit_code, 2) << next.err;
  // Only what A holds of itself now; B and C are taken in.
  EXPECT_EQ(Findings(next.out), (FindingSet{{"recoverable-deleted", 3}, {"xref-lost-record", 6}}));
  EXPECT_EQ(Summaries(next.out).count(bases + "/B"), 0u);
  // The scan's line, A's base, findings and summary, C's base and summary,
  // the totals.
  EXPECT_EQ(Lines(next.out).size(), 1u + 4 + 2 + 1) << next.out;
}

// The lines of `text` from `first` to `last` (from 0).
std::string LinesOf(const std::vector<std::string>& lines, size_t first, size_t last) {
  std::string text;
  for (size_t i = first; i <= last && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

std::string Without(const std::vector<std::string>& lines, size_t index) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != index) text += lines[i] + "\n";
  }
  return text;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& type, int nth = 0) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (json::parse(lines[i])["type"] == type && nth-- == 0) return i;
  }
  return lines.size();
}

// The output as sonda-scan wrote it before its first line and totals: no
// scan or totals line, no base on the record and finding lines.
std::string WithoutFormat(const std::string& out) {
  std::string text;
  for (const std::string& line : Lines(out)) {
    json o = json::parse(line);
    if (o["type"] == "scan" || o["type"] == "totals") continue;
    if (o["type"] == "record" || o["type"] == "finding") o.erase("base");
    text += o.dump() + "\n";
  }
  return text;
}

TEST(ScanBaselineTest, BaselinesThatCannotBeUsed) {
  const std::string dir = MakeTempDir();
  const std::string bases = dir + "/bases";
  ASSERT_EQ(mkdir(bases.c_str(), 0755), 0);
  WriteScanBase(bases, "A", MixedImage());
  const std::string base = WriteScanBase(bases, "B", sonda::BuildBase(ScanRecords(kRecords)));
  const std::string summary_only = RunScan({"--json", base}).out;
  const std::vector<std::string> one = Lines(RunScan({"--json", "--records", base}).out);
  const std::vector<std::string> all = Lines(RunScan({"--json", "--records", bases}).out);
  const size_t b_base = IndexOf(all, "base", 1);
  const size_t a_finding = IndexOf(all, "finding");
  const size_t a_summary = IndexOf(all, "summary");
  struct Case {
    const char* name;
    std::string content;
    const char* says;
  };
  const Case cases[] = {
      {"not_json", "hello\n", "not a JSON object"},
      {"text_output", RunScan({base}).out, "not a JSON object"},
      {"without_records", summary_only, "--records"},
      {"records_out_of_order", one[0] + "\n" + one[1] + "\n" + one[3] + "\n" + one[2] + "\n",
       "rising MFN order"},
      {"record_before_base", one[0] + "\n" + one[2] + "\n", "before any base"},
      {"empty", "", "no base"},
      // Cut short: the run was stopped, or the file copied in part.
      {"cut_in_a_line", LinesOf(all, 0, 20) + all[21].substr(0, 20), "not a JSON object"},
      {"cut_among_records", LinesOf(all, 0, 20), "ends without its summary"},
      {"cut_after_a_summary", LinesOf(all, 0, a_summary), "1 of the 2 bases"},
      {"cut_before_the_totals", LinesOf(all, 0, all.size() - 2), "totals line"},
      {"a_record_line_lost", Without(all, b_base + 3), "disagree with its summary's counts"},
      {"a_finding_line_lost", Without(all, a_finding), "disagree with its summary's findings"},
      {"old_form_cut_among_records", WithoutFormat(LinesOf(all, 0, 20)), "without its summary"},
      {"lines_after_the_totals", LinesOf(all, 0, all.size()) + all.back() + "\n",
       "after the totals"},
      {"two_outputs_joined", LinesOf(one, 0, one.size()) + LinesOf(one, 0, one.size()),
       "a second first line"},
      {"a_newer_format", R"({"type":"scan","format":2,"program":"sonda-scan","bases":0})" "\n",
       "format 2"},
      {"a_line_of_another_base",
       LinesOf(all, 0, b_base + 1) + all[2] + "\n" + LinesOf(all, b_base + 2, all.size()),
       "among the lines of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".jsonl";
    WriteFile(file, c.content);
    const ScanRun run = RunScan({"--baseline", file, bases});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Try"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// What reads as a whole baseline: the output of every earlier form, and
// one whose bases could not all be read (their summaries have no counts).
TEST(ScanBaselineTest, BaselinesThatAreWhole) {
  const std::string dir = MakeTempDir();
  const std::string bases = dir + "/bases";
  ASSERT_EQ(mkdir(bases.c_str(), 0755), 0);
  WriteScanBase(bases, "A", MixedImage());
  WriteScanBase(bases, "caf\xe9", sonda::BuildBase(ScanRecords(kRecords)));
  WriteScanBase(bases, "LONE", sonda::BuildBase(ScanRecords(4)));
  const std::string lone_xrf = ReadFile(bases + "/LONE.XRF");
  ASSERT_EQ(unlink((bases + "/LONE.XRF").c_str()), 0);
  const ScanRun now = RunScan({"--json", "--records", bases});
  ASSERT_EQ(now.exit_code, 3) << now.err;
  // The form before base_bytes wrote a byte that is not UTF-8 as the
  // character of its number.
  std::string old_form;
  for (const std::string& line : Lines(WithoutFormat(now.out))) {
    json o = json::parse(line);
    if (o.contains("base_bytes")) {
      o.erase("base_bytes");
      o["base"] = bases + "/caf\xc3\xa9";
    }
    old_form += o.dump() + "\n";
  }
  const std::pair<const char*, std::string> cases[] = {{"now", now.out}, {"older", old_form}};
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    const std::string file = dir + "/" + name + ".jsonl";
    WriteFile(file, content);
    const ScanRun run = RunScan({"--json", "--baseline", file, bases});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(Findings(run.out), Findings(RunScan({"--json", bases}).out)) << "nothing changed";
  }
  // LONE, unreadable then and readable now, is new to the baseline.
  const std::string file = dir + "/now.jsonl";
  WriteFile(bases + "/LONE.XRF", lone_xrf);
  const ScanRun run = RunScan({"--json", "--baseline", file, bases});
  EXPECT_EQ(Summaries(run.out).at(bases + "/LONE").second.count("base-new"), 1u) << run.out;
}

}  // namespace
}  // namespace sonda_test
