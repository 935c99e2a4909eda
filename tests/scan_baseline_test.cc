// sonda-scan --baseline: a base against its own earlier --json --records
// output, before and after records were deleted, changed and damaged; and
// baselines that cannot be used.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "run_scan.h"
#include "scan_fixtures.h"

namespace sonda_test {
namespace {

using nlohmann::json;

constexpr int kRecords = 30;

// (code, mfn) of every finding line.
std::multiset<std::pair<std::string, int>> Findings(const std::string& out) {
  std::multiset<std::pair<std::string, int>> found;
  for (const std::string& line : Lines(out)) {
    const json o = json::parse(line);
    if (o["type"] == "finding") found.insert({o["code"], o["mfn"].is_null() ? 0 : int(o["mfn"])});
  }
  return found;
}

std::string Baseline(const std::string& dir, const std::vector<std::string>& bases) {
  std::vector<std::string> args = {"--json", "--records"};
  args.insert(args.end(), bases.begin(), bases.end());
  const ScanRun run = RunScan(args);
  EXPECT_LE(run.exit_code, 2) << run.err;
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
  const std::multiset<std::pair<std::string, int>> expected = {
      {"vanished", 3},           {"recoverable-deleted", 3}, {"status-changed", 4},
      {"length-changed", 5},     {"vanished", 6},            {"xref-lost-record", 6},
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
  EXPECT_EQ(Findings(shorter.out), (std::multiset<std::pair<std::string, int>>{
                                       {"vanished", kRecords - 1}, {"vanished", kRecords}}));
}

TEST(ScanBaselineTest, EachBaseAgainstItsOwnPart) {
  const std::string dir = MakeTempDir();
  const std::string a = WriteScanBase(dir, "A", sonda::BuildBase(ScanRecords(kRecords)));
  const std::string b = WriteScanBase(dir, "B", sonda::BuildBase(ScanRecords(kRecords + 5)));
  const std::string baseline = Baseline(dir, {dir});
  sonda::BaseImage changed = sonda::BuildBase(ScanRecords(kRecords + 5));
  SetXrefEntry(changed, 2, sonda::DeletedEntry(0));
  WriteScanBase(dir, "B", changed);
  const ScanRun run = RunScan({"--json", "--baseline", baseline, dir});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(Findings(run.out), (std::multiset<std::pair<std::string, int>>{
                                   {"vanished", 2}, {"recoverable-deleted", 2}}));
  // A base the baseline does not hold, beside others, cannot be compared.
  const std::string c = WriteScanBase(dir, "C", sonda::BuildBase(ScanRecords(3)));
  const ScanRun extra = RunScan({"--json", "--baseline", baseline, a, c});
  EXPECT_EQ(extra.exit_code, 4);
  EXPECT_NE(extra.err.find("holds no records of the base " + c), std::string::npos) << extra.err;
}

TEST(ScanBaselineTest, BaselinesThatCannotBeUsed) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "T", sonda::BuildBase(ScanRecords(kRecords)));
  const ScanRun summary_only = RunScan({"--json", base});
  const std::string records = RunScan({"--json", "--records", base}).out;
  const std::vector<std::string> lines = Lines(records);
  struct Case {
    const char* name;
    std::string content;
    const char* says;
  };
  const Case cases[] = {
      {"not_json", "hello\n", "not a JSON object"},
      {"text_output", RunScan({base}).out, "not a JSON object"},
      {"without_records", summary_only.out, "--records"},
      {"records_out_of_order", lines[0] + "\n" + lines[2] + "\n" + lines[1] + "\n",
       "rising MFN order"},
      {"record_before_base", lines[1] + "\n", "before any base"},
      {"empty", "", "no base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".jsonl";
    WriteFile(file, c.content);
    const ScanRun run = RunScan({"--baseline", file, base});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace sonda_test
