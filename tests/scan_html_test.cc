// sonda-scan --html FILE: the page tells what the JSON Lines tell (the
// counts, the findings per code, the findings it lists, and a map that
// marks the blocks damage names), within its bounds on a base with more
// findings than it lists; it goes with the other options and several
// bases without changing standard output or the exit status; it is
// written whole or not at all, and never in place of a file the run reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/scan_test_support.h"
#include "run_scan.h"
#include "scan_fixtures.h"
#include "scan_page.h"

namespace sonda_test {
namespace {

using nlohmann::json;

// What one base's JSON Lines say.
struct JsonBase {
  json base, summary;
  std::vector<json> findings;
};

std::vector<JsonBase> ReadJsonLines(const std::string& out) {
  std::vector<JsonBase> bases;
  for (const std::string& line : Lines(out)) {
    const json o = json::parse(line);
    if (o["type"] == "base") bases.emplace_back().base = o;
    if (o["type"] == "finding") bases.back().findings.push_back(o);
    if (o["type"] == "summary") bases.back().summary = o;
  }
  return bases;
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The page's section, or row of the table of clean bases, against the
// JSON Lines of the same base.
void ExpectSameAsJson(const PageSection& s, const JsonBase& j, const json& words) {
  std::vector<std::string> codes;
  for (const json& code : words["codes"]) codes.push_back(code[0]);
  SCOPED_TRACE(s.name);
  EXPECT_EQ(s.name, j.base["base"]);
  EXPECT_EQ(s.verdict, j.summary["verdict"]);
  for (const char* status : {"active", "inactive", "deleted", "unused"}) {
    EXPECT_EQ(s.counts.at(status), j.summary["counts"][status]) << status;
  }
  EXPECT_EQ(s.counts.at("findings"), int64_t(j.findings.size()));
  if (s.as_row) {
    EXPECT_EQ(s.verdict, "clean");
    EXPECT_EQ(s.counts.at("master_bytes"), j.base["master_bytes"]);
    EXPECT_EQ(s.counts.at("xref_bytes"), j.base["xref_bytes"]);
    return;
  }
  // Per code: the count, and the first findings of the code in their order.
  std::map<std::string, int64_t> listed;
  for (const json& entry : s.data["codes"]) {
    const std::string code = codes.at(entry[0]);
    EXPECT_EQ(entry[1], j.summary["findings"][code]) << code;
    listed[code] = entry[2];
  }
  EXPECT_EQ(listed.size(), j.summary["findings"].size());
  std::map<std::string, int64_t> taken;
  size_t row = 0;
  for (size_t k = 0; k < j.findings.size(); ++k) {
    const json& f = j.findings[k];
    const std::string code = f["code"];
    if (taken[code]++ >= listed[code]) continue;
    ASSERT_LT(row, s.rows.size()) << "a listed finding missing from the table: " << f.dump();
    const PageRow& r = s.rows[row++];
    EXPECT_EQ(r.order, int64_t(k + 1));
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.severity, f["severity"]);
    EXPECT_EQ(r.mfn, f["mfn"].is_null() ? 0 : f["mfn"].get<int64_t>());
    EXPECT_EQ(r.block, f["block"]);
    EXPECT_EQ(r.offset, f["offset"]);
    EXPECT_EQ(r.message, f["message"]);
  }
  EXPECT_EQ(row, s.rows.size());
  // The first of them are rows of the table's markup, the rest the script's.
  EXPECT_EQ(s.markup_rows, std::min<size_t>(s.rows.size(), 200));
  // The map: one cell per run of blocks, marked where damage names a block.
  const int64_t blocks = (j.base["master_bytes"].get<int64_t>() + 511) / 512;
  const int64_t per_run = s.data["bpr"];
  EXPECT_EQ(s.data["blocks"], blocks);
  EXPECT_LE(s.cells.size(), 4000u);
  EXPECT_EQ(int64_t(s.cells.size()), (blocks + per_run - 1) / per_run);
  EXPECT_EQ(s.data["cells"].size(), s.cells.size() * 7);
  int64_t on_map = 0;
  for (const json& f : j.findings) {
    const int64_t block = f["block"];
    if (block < 1 || block > blocks) continue;
    ++on_map;
    const size_t cell = size_t((block - 1) / per_run);
    if (f["severity"] == "damage") {
      EXPECT_EQ(s.cells.at(cell), 3) << f.dump();
    }
  }
  int64_t counted = 0;
  for (size_t c = 0; c < s.cells.size(); ++c) counted += s.data["cells"][c * 7 + 2].get<int64_t>();
  EXPECT_EQ(counted, on_map);
  // The strip covers every MFN once, in stretches marked with the letters
  // of the page's words.
  std::string letters = words["mixed"];
  for (const json& status : words["statuses"]) letters += status[1].get<std::string>();
  int64_t strip = 0;
  const std::string code = s.data["strip"];
  for (size_t at = 0; at < code.size();) {
    EXPECT_NE(letters.find(code[at]), std::string::npos) << code;
    const size_t end = code.find_first_not_of("0123456789", at + 1);
    strip += std::stoll(code.substr(at + 1, end - at - 1));
    at = code.find_first_of(letters, at + 1);
  }
  EXPECT_EQ(strip, s.data["mfns"]);
}

std::string ShiftedMixedBase(const std::string& dir) {
  sonda::WriterLayout shifted;
  shifted.shift = 1;
  return WriteScanBase(dir, "SHIFTED", MixedImage(40, shifted));
}

TEST(ScanHtmlTest, PageTellsWhatTheJsonLinesTell) {
  const std::string dir = MakeTempDir();
  std::vector<std::string> bases = {
      WriteScanBase(dir, "MIXED", MixedImage()),
      ShiftedMixedBase(dir),
      WriteScanBase(dir, "SHOWCASE", ShowcaseImage()),
      WriteScanBase(dir, "CROWDED", CrowdedImage()),
      WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(30))),
      WriteScanBase(dir, "EMPTY", sonda::BuildBase(sonda::BasePlan{}))};
  // The sample bases, in every layout, where they are at hand.
  for (const char* sample :
       {"cds/CDS", "lilacs-aligned/lilacs", "cds-ffi/cdsffi", "gizmo-ffi-packed/htmlgizmo",
        "lilacs30-bigendian/lilacs30be", "edge/EDGE"}) {
    const std::string stem = std::string(SONDA_SHARED_DIR) + "/bases/" + sample;
    if (access((stem.substr(0, stem.rfind('/'))).c_str(), R_OK) == 0) bases.push_back(stem);
  }
  const ScanRun lines = RunScan([&] {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), bases.begin(), bases.end());
    return args;
  }());
  std::vector<std::string> args = {"--json", "--html", dir + "/page.html"};
  args.insert(args.end(), bases.begin(), bases.end());
  const ScanRun run = RunScan(args);
  EXPECT_EQ(run.exit_code, lines.exit_code) << run.err;
  EXPECT_EQ(run.out, lines.out);
  const std::string page = ReadFile(dir + "/page.html");
  const std::vector<PageSection> sections = InRunOrder(ReadPage(page));
  const std::vector<JsonBase> expected = ReadJsonLines(lines.out);
  ASSERT_EQ(sections.size(), expected.size());
  const json words = PageWords(page);
  for (size_t i = 0; i < sections.size(); ++i) {
    EXPECT_EQ(sections[i].number, int(i + 1));
    // Clean bases among others are rows of the table of clean bases.
    EXPECT_EQ(sections[i].as_row, expected[i].summary["verdict"] == "clean");
    ExpectSameAsJson(sections[i], expected[i], words);
  }
  // The crowded base: its findings are all counted, a bounded number listed,
  // the first of them in the markup, and the page says so.
  const PageSection& crowded = sections[3];
  EXPECT_GT(crowded.counts.at("findings"), 5000);
  EXPECT_EQ(crowded.rows.size(), 5000u);
  EXPECT_EQ(crowded.markup_rows, 200u);
  EXPECT_NE(crowded.html.find("The table lists 5,000 of the "), std::string::npos);
  EXPECT_NE(crowded.html.find("writes them all"), std::string::npos);
  EXPECT_NE(crowded.html.find("Here are the first 200; the other 4,800 listed findings"),
            std::string::npos);
  // The top: the bases per verdict and the findings per severity of the
  // JSON Lines, and the bases that are not clean listed worst first.
  const PageTop top = ReadTop(page);
  std::map<std::string, int64_t> verdicts = {
      {"damaged", 0}, {"warnings", 0}, {"unreadable", 0}, {"clean", 0}};
  std::map<std::string, int64_t> severities = {{"damage", 0}, {"warning", 0}, {"info", 0}};
  std::set<std::string> codes;
  for (const JsonBase& j : expected) {
    ++verdicts[j.summary["verdict"]];
    for (const json& f : j.findings) ++severities[f["severity"]];
    for (const auto& [code, count] : j.summary["findings"].items()) codes.insert(code);
  }
  EXPECT_EQ(top.bases, verdicts);
  EXPECT_EQ(top.findings, severities);
  EXPECT_EQ(top.exit_status, lines.exit_code);
  std::vector<std::string> listed, worst_first;
  for (const PageTop::Item& item : top.list) listed.push_back(item.name);
  for (const char* verdict : {"damaged", "warnings"}) {
    for (const JsonBase& j : expected) {
      if (j.summary["verdict"] == verdict) worst_first.push_back(j.base["base"]);
    }
  }
  EXPECT_EQ(listed, worst_first);
  // The end: each code found, with the catalogue's meaning and what to do.
  const auto meanings = ReadMeanings(page);
  std::set<std::string> explained;
  for (const auto& [code, words] : meanings) {
    explained.insert(code);
    for (int c = 0; c < sonda::kFindingCodes; ++c) {
      const sonda::FindingRow& row = sonda::RowOf(sonda::FindingCode(c));
      if (code != row.name) continue;
      EXPECT_EQ(words.first, row.meaning) << code;
      EXPECT_EQ(words.second, row.action) << code;
    }
  }
  EXPECT_EQ(explained, codes);
  // A page of one clean base shows it whole.
  const ScanRun one = RunScan({"--json", "--html", dir + "/one.html", bases[4]});
  const std::vector<PageSection> alone = ReadPage(ReadFile(dir + "/one.html"));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].as_row);
  ExpectSameAsJson(alone[0], ReadJsonLines(one.out).at(0), words);
}

// The script keeps no words of its own: the page gives it every code's
// name and severity, the severities' words (from the least, the order the
// table sorts by) and the strip's statuses with their letters, as the
// scan's catalogues and the JSON Lines have them.
TEST(ScanHtmlTest, PageGivesItsScriptTheWordsOfTheCatalogues) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(3)));
  ASSERT_EQ(RunScan({"--html", dir + "/page.html", base}).exit_code, 0);
  const json words = PageWords(ReadFile(dir + "/page.html"));
  ASSERT_EQ(words["codes"].size(), size_t(sonda::kFindingCodes));
  for (int c = 0; c < sonda::kFindingCodes; ++c) {
    const sonda::FindingCode code = sonda::FindingCode(c);
    EXPECT_EQ(words["codes"][c], json({sonda::CodeName(code), int(sonda::SeverityOf(code))}));
  }
  EXPECT_EQ(words["severities"], json({"info", "warning", "damage"}));
  EXPECT_EQ(words["statuses"], json::parse(R"([["active", "a"], ["inactive", "i"],
      ["deleted", "d"], ["unused", "u"], ["damaged", "x"]])"));
  EXPECT_EQ(words["mixed"], "m");
  EXPECT_EQ(words["statuses"][words["damaged"].get<size_t>()][0], "damaged");
  EXPECT_EQ(words["statuses"][words["unused"].get<size_t>()][0], "unused");
}

TEST(ScanHtmlTest, PageIsBoundedWhateverTheBase) {
  // A base of 200,000 records, statuses mixed and every seventh entry
  // damaged, already reaches every cap of the page.
  const std::string dir = MakeTempDir();
  sonda::GeneratorOptions spec;
  spec.records = 200000;
  spec.field_bytes = 40;
  spec.inactive_percent = 5;
  spec.deleted_percent = 3;
  spec.unused_percent = 2;
  ASSERT_EQ(sonda::GenerateBase(spec, dir, "BIG"), "");
  sonda::BaseImage image;
  image.xrf = ReadFile(dir + "/BIG.XRF");
  for (int32_t mfn = 5; mfn <= 200000; mfn += 7) SetXrefEntry(image, mfn, 5);
  WriteFile(dir + "/BIG.XRF", image.xrf);
  const ScanRun run = RunScan({"--html", dir + "/page.html", dir + "/BIG"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  const std::string page = ReadFile(dir + "/page.html");
  const std::vector<PageSection> sections = ReadPage(page);
  ASSERT_EQ(sections.size(), 1u);
  const std::string strip = sections[0].data["strip"];
  EXPECT_GT(sections[0].cells.size(), 3000u);
  EXPECT_LE(sections[0].cells.size(), 4000u);
  EXPECT_EQ(sections[0].rows.size(), 5000u);
  EXPECT_NE(strip.find('m'), std::string::npos) << "drawn in slices";
  EXPECT_LE(std::count_if(strip.begin(), strip.end(), [](char c) { return c >= 'a'; }), 4000);
  EXPECT_LT(page.size(), 2u << 20);
}

TEST(ScanHtmlTest, GoesWithTheOtherOptionsAndSeveralBases) {
  const std::string dir = MakeTempDir();
  const std::string clean = WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(20)));
  const std::string warned = WriteScanBase(dir, "WARNED", LockedImage());
  const std::string damaged = WriteScanBase(dir, "DAMAGED", MixedImage());
  const std::string missing = dir + "/MISSING";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> bases;
    std::vector<std::string> verdicts;
  };
  const Case cases[] = {
      {{}, {clean}, {"clean"}},
      {{"--json", "--records"}, {warned}, {"warnings"}},
      {{"-j", "3"},
       {damaged, missing, clean, warned},
       {"damaged", "unreadable", "clean", "warnings"}},
      {{"--json", "-j", "1"}, {missing}, {"unreadable"}},
      {{"-j", "4"}, {dir}, {"clean", "damaged", "warnings"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> plain = c.options;
    plain.insert(plain.end(), c.bases.begin(), c.bases.end());
    SCOPED_TRACE(testing::PrintToString(plain));
    const ScanRun without = RunScan(plain);
    const std::string file = dir + "/out/page.html";
    std::filesystem::create_directories(dir + "/out");
    std::vector<std::string> with = plain;
    with.insert(with.begin(), {"--html", file});
    const ScanRun run = RunScan(with);
    EXPECT_EQ(run.exit_code, without.exit_code);
    EXPECT_EQ(run.out, without.out);
    EXPECT_EQ(run.err, without.err);
    const std::vector<PageSection> sections = InRunOrder(ReadPage(ReadFile(file)));
    ASSERT_EQ(sections.size(), c.verdicts.size());
    for (size_t i = 0; i < sections.size(); ++i) EXPECT_EQ(sections[i].verdict, c.verdicts[i]);
    EXPECT_EQ(ReadTop(ReadFile(file)).exit_status, run.exit_code);
    EXPECT_EQ(DirectoryNames(dir + "/out"), std::vector<std::string>{"page.html"});
  }
}

TEST(ScanHtmlTest, NeverInPlaceOfAFileTheRunReads) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "BASE", MixedImage());
  const std::string baseline = dir + "/baseline.jsonl";
  WriteFile(baseline, RunScan({"--json", "--records", base}).out);
  ASSERT_EQ(symlink((dir + "/BASE.MST").c_str(), (dir + "/link.html").c_str()), 0);
  ASSERT_EQ(link((dir + "/BASE.XRF").c_str(), (dir + "/hard.html").c_str()), 0);
  const std::string mst = ReadFile(dir + "/BASE.MST"), xrf = ReadFile(dir + "/BASE.XRF");
  const std::string kept = ReadFile(baseline);
  for (const std::string& target :
       {dir + "/BASE.MST", dir + "/BASE.XRF", dir + "/base.mst", dir + "/OTHER.Xrf",
        dir + "/link.html", dir + "/hard.html", baseline, dir, std::string("/dev/null")}) {
    SCOPED_TRACE(target);
    const ScanRun run = RunScan({"--baseline", baseline, "--html", target, base});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("sonda-scan: --html " + target + ": ", 0), 0u) << run.err;
  }
  EXPECT_EQ(ReadFile(dir + "/BASE.MST"), mst);
  EXPECT_EQ(ReadFile(dir + "/BASE.XRF"), xrf);
  EXPECT_EQ(ReadFile(baseline), kept);
  EXPECT_EQ(DirectoryNames(dir), (std::vector<std::string>{"BASE.MST", "BASE.XRF", "baseline.jsonl",
                                                           "hard.html", "link.html"}));
}

TEST(ScanHtmlTest, WrittenWholeOrNotAtAll) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "BASE", sonda::BuildBase(ScanRecords(20000)));
  const std::string page = dir + "/out/page.html";
  std::filesystem::create_directories(dir + "/out");
  WriteFile(page, "the page of an earlier run");
  // Standard output that cannot be written: no page either.
  ScanChild full = StartScan({"--json", "--records", "--html", page, base}, "/dev/full");
  ScanRun run = FinishScan(full);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("the page " + page + " was not written"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(page), "the page of an earlier run");
  // Ctrl-C: nothing of the new page.
  ScanChild child = StartScan({"--json", "--records", "--html", page, base});
  usleep(300 * 1000);
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  run = FinishScan(child);
  EXPECT_EQ(run.exit_code, 130);
  EXPECT_EQ(ReadFile(page), "the page of an earlier run");
  EXPECT_EQ(DirectoryNames(dir + "/out"), std::vector<std::string>{"page.html"});
  // A directory that is not there: said at once, before any scan.
  run = RunScan({"--html", dir + "/none/page.html", base});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("sonda-scan: cannot write the page " + dir + "/none/page.html: ", 0), 0u)
      << run.err;
  // A run that goes to its end replaces the page whole, with the mode a new
  // file gets.
  run = RunScan({"--html", page, base});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string text = ReadFile(page);
  EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 8), "</html>\n");
  EXPECT_EQ(DirectoryNames(dir + "/out"), std::vector<std::string>{"page.html"});
  struct stat st;
  ASSERT_EQ(stat(page.c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
}  // namespace sonda_test
