// What the damage map page holds of a base, from plain scan results: the
// findings listed per code within the budget, the strip as runs or slices
// that cover every MFN once, the map's cells with the MFNs that start in
// them, text made safe for the page, and the stylesheet and script it
// carries byte for byte.
#include "outputs/html_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>

#include "outputs/html_assets.h"
#include "outputs/html_page_data.h"

namespace sonda {
namespace {

// A result of `count` MFNs whose entries come from `entry_of(mfn)`, over a
// master file of `bytes`.
template <typename EntryOf>
void MakeResult(int32_t count, int64_t bytes, EntryOf entry_of, BaseAudit& r) {
  ASSERT_TRUE(StartMfnTable(r.mfns, count, 0));
  for (int32_t mfn = 1; mfn <= count; ++mfn) ASSERT_TRUE(SetMfnEntry(r.mfns, mfn, entry_of(mfn)));
  r.master_bytes = bytes;
}

int32_t Active(int32_t block, int32_t offset) { return block * 2048 + offset; }

TEST(HtmlPageDataTest, FindingsAreSharedOutWithinTheBudget) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int64_t>> counts;  // code, count
    int64_t budget;
    std::vector<std::pair<int, int64_t>> listed;
  };
  const Case cases[] = {
      {"all fit", {{0, 10}, {5, 20}}, 100, {{0, 10}, {5, 20}}},
      {"one big code takes what the small leave", {{0, 10}, {9, 9000}}, 100, {{0, 10}, {9, 90}}},
      {"two big codes share equally",
       {{1, 500}, {2, 700}, {3, 4}},
       100,
       {{1, 48}, {2, 48}, {3, 4}}},
      {"none", {}, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t counts[kFindingCodes] = {}, listed[kFindingCodes], want[kFindingCodes] = {};
    for (auto [code, n] : c.counts) counts[code] = n;
    for (auto [code, n] : c.listed) want[code] = n;
    ShareFindings(counts, c.budget, listed);
    EXPECT_LE(std::accumulate(listed, listed + kFindingCodes, int64_t(0)), c.budget);
    for (int code = 0; code < kFindingCodes; ++code) EXPECT_EQ(listed[code], want[code]) << code;
  }
}

int64_t Covered(const PageData& data) {
  int64_t mfns = 0;
  for (const StripSegment& s : data.strip) {
    mfns += s.length;
    if (s.status == StripStatus::Mixed) {
      EXPECT_EQ(std::accumulate(s.counts, s.counts + kStripStatuses, int64_t(0)), s.length);
    }
  }
  return mfns;
}

TEST(HtmlPageDataTest, StripIsRunsOfOneStatusWhileThereAreFew) {
  BaseAudit r;
  // 1-10 active, 11 deleted, 12-20 active but 15 damaged, 21-30 unused.
  MakeResult(
      30, 64 * 512,
      [](int32_t mfn) { return mfn == 11  ? -2048
                               : mfn > 20 ? 0
                                          : Active(2 + mfn / 4, 0); }, r);
  MarkMfn(r.mfns, 15, kMfnDamaged);
  PageData data;
  BuildCellsAndStrip(r, data);
  EXPECT_FALSE(data.strip_sliced);
  ASSERT_EQ(data.strip.size(), 6u);
  const StripStatus want[] = {StripStatus::Active,  StripStatus::Deleted, StripStatus::Active,
                              StripStatus::Damaged, StripStatus::Active,  StripStatus::Unused};
  const int32_t lengths[] = {10, 1, 3, 1, 5, 10};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(data.strip[i].status, want[i]) << i;
    EXPECT_EQ(data.strip[i].length, lengths[i]) << i;
  }
}

TEST(HtmlPageDataTest, StripOfManyRunsIsSlicedAndBounded) {
  BaseAudit r;
  // Statuses alternating at every MFN but a stretch of active ones at the end.
  const int32_t count = 50001;
  MakeResult(
      count, 1 << 20,
      [](int32_t mfn) { return mfn > 40000 || mfn % 2 == 0 ? Active(3, 0) : -2048; }, r);
  PageData data;
  BuildCellsAndStrip(r, data);
  EXPECT_TRUE(data.strip_sliced);
  EXPECT_EQ(data.slice_mfns, 13);  // 50,001 / 4,000, rounded up
  EXPECT_LE(data.strip.size(), size_t(kStripSegments));
  EXPECT_EQ(Covered(data), count);
  EXPECT_EQ(data.strip.front().status, StripStatus::Mixed);
  EXPECT_EQ(data.strip.back().status, StripStatus::Active) << "pure slices are joined";
  EXPECT_GE(data.strip.back().length, 9999);
}

TEST(HtmlPageDataTest, MapOfRunsOfBlocks) {
  const struct {
    int64_t bytes, blocks, per_run;
    int runs;
  } cases[] = {
      {0, 0, 1, 0},
      {512, 1, 1, 1},
      {513, 2, 1, 2},
      {int64_t(4000) * 512, 4000, 1, 4000},
      {int64_t(10000) * 512, 10000, 3, 3334},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    BlockRunMap map;
    StartBlockRunMap(c.bytes, map);
    EXPECT_EQ(map.blocks, c.blocks);
    EXPECT_EQ(map.blocks_per_run, c.per_run);
    EXPECT_EQ(map.runs, c.runs);
    EXPECT_LE(map.runs, kMapRuns);
    if (c.blocks > 0) {
      EXPECT_EQ(RunOfBlock(map, c.blocks), c.runs - 1);
    }
    EXPECT_EQ(RunOfBlock(map, c.blocks + 1), -1);
    EXPECT_EQ(RunOfBlock(map, 0), -1);
  }
}

TEST(HtmlPageDataTest, CellsCountTheMfnsThatStartInThem) {
  BaseAudit r;
  // 2,000 blocks: 4,000 runs at most, so one block a cell. MFN 1 and 2 in
  // block 1, MFN 3 in block 3, MFN 4 past the end, MFN 5 deleted, MFN 6 in
  // block 1 again (out of order), damaged.
  const int32_t entries[] = {Active(1, 64),   Active(1, 300), -Active(3, 0),
                             Active(5000, 0), -2048,          Active(1, 400)};
  MakeResult(
      6, 2000 * 512, [&](int32_t mfn) { return entries[mfn - 1]; }, r);
  MarkMfn(r.mfns, 6, kMfnDamaged);
  PageData data;
  BuildCellsAndStrip(r, data);
  std::vector<MapCell>& cells = data.cells;
  Finding f;
  f.block = 3;
  for (FindingCode code : {FindingCode::OldVersions, FindingCode::SharedRecord,
                           FindingCode::PointerPastEnd, FindingCode::RecordLocked}) {
    f.code = code;
    CountCellFinding(data.map, f, cells);
  }
  f.block = 0;
  CountCellFinding(data.map, f, cells);
  ASSERT_EQ(cells.size(), 2000u);
  EXPECT_EQ(cells[0].mfns, 3);
  EXPECT_EQ(cells[0].first_mfn, 1);
  EXPECT_EQ(cells[0].last_mfn, 6);
  EXPECT_EQ(cells[0].damaged, 1);
  EXPECT_EQ(cells[2].mfns, 1);
  EXPECT_EQ(cells[2].worst, int8_t(Severity::Damage));
  EXPECT_EQ(cells[2].worst_code, FindingCode::SharedRecord);
  EXPECT_EQ(cells[1].mfns, 0);
  EXPECT_EQ(cells[1].worst, -1);
  EXPECT_EQ(cells[2].findings, 4);
  EXPECT_EQ(RunOfBlock(data.map, 2000), 1999);
  EXPECT_EQ(RunOfBlock(data.map, 2001), -1);
}

TEST(HtmlPageTest, TextIsSafeInThePage) {
  const struct {
    std::string text, html;
  } cases[] = {
      {"plain/Base_1", "plain/Base_1"},
      {"</script><b x=\"1\">&'", "&lt;/script&gt;&lt;b x=&quot;1&quot;&gt;&amp;&#39;"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 kept
      {"caf\xE9", "caf\xC3\xA9"},      // a Latin-1 byte: that character
      {"a\x85z", "a\xC2\x85z"},        // not the reference &#133;, which means another
      {"new\nline\x7F", "new&#x240A;line&#x2421;"},  // control pictures
  };
  for (const auto& c : cases) {
    std::string out;
    AppendHtmlText(out, c.text);
    EXPECT_EQ(out, c.html) << c.text;
  }
  EXPECT_EQ(Grouped(0), "0");
  EXPECT_EQ(Grouped(999), "999");
  EXPECT_EQ(Grouped(1000), "1,000");
  EXPECT_EQ(Grouped(-1234567), "-1,234,567");
}

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(SONDA_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HtmlPageTest, PageHoldsItsStylesheetAndScriptByteForByte) {
  const std::string style = SourceFile("src/outputs/page/page.css");
  const std::string script = SourceFile("src/outputs/page/page.js");
  ASSERT_FALSE(style.empty());
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(kPageStyle, style);
  EXPECT_EQ(kPageScript, script);
  std::string head, tail;
  AppendPageHead(PageHeading{"1.0", "today", {"BASE"}}, head);
  AppendPageTail(PageEnding{}, tail);
  EXPECT_NE(head.find("<style>\n" + style + "</style>\n"), std::string::npos);
  EXPECT_NE(tail.find("<script>\n" + script + "</script>\n</body>"), std::string::npos);
}

TEST(HtmlPageTest, ANameCannotEndTheDataOrTheMarkup) {
  BaseAudit r;
  r.base = "x</script><script>alert(1)</script>";
  MakeResult(
      1, 512, [](int32_t) { return Active(1, 64); }, r);
  std::string page;
  AppendBaseSection(r, 1, page);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("x&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
  EXPECT_EQ(page.find("<section"), 0u);
  EXPECT_EQ(page.substr(page.size() - 11), "</section>\n");
  CloseFindingStore(r.findings);
}

}  // namespace
}  // namespace sonda
