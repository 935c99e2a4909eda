// sonda-scan --json: JSON Lines read with an independent parser, one object
// per line, every field of every object present with its type, in the order
// base, records, findings, summary, and the summary agreeing with the lines
// before it.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "run_scan.h"
#include "scan_fixtures.h"

namespace sonda_test {
namespace {

using nlohmann::json;

const std::set<std::string> kCodes = {
    "pointer-block-zero", "pointer-past-end", "pointer-into-control", "leader-mfn-mismatch",
    "leader-base-mismatch", "record-past-end", "record-length-short", "field-outside-record",
    "status-mismatch", "shared-record", "xref-block-number", "xref-short", "xref-lost-record",
    "control-next-mfn", "control-next-position", "master-partial-block", "layout-unknown",
    "record-locked", "pointer-unshifted-deleted", "vanished", "recoverable-deleted",
    "old-versions", "status-changed", "length-changed"};
const std::set<std::string> kStatuses = {"active", "inactive", "deleted", "unused"};

std::set<std::string> Keys(const json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

void ExpectKeys(const json& object, const std::set<std::string>& keys) {
  EXPECT_EQ(Keys(object), keys) << object.dump();
}

void ExpectIntegers(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    EXPECT_TRUE(object.contains(key) && object[key].is_number_integer()) << key << " in "
                                                                          << object.dump();
  }
}

// What one base's lines said, checked line by line on the way.
struct BaseLines {
  std::string base;
  std::map<std::string, int64_t> statuses;   // from the record lines
  std::map<std::string, int64_t> codes;      // from the finding lines
  std::set<std::string> severities;
  int64_t records = 0;
  bool summarized = false;
};

void CheckBase(const json& o, BaseLines& b) {
  ExpectKeys(o, {"type", "base", "layout", "next_mfn", "next_block", "next_offset",
                 "master_bytes", "xref_bytes"});
  EXPECT_TRUE(o["base"].is_string());
  ExpectIntegers(o, {"next_mfn", "next_block", "next_offset", "master_bytes", "xref_bytes"});
  const json& layout = o["layout"];
  ExpectKeys(layout, {"leader", "byte_order", "shift"});
  EXPECT_TRUE(std::set<std::string>({"P18", "A20", "F22", "F24"}).count(layout["leader"]));
  EXPECT_TRUE(std::set<std::string>({"little", "big"}).count(layout["byte_order"]));
  EXPECT_TRUE(layout["shift"].is_number_integer());
  b.base = o["base"];
}

void CheckRecord(const json& o, BaseLines& b) {
  ExpectKeys(o, {"type", "mfn", "status", "block", "offset", "fields", "length"});
  ExpectIntegers(o, {"mfn", "block", "offset", "fields", "length"});
  EXPECT_EQ(o["mfn"], b.records + 1) << "records in MFN order, none left out";
  EXPECT_TRUE(kStatuses.count(o["status"])) << o.dump();
  EXPECT_TRUE(b.codes.empty()) << "records come before the findings";
  ++b.records;
  ++b.statuses[o["status"]];
}

void CheckFinding(const json& o, BaseLines& b) {
  ExpectKeys(o, {"type", "code", "severity", "mfn", "block", "offset", "message"});
  EXPECT_TRUE(kCodes.count(o["code"])) << o.dump();
  EXPECT_TRUE(std::set<std::string>({"damage", "warning", "info"}).count(o["severity"]));
  EXPECT_TRUE(o["mfn"].is_null() || (o["mfn"].is_number_integer() && o["mfn"] >= 1));
  ExpectIntegers(o, {"block", "offset"});
  EXPECT_TRUE(o["message"].is_string() && !o["message"].get<std::string>().empty());
  ++b.codes[o["code"]];
  b.severities.insert(o["severity"]);
}

void CheckSummary(const json& o, BaseLines& b, bool with_records) {
  ExpectKeys(o, {"type", "base", "counts", "findings", "verdict"});
  EXPECT_EQ(o["base"], b.base);
  ExpectKeys(o["counts"], {"active", "inactive", "deleted", "unused"});
  if (with_records) {
    for (const char* status : {"active", "inactive", "deleted", "unused"}) {
      EXPECT_EQ(o["counts"][status], b.statuses[status]) << status;
    }
  }
  std::map<std::string, int64_t> codes;
  for (const auto& item : o["findings"].items()) codes[item.key()] = item.value();
  EXPECT_EQ(codes, b.codes);
  const std::string verdict = b.severities.count("damage")    ? "damaged"
                              : b.severities.count("warning") ? "warnings"
                                                              : "clean";
  EXPECT_EQ(o["verdict"], verdict);
  b.summarized = true;
}

// Every line of a --json output; returns the bases in the order given.
std::vector<BaseLines> CheckLines(const std::string& out, bool with_records) {
  std::vector<BaseLines> bases;
  EXPECT_TRUE(out.empty() || out.back() == '\n');
  for (const std::string& line : Lines(out)) {
    json o;
    try {
      o = json::parse(line);
    } catch (const json::parse_error& e) {
      ADD_FAILURE() << e.what() << ": " << line;
      continue;
    }
    EXPECT_TRUE(o.is_object()) << line;
    const std::string type = o.value("type", "");
    if (type == "base") {
      EXPECT_TRUE(bases.empty() || bases.back().summarized) << "a base after an unfinished one";
      bases.emplace_back();
      CheckBase(o, bases.back());
      continue;
    }
    if (bases.empty() || bases.back().summarized) {
      ADD_FAILURE() << "a line outside a base: " << line;
      continue;
    }
    if (type == "record") {
      CheckRecord(o, bases.back());
    } else if (type == "finding") {
      CheckFinding(o, bases.back());
    } else if (type == "summary") {
      CheckSummary(o, bases.back(), with_records);
    } else {
      ADD_FAILURE() << "unknown type: " << line;
    }
  }
  EXPECT_TRUE(bases.empty() || bases.back().summarized);
  return bases;
}

TEST(ScanJsonTest, EveryObjectOnAMixedBase) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "MIXED", MixedImage());
  for (bool records : {false, true}) {
    SCOPED_TRACE(records ? "--records" : "no records");
    std::vector<std::string> args = {"--json", base};
    if (records) args.insert(args.begin(), "--records");
    const ScanRun run = RunScan(args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    const std::vector<BaseLines> bases = CheckLines(run.out, records);
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_EQ(bases[0].base, base);
    EXPECT_EQ(bases[0].records, records ? 40 : 0);
    const std::map<std::string, int64_t> codes = {{"pointer-block-zero", 1},
                                                  {"record-locked", 1},
                                                  {"xref-lost-record", 1},
                                                  {"recoverable-deleted", 1}};
    EXPECT_EQ(bases[0].codes, codes);
  }
}

TEST(ScanJsonTest, RecordLinesGiveTheEntriesAndLeaders) {
  const std::string dir = MakeTempDir();
  const sonda::BaseImage image = MixedImage();
  const std::string base = WriteScanBase(dir, "MIXED", image);
  const ScanRun run = RunScan({"--json", "--records", base});
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GT(lines.size(), 9u);
  auto record = [&lines](int mfn) { return json::parse(lines[size_t(mfn)]); };
  const sonda::MasterPlace first = image.places[0];
  EXPECT_EQ(record(1), json::parse(R"({"type":"record","mfn":1,"status":"active","block":)" +
                                   std::to_string(first.block) + R"(,"offset":)" +
                                   std::to_string(first.offset) +
                                   R"(,"fields":1,"length":54})"));
  EXPECT_EQ(record(3)["status"], "inactive");
  EXPECT_EQ(record(3)["block"], image.places[2].block);
  EXPECT_EQ(record(4)["status"], "deleted");
  EXPECT_EQ(record(4)["block"], -1);
  EXPECT_EQ(record(5)["status"], "unused");
  EXPECT_EQ(record(6)["status"], "unused");  // block part 0 counts as unused
  EXPECT_EQ(record(6)["offset"], 100);
  EXPECT_EQ(record(7)["length"], -54);       // a lock shows as the leader has it
}

TEST(ScanJsonTest, SampleBases) {
  const std::string bases = std::string(SONDA_SHARED_DIR) + "/bases";
  if (!PathExists(bases)) GTEST_SKIP() << "no sample bases in " << bases;
  const ScanRun run = RunScan({"--json", "--records", bases});
  EXPECT_EQ(run.exit_code, 2) << "the edge sample is damaged on purpose";
  const std::vector<BaseLines> found = CheckLines(run.out, true);
  EXPECT_GE(found.size(), 8u);
  EXPECT_EQ(run.err, "");
}

TEST(ScanJsonTest, NamesThatAreNotUtf8StayValidJson) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "caf\xe9\"\\", sonda::BuildBase(ScanRecords(3)));
  const ScanRun run = RunScan({"--json", base});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<BaseLines> bases = CheckLines(run.out, false);
  ASSERT_EQ(bases.size(), 1u);
  EXPECT_EQ(bases[0].base, dir + "/caf\xc3\xa9\"\\");  // byte E9 read as its character
}

}  // namespace
}  // namespace sonda_test
