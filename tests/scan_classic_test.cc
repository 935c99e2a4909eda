// The counts of sonda-scan on an undamaged base agree with the statuses of
// the classic report of the same base, written by sonda.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "run_scan.h"
#include "scan_fixtures.h"

namespace sonda_test {
namespace {

std::map<std::string, int> ReportCounts(const std::string& report) {
  static const std::map<std::string, std::string> kWords = {
      {"ATIVO", "active"}, {"INATIVO", "inactive"}, {"DELET", "deleted"}, {"FORAB", "unused"}};
  std::map<std::string, int> counts;
  for (const std::string& line : Lines(report)) {
    int mfn, fields, length;
    char word[16];
    if (std::sscanf(line.c_str(), "%d %d/%d %15s", &mfn, &fields, &length, word) != 4) continue;
    const auto it = kWords.find(word);
    if (it != kWords.end()) ++counts[it->second];
  }
  return counts;
}

TEST(ScanClassicTest, CountsAgreeWithTheClassicReport) {
  // Inactive records only where no record starts at offset 0 of a block:
  // the classic report has read the entry -(b x 2048) of such a record as
  // a place in block -b, where the scan counts it inactive at block b.
  sonda::BasePlan spec = ScanRecords(400);
  for (size_t i = 0; i < spec.records.size(); ++i) {
    sonda::WriterRecord& r = spec.records[i];
    if (i % 13 == 5) {
      r.status = sonda::WriterStatus::Deleted;
    } else if (i % 17 == 7) {
      r.status = sonda::WriterStatus::Unused;
    }
  }
  const sonda::BaseImage plain = sonda::BuildBase(spec);  // the records' places
  int inactive = 0;
  for (size_t i = 0; i < spec.records.size(); ++i) {
    if (i % 9 == 2 && spec.records[i].status == sonda::WriterStatus::Active &&
        plain.places[i].offset != 0) {
      spec.records[i].status = sonda::WriterStatus::Inactive;
      ++inactive;
    }
  }
  ASSERT_GT(inactive, 20);
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "T", sonda::BuildBase(spec));
  const RunResult classic = RunSonda({base, dir + "/report.txt", "VER=0"});
  ASSERT_EQ(classic.exit_code, 0) << classic.output;
  const ScanRun run = RunScan({"--json", base});
  const nlohmann::json summary = nlohmann::json::parse(Lines(run.out).back());
  std::map<std::string, int> counts;
  for (const auto& item : summary["counts"].items()) counts[item.key()] = item.value();
  std::map<std::string, int> report = ReportCounts(ReadFile(dir + "/report.txt"));
  for (const char* status : {"active", "inactive", "deleted", "unused"}) report[status] += 0;
  EXPECT_EQ(counts, report);
  EXPECT_EQ(counts["inactive"], inactive);
}

}  // namespace
}  // namespace sonda_test
