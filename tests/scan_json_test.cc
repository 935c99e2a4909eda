// sonda-scan --json: JSON Lines read with an independent parser, one object
// per line, every field of every object present with its type: the scan's
// first line, then per base its base, records, findings and summary (every
// one of them naming the base), the totals last, agreeing with the lines
// before them. A base that could not be read has its base and summary
// lines too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "run_scan.h"
#include "scan_fixtures.h"
#include "support/skip_reasons.h"

namespace sonda_test {
namespace {

using nlohmann::json;

const std::set<std::string> kCodes = {
    "pointer-block-zero", "pointer-past-end", "pointer-into-control", "leader-mfn-mismatch",
    "leader-base-mismatch", "record-past-end", "record-length-short", "field-outside-record",
    "status-mismatch", "shared-record", "xref-block-number", "xref-short", "xref-lost-record",
    "control-next-mfn", "control-next-position", "master-partial-block", "layout-unknown",
    "record-locked", "pointer-unshifted-deleted", "vanished", "recoverable-deleted",
    "old-versions", "status-changed", "length-changed", "base-vanished", "base-new",
    "layout-changed"};
const std::set<std::string> kStatuses = {"active", "inactive", "deleted", "unused"};
const char* const kVerdicts[] = {"clean", "warnings", "damaged", "unreadable", "vanished"};

std::set<std::string> Keys(const json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

void ExpectKeys(const json& object, std::set<std::string> keys) {
  if (object.contains("base_bytes")) keys.insert("base_bytes");
  if (object.value("type", "") == "base" && object.contains("name")) keys.insert("name");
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
  json base_bytes;  // null when the name is UTF-8
  bool read = true;  // its base line gives what the audit read
  std::map<std::string, int64_t> statuses;  // from the record lines
  std::map<std::string, int64_t> codes;     // from the finding lines
  std::set<std::string> severities;
  int64_t records = 0;
  bool summarized = false;
  std::string verdict;
};

// Every line about a base names it, as its base line does.
void ExpectOfBase(const json& o, const BaseLines& b) {
  EXPECT_EQ(o["base"], b.base) << o.dump();
  EXPECT_EQ(o.value("base_bytes", json()), b.base_bytes) << o.dump();
}

void CheckBase(const json& o, BaseLines& b) {
  EXPECT_TRUE(o["base"].is_string());
  b.base = o["base"];
  b.base_bytes = o.value("base_bytes", json());
  if (!b.base_bytes.is_null()) {
    EXPECT_TRUE(b.base_bytes.is_string());
    EXPECT_EQ(b.base_bytes.get<std::string>().find_first_not_of("0123456789abcdef"),
              std::string::npos);
    EXPECT_NE(b.base.find("\xef\xbf\xbd"), std::string::npos) << "a replacement character";
  }
  b.read = o.contains("layout");
  // Its name below the operand is the end of its path.
  if (b.read) {
    EXPECT_TRUE(o.contains("name")) << o.dump();
  }
  if (o.contains("name")) {
    const std::string name = o["name"];
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(b.base == name || (b.base.size() > name.size() &&
                                   b.base.compare(b.base.size() - name.size() - 1,
                                                  std::string::npos, "/" + name) == 0))
        << o.dump();
  }
  if (!b.read) {  // a base that could not be read, or that is gone
    if (o.contains("reason")) {
      ExpectKeys(o, {"type", "base", "reason"});
    } else {
      ExpectKeys(o, {"type", "base"});
    }
    return;
  }
  ExpectKeys(o, {"type", "base", "layout", "next_mfn", "next_block", "next_offset",
                 "master_bytes", "xref_bytes"});
  ExpectIntegers(o, {"next_mfn", "next_block", "next_offset", "master_bytes", "xref_bytes"});
  const json& layout = o["layout"];
  ExpectKeys(layout, {"leader", "byte_order", "shift"});
  EXPECT_TRUE(std::set<std::string>({"P18", "A20", "F22", "F24"}).count(layout["leader"]));
  EXPECT_TRUE(std::set<std::string>({"little", "big"}).count(layout["byte_order"]));
  EXPECT_TRUE(layout["shift"].is_number_integer());
}

void CheckRecord(const json& o, BaseLines& b) {
  ExpectKeys(o, {"type", "base", "mfn", "status", "block", "offset", "fields", "length"});
  ExpectOfBase(o, b);
  ExpectIntegers(o, {"mfn", "block", "offset", "fields", "length"});
  EXPECT_EQ(o["mfn"], b.records + 1) << "records in MFN order, none left out";
  EXPECT_TRUE(kStatuses.count(o["status"])) << o.dump();
  EXPECT_TRUE(b.codes.empty()) << "records come before the findings";
  ++b.records;
  ++b.statuses[o["status"]];
}

void CheckFinding(const json& o, BaseLines& b) {
  ExpectKeys(o, {"type", "base", "code", "severity", "mfn", "block", "offset", "message"});
  ExpectOfBase(o, b);
  EXPECT_TRUE(kCodes.count(o["code"])) << o.dump();
  EXPECT_TRUE(std::set<std::string>({"damage", "warning", "info"}).count(o["severity"]));
  EXPECT_TRUE(o["mfn"].is_null() || (o["mfn"].is_number_integer() && o["mfn"] >= 1));
  ExpectIntegers(o, {"block", "offset"});
  EXPECT_TRUE(o["message"].is_string() && !o["message"].get<std::string>().empty());
  ++b.codes[o["code"]];
  b.severities.insert(o["severity"]);
}

void CheckSummary(const json& o, BaseLines& b, bool with_records) {
  ExpectOfBase(o, b);
  std::map<std::string, int64_t> codes;
  for (const auto& item : o["findings"].items()) codes[item.key()] = item.value();
  EXPECT_EQ(codes, b.codes);
  b.verdict = o["verdict"];
  b.summarized = true;
  if (!b.read) {
    if (b.verdict == "unreadable") {
      ExpectKeys(o, {"type", "base", "findings", "verdict", "reason"});
      EXPECT_TRUE(o["reason"].is_string() && !o["reason"].get<std::string>().empty());
    } else {
      ExpectKeys(o, {"type", "base", "findings", "verdict"});
      EXPECT_EQ(b.verdict, "vanished");
      EXPECT_EQ(codes, (std::map<std::string, int64_t>{{"base-vanished", 1}}));
    }
    return;
  }
  ExpectKeys(o, {"type", "base", "counts", "findings", "verdict"});
  ExpectKeys(o["counts"], {"active", "inactive", "deleted", "unused"});
  if (with_records) {
    for (const char* status : {"active", "inactive", "deleted", "unused"}) {
      EXPECT_EQ(o["counts"][status], b.statuses[status]) << status;
    }
  }
  const std::string verdict = b.severities.count("damage")    ? "damaged"
                              : b.severities.count("warning") ? "warnings"
                                                              : "clean";
  EXPECT_EQ(b.verdict, verdict);
}

void CheckScan(const json& o, size_t line) {
  EXPECT_EQ(line, 0u) << "the scan's line comes first";
  ExpectKeys(o, {"type", "format", "program", "version", "bases"});
  EXPECT_EQ(o["format"], 1);
  EXPECT_EQ(o["program"], "sonda-scan");
  EXPECT_TRUE(o["version"].is_string());
  ExpectIntegers(o, {"bases"});
}

void CheckTotals(const json& o, const std::vector<BaseLines>& bases) {
  ExpectKeys(o, {"type", "bases", "verdicts", "findings"});
  EXPECT_EQ(o["bases"], bases.size());
  std::map<std::string, int64_t> verdicts, severities;
  for (const char* verdict : kVerdicts) verdicts[verdict] = 0;
  for (const char* severity : {"damage", "warning", "info"}) severities[severity] = 0;
  for (const BaseLines& b : bases) ++verdicts[b.verdict];
  EXPECT_EQ(o["verdicts"].get<decltype(verdicts)>(), verdicts);
  EXPECT_EQ(Keys(o["findings"]), (std::set<std::string>{"damage", "warning", "info"}));
}

// Every line of a --json output; returns the bases in the order given.
std::vector<BaseLines> CheckLines(const std::string& out, bool with_records) {
  std::vector<BaseLines> bases;
  EXPECT_TRUE(out.empty() || out.back() == '\n');
  const std::vector<std::string> lines = Lines(out);
  json scan, totals;
  for (size_t i = 0; i < lines.size(); ++i) {
    json o;
    try {
      o = json::parse(lines[i]);
    } catch (const json::parse_error& e) {
      ADD_FAILURE() << e.what() << ": " << lines[i];
      continue;
    }
    EXPECT_TRUE(o.is_object()) << lines[i];
    EXPECT_TRUE(totals.is_null()) << "a line after the totals: " << lines[i];
    const std::string type = o.value("type", "");
    if (type == "scan") {
      CheckScan(o, i);
      scan = o;
      continue;
    }
    if (type == "totals") {
      EXPECT_TRUE(bases.empty() || bases.back().summarized) << "totals inside a base";
      totals = o;
      continue;
    }
    if (type == "base") {
      EXPECT_TRUE(bases.empty() || bases.back().summarized) << "a base after an unfinished one";
      bases.emplace_back();
      CheckBase(o, bases.back());
      continue;
    }
    if (bases.empty() || bases.back().summarized) {
      ADD_FAILURE() << "a line outside a base: " << lines[i];
      continue;
    }
    if (type == "record") {
      CheckRecord(o, bases.back());
    } else if (type == "finding") {
      CheckFinding(o, bases.back());
    } else if (type == "summary") {
      CheckSummary(o, bases.back(), with_records);
    } else {
      ADD_FAILURE() << "unknown type: " << lines[i];
    }
  }
  EXPECT_TRUE(bases.empty() || bases.back().summarized);
  EXPECT_FALSE(scan.is_null()) << "no scan line";
  if (!scan.is_null()) {
    EXPECT_EQ(scan["bases"], bases.size());
  }
  EXPECT_FALSE(totals.is_null()) << "no totals line";
  if (!totals.is_null()) CheckTotals(totals, bases);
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
  // After the scan's line and the base's.
  auto record = [&lines](int mfn) { return json::parse(lines[size_t(mfn) + 1]); };
  const sonda::MasterPlace first = image.places[0];
  EXPECT_EQ(record(1), json::parse(R"({"type":"record","base":")" + base +
                                   R"(","mfn":1,"status":"active","block":)" +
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
  if (!PathExists(bases)) GTEST_SKIP() << kNoSampleBases << "\nnot found in " << bases;
  const ScanRun run = RunScan({"--json", "--records", bases});
  EXPECT_EQ(run.exit_code, 2) << "the edge sample is damaged on purpose";
  const std::vector<BaseLines> found = CheckLines(run.out, true);
  EXPECT_GE(found.size(), 8u);
  EXPECT_EQ(run.err, "");
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

// A name in Latin-1 and the same name in UTF-8 are two bases, and their
// lines say which is which: the one that is not UTF-8 with replacement
// characters in "base" and its bytes in "base_bytes".
TEST(ScanJsonTest, NamesThatAreNotUtf8StayApart) {
  const std::string dir = MakeTempDir();
  WriteScanBase(dir, "caf\xc3\xa9", sonda::BuildBase(ScanRecords(3)));
  WriteScanBase(dir, "caf\xe9", sonda::BuildBase(ScanRecords(4)));
  WriteScanBase(dir, "q\"\\", sonda::BuildBase(ScanRecords(5)));
  const ScanRun run = RunScan({"--json", "--records", dir});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<BaseLines> bases = CheckLines(run.out, true);
  struct Expected {
    std::string base;
    json bytes;
    int64_t records;
  };
  const Expected expected[] = {
      {dir + "/caf\xc3\xa9", json(), 3},
      {dir + "/caf\xef\xbf\xbd", json(Hex(dir + "/caf\xe9")), 4},
      {dir + "/q\"\\", json(), 5},
  };
  ASSERT_EQ(bases.size(), std::size(expected));
  for (size_t i = 0; i < bases.size(); ++i) {
    EXPECT_EQ(bases[i].base, expected[i].base);
    EXPECT_EQ(bases[i].base_bytes, expected[i].bytes);
    EXPECT_EQ(bases[i].records, expected[i].records);
  }
}

// Bases that cannot be read are in the output like the others, each with
// its base and summary lines and the reason; their path and verdict pick
// out every line of a base, as `jq 'select(.base == ...)'` would.
TEST(ScanJsonTest, EveryBaseHasItsLines) {
  const std::string dir = MakeTempDir();
  WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(20)));
  sonda::BaseImage damaged = sonda::BuildBase(ScanRecords(20));
  SetXrefEntry(damaged, 3, 100);
  WriteScanBase(dir, "DAMAGED", damaged);
  WriteFile(dir + "/LONE.mst", std::string(512, '\0'));
  WriteFile(dir + "/SHORT.MST", "abc");
  WriteFile(dir + "/SHORT.XRF", std::string(512, '\0'));
  ASSERT_EQ(mkfifo((dir + "/PIPE.mst").c_str(), 0644), 0);
  WriteFile(dir + "/PIPE.xrf", "");
  ASSERT_EQ(symlink("nowhere", (dir + "/LINK.MST").c_str()), 0);
  const ScanRun run = RunScan({"--json", dir});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::vector<BaseLines> bases = CheckLines(run.out, false);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CLEAN", "clean"},     {"DAMAGED", "damaged"},   {"LINK", "unreadable"},
      {"LONE", "unreadable"}, {"PIPE", "unreadable"},   {"SHORT", "unreadable"}};
  std::vector<std::pair<std::string, std::string>> seen;
  for (const BaseLines& b : bases) seen.push_back({b.base.substr(dir.size() + 1), b.verdict});
  EXPECT_EQ(seen, expected);
  std::map<std::string, std::set<std::string>> severities_by_base;
  for (const std::string& line : Lines(run.out)) {
    const json o = json::parse(line);
    if (o["type"] == "finding") severities_by_base[o["base"]].insert(o["severity"]);
  }
  EXPECT_EQ(severities_by_base,
            (std::map<std::string, std::set<std::string>>{{dir + "/DAMAGED", {"damage"}}}));
}

}  // namespace
}  // namespace sonda_test
