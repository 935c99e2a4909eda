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
  // A failed assertion here returns from this helper only, and the test that called it carries on
  // with a half-filled table. StartMfnTable comes first because it sets up the table that
  // SetMfnEntry writes to, MFNs counting from 1.
  ASSERT_TRUE(StartMfnTable(r.mfns, count, 0));
  for (int32_t mfn = 1; mfn <= count; ++mfn) ASSERT_TRUE(SetMfnEntry(r.mfns, mfn, entry_of(mfn)));
  r.master_bytes = bytes;
}

// An entry as the cross-reference holds it: the block times 2048 plus the offset, so the offset
// has to stay below 2048 or it spills into the block. Active(3, 0) is 6144. The tests leave the
// result's layout as BaseAudit starts it, and PlaceOfEntry decodes with that layout's shift.
// Negated, the same number is an inactive record in the same place; -2048 stands for a deleted one
// and 0 for an unused MFN.
int32_t Active(int32_t block, int32_t offset) { return block * 2048 + offset; }

TEST(HtmlPageDataTest, FindingsAreSharedOutWithinTheBudget) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int64_t>> counts;  // code, count
    int64_t budget;
    std::vector<std::pair<int, int64_t>> listed;
  };
  // In the third case the codes without findings come first in rising order, take 0 and leave the
  // budget whole. Code 3 is then offered 100 / 3 = 33 and takes its 4; code 1 is offered 96 / 2 =
  // 48 and code 2 the last 48. In the second case the small code takes 10 of the 50 offered and
  // the big one gets the other 90.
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
    // The array listed starts without values on purpose of the contract: ShareFindings writes an
    // element for each code, also for those with a count of 0, and the loop below compares them
    // all.
    int64_t counts[kFindingCodes] = {}, listed[kFindingCodes], want[kFindingCodes] = {};
    for (auto [code, n] : c.counts) counts[code] = n;
    for (auto [code, n] : c.listed) want[code] = n;
    ShareFindings(counts, c.budget, listed);
    EXPECT_LE(std::accumulate(listed, listed + kFindingCodes, int64_t(0)), c.budget);
    for (int code = 0; code < kFindingCodes; ++code) EXPECT_EQ(listed[code], want[code]) << code;
  }
}

// The MFNs the strip accounts for, to be compared with the size of the table: a gap or an overlap
// between segments changes the sum. On the way it checks that the counts of a Mixed segment add up
// to its length; segments of one status carry no counts, so theirs are not looked at.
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
  // The damaged MFN splits the second active stretch in three, which gives the runs 1-10, 11,
  // 12-14, 15, 16-20 and 21-30.
  BaseAudit r;
  // 1-10 active, 11 deleted, 12-20 active but 15 damaged, 21-30 unused.
  MakeResult(
      30, 64 * 512,
      [](int32_t mfn) { return mfn == 11  ? -2048
                               : mfn > 20 ? 0
                                          : Active(2 + mfn / 4, 0); }, r);
  // The entry of MFN 15 stays an active one; the flag alone makes it Damaged in the strip, since
  // StatusOfPlace looks at the flag before the state.
  MarkMfn(r.mfns, 15, kMfnDamaged);
  PageData data;
  BuildCellsAndStrip(r, data);
  EXPECT_FALSE(data.strip_sliced);
  // An assertion that ends the test, because the loop below indexes six segments.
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
  // MFNs 1 to 40,000 change status at each step, so the runs pass kStripSegments early in the
  // pass. From then on only the slices, which were counted from the first MFN, can describe the
  // whole table.
  MakeResult(
      count, 1 << 20,
      [](int32_t mfn) { return mfn > 40000 || mfn % 2 == 0 ? Active(3, 0) : -2048; }, r);
  PageData data;
  BuildCellsAndStrip(r, data);
  EXPECT_TRUE(data.strip_sliced);
  // The rounding up is done in integers: (50,001 + 3,999) / 4,000 = 13. That makes 3,847 slices,
  // the last of them holding just 3 MFNs.
  EXPECT_EQ(data.slice_mfns, 13);  // 50,001 / 4,000, rounded up
  EXPECT_LE(data.strip.size(), size_t(kStripSegments));
  EXPECT_EQ(Covered(data), count);
  // The first slice holds MFNs 1 to 13, of which 7 are deleted and 6 active. Mixed slices are
  // never joined, even side by side, since each has counts of its own.
  EXPECT_EQ(data.strip.front().status, StripStatus::Mixed);
  EXPECT_EQ(data.strip.back().status, StripStatus::Active) << "pure slices are joined";
  // The bound leaves room for where the slices fall. The slice of MFNs 39,989 to 40,001 is still
  // mixed, so the joined active stretch runs from 40,002 to 50,001, which is 10,000 MFNs.
  EXPECT_GE(data.strip.back().length, 9999);
}

// A table of few entries in use over many MFNs (a cross-reference file of
// holes): the MFNs it holds nothing about are one stretch of unused ones,
// in runs and in slices alike, and every MFN is covered once.
TEST(HtmlPageDataTest, StripStepsOverTheMfnsTheTableHoldsNothingAbout) {
  const int32_t count = 10'000'000;
  {
    BaseAudit r;
    ASSERT_TRUE(StartMfnTable(r.mfns, count, 0));
    // An entry at the last MFN but one leaves a hole on each side of it: a long one from 4 to
    // count - 2, which is count - 5 MFNs, and a single MFN after it. The second checks that the
    // pass also covers a hole that reaches the end of the table.
    for (int32_t mfn : {1, 2, 3, count - 1}) ASSERT_TRUE(SetMfnEntry(r.mfns, mfn, Active(3, 0)));
    r.master_bytes = 64 * 512;
    PageData data;
    BuildCellsAndStrip(r, data);
    EXPECT_FALSE(data.strip_sliced);
    ASSERT_EQ(data.strip.size(), 4u);
    const StripStatus want[] = {StripStatus::Active, StripStatus::Unused, StripStatus::Active,
                                StripStatus::Unused};
    const int32_t lengths[] = {3, count - 5, 1, 1};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(data.strip[i].status, want[i]) << i;
      EXPECT_EQ(data.strip[i].length, lengths[i]) << i;
    }
    // Block 3 is cell 2, as blocks count from 1 and a file of 64 blocks has one block per cell.
    // The record after the long hole lands there too.
    EXPECT_EQ(data.cells[2].mfns, 4);
  }
  {
    // Alternating statuses in the first 10,000 MFNs make the strip slices.
    BaseAudit r;
    ASSERT_TRUE(StartMfnTable(r.mfns, count, 0));
    // A slice is 2,500 MFNs wide here, so these fill the first four slices exactly and the hole
    // begins at the start of the fifth. The entry at the last MFN makes the final slice mixed:
    // 2,499 unused and 1 active.
    for (int32_t mfn = 1; mfn <= 10'000; ++mfn) {
      ASSERT_TRUE(SetMfnEntry(r.mfns, mfn, mfn % 2 == 0 ? Active(3, 0) : -2048));
    }
    ASSERT_TRUE(SetMfnEntry(r.mfns, count, Active(3, 0)));
    r.master_bytes = 64 * 512;
    PageData data;
    BuildCellsAndStrip(r, data);
    EXPECT_TRUE(data.strip_sliced);
    EXPECT_EQ(Covered(data), count);
    int64_t unused = 0, active = 0;
    // The totals have to be gathered from two places: a Mixed segment tells its statuses in
    // counts, while in a pure one SlicesToStrip sets the counts to zero and only the length
    // remains.
    for (const StripSegment& seg : data.strip) {
      if (seg.status == StripStatus::Mixed) {
        unused += seg.counts[int(StripStatus::Unused)];
        active += seg.counts[int(StripStatus::Active)];
      } else if (seg.status == StripStatus::Unused) {
        unused += seg.length;
      } else if (seg.status == StripStatus::Active) {
        active += seg.length;
      }
    }
    // The 5,000 even MFNs among the first 10,000, and the last MFN of the table.
    EXPECT_EQ(active, 5'001);
    EXPECT_EQ(unused, count - 10'001);
  }
}

TEST(HtmlPageDataTest, MapOfRunsOfBlocks) {
  // A last block that is only partly filled counts as a block, so 513 bytes make 2. For 10,000
  // blocks the run is (10,000 + 3,999) / 4,000 = 3 blocks, and the 3,334th run holds only the last
  // block. An empty file has no runs but keeps 1 block per run, so that nothing divides by zero.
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
    // The first block past the end belongs to no run even when the last run has room for it: with
    // 10,000 blocks in runs of 3, block 10,001 would otherwise fall in run 3,333.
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
  // The order of the entries exercises the run that BuildCellsAndStrip remembers between MFNs. MFN
  // 4 points outside the file and leaves an empty range behind, so MFN 6 has its block looked up
  // afresh and is counted in cell 0.
  MakeResult(
      6, 2000 * 512, [&](int32_t mfn) { return entries[mfn - 1]; }, r);
  MarkMfn(r.mfns, 6, kMfnDamaged);
  PageData data;
  // This has to come before CountCellFinding, because it replaces the cells with new ones and
  // would wipe the findings counted so far.
  BuildCellsAndStrip(r, data);
  std::vector<MapCell>& cells = data.cells;
  Finding f;
  f.block = 3;
  // The severities do not come in order: the worst rises from info to damage at SharedRecord and
  // stays there, since only a more severe finding takes its place. The count still goes up with
  // each of the four.
  for (FindingCode code : {FindingCode::OldVersions, FindingCode::SharedRecord,
                           FindingCode::PointerPastEnd, FindingCode::RecordLocked}) {
    f.code = code;
    CountCellFinding(data.map, f, cells);
  }
  // A finding with block 0 names no block: RunOfBlock gives -1 and no cell changes, which is why
  // cell 2 ends with 4 findings and not 5.
  f.block = 0;
  CountCellFinding(data.map, f, cells);
  ASSERT_EQ(cells.size(), 2000u);
  EXPECT_EQ(cells[0].mfns, 3);
  EXPECT_EQ(cells[0].first_mfn, 1);
  EXPECT_EQ(cells[0].last_mfn, 6);
  // This count comes from the flag set on MFN 6 and not from the findings, which CountCellFinding
  // keeps apart from the MFN counts.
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
  // The bytes are written as hex escapes, which in C++ run on for as long as hex digits follow. A
  // letter from a to f right after one would become part of it; the z after \x85 does not.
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
    // A fresh string for each case, as AppendHtmlText adds to what is already there.
    std::string out;
    AppendHtmlText(out, c.text);
    EXPECT_EQ(out, c.html) << c.text;
  }
  // The values sit on both sides of the first comma, and the minus sign must not count as a digit
  // when the groups of three are made.
  EXPECT_EQ(Grouped(0), "0");
  EXPECT_EQ(Grouped(999), "999");
  EXPECT_EQ(Grouped(1000), "1,000");
  EXPECT_EQ(Grouped(-1234567), "-1,234,567");
}

// Findings and codes stay empty whatever the verdict, so a test that needs them sets them itself.
PageEntry EntryOf(int number, const std::string& name, PageVerdict verdict) {
  PageEntry entry;
  entry.number = number;
  entry.name = name;
  entry.verdict = verdict;
  return entry;
}

// Read in binary so that line ends are not translated and the comparison really is byte for byte.
// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(SONDA_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HtmlPageTest, PageHoldsItsStylesheetAndScriptByteForByte) {
  const std::string style = SourceFile("src/outputs/page/page.css");
  const std::string script = SourceFile("src/outputs/page/page.js");
  ASSERT_FALSE(style.empty());
  ASSERT_FALSE(script.empty());
  // The constants built into the program must equal the files in the source tree, so a change to
  // page.css or page.js that does not reach them fails here.
  EXPECT_EQ(kPageStyle, style);
  EXPECT_EQ(kPageScript, script);
  std::string head, tail;
  const std::vector<PageEntry> entries = {EntryOf(1, "BASE", PageVerdict::Clean)};
  AppendPageHead(PageHeading{"1.0", "today", 1}, entries, {0}, 0, head);
  AppendPageTail(entries, tail);
  // Both texts go into the page unescaped, with nothing between their last byte and the closing
  // tag.
  EXPECT_NE(head.find("<style>\n" + style + "</style>\n"), std::string::npos);
  EXPECT_NE(tail.find("<script>\n" + script + "</script>\n</body>"), std::string::npos);
}

TEST(HtmlPageTest, ANameCannotEndTheDataOrTheMarkup) {
  BaseAudit r;
  // The name closes a script element and opens another, so it would run if it reached either the
  // markup or the script's data as it stands.
  r.base = "x</script><script>alert(1)</script>";
  MakeResult(
      1, 512, [](int32_t) { return Active(1, 64); }, r);
  // The result has no findings, so the base is clean and the flag alone decides between a section
  // and a table row; both forms write the name.
  for (bool clean_as_row : {false, true}) {
    PagePart part;
    AppendBaseSection(r, 1, clean_as_row, part);
    const std::string& page = part.html;
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("x&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
    const std::string open = clean_as_row ? "<tr" : "<section",
                      close = clean_as_row ? "</tr>\n" : "</section>\n";
    // Parts are put together one after another, so each has to begin and end with its own element.
    EXPECT_EQ(page.find(open), 0u);
    EXPECT_EQ(page.substr(page.size() - close.size()), close);
    // The list at the top names it too.
    std::string head;
    // The second base is needed, since a page of one has no list, and the first is entered as
    // damaged because clean bases are left out of it.
    AppendPageHead(
        PageHeading{"1.0", "today", 2},
        {EntryOf(1, r.base, PageVerdict::Damaged), EntryOf(2, "other", PageVerdict::Clean)}, {0, 1},
        0, head);
    EXPECT_EQ(head.find("<script>alert"), std::string::npos);
    EXPECT_NE(head.find("x&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
  }
  CloseFindingStore(r.findings);
}

TEST(HtmlPageTest, BasesAreInPageOrderWorstFirst) {
  const PageVerdict v[] = {PageVerdict::Clean,      PageVerdict::Vanished, PageVerdict::Damaged,
                           PageVerdict::Unreadable, PageVerdict::Warnings, PageVerdict::Damaged,
                           PageVerdict::Clean};
  std::vector<PageEntry> entries;
  for (int i = 0; i < 7; ++i) entries.push_back(EntryOf(i + 1, "B" + std::to_string(i + 1), v[i]));
  // These are indexes into the entries, one less than the numbers. Bases of equal verdict keep the
  // order of their numbers: 2 before 5 for the damaged, 0 before 6 for the clean.
  EXPECT_EQ(PageOrder(entries), (std::vector<size_t>{2, 5, 4, 3, 1, 0, 6}));
}

// The top of a page of several bases: the bases per verdict (vanished ones
// only when there are any), the findings per severity, the exit status, and
// the bases that are not clean listed in page order with what they found.
TEST(HtmlPageTest, TopTellsTheTotalsAndListsTheBasesWorstFirst) {
  struct Case {
    std::vector<PageVerdict> verdicts;
    const char* totals;
    std::vector<std::string> listed;  // names, in the list's order
  };
  // The cases also cover the wording: one warning is singular and none is plural. The exit status
  // is the one handed to AppendPageHead, not worked out from the verdicts.
  const Case cases[] = {
      {{PageVerdict::Clean, PageVerdict::Warnings, PageVerdict::Damaged},
       "<strong>3 bases</strong>: <span data-bases=\"damaged\">1 damaged</span>, "
       "<span data-bases=\"warnings\">1 with warnings</span>, "
       "<span data-bases=\"unreadable\">0 not read</span>, "
       "<span data-bases=\"clean\">1 clean</span>. Findings: "
       "<span data-findings=\"damage\">3</span> damage, "
       "<span data-findings=\"warning\">1</span> warning, "
       "<span data-findings=\"info\">1</span> info. Exit status of the scan: 2.",
       {"B3", "B2"}},
      {{PageVerdict::Vanished, PageVerdict::Clean, PageVerdict::Unreadable},
       "<strong>3 bases</strong>: <span data-bases=\"damaged\">0 damaged</span>, "
       "<span data-bases=\"warnings\">0 with warnings</span>, "
       "<span data-bases=\"unreadable\">1 not read</span>, "
       "<span data-bases=\"vanished\">1 vanished</span>, "
       "<span data-bases=\"clean\">1 clean</span>. Findings: "
       "<span data-findings=\"damage\">0</span> damage, "
       "<span data-findings=\"warning\">0</span> warnings, "
       "<span data-findings=\"info\">0</span> info. Exit status of the scan: 2.",
       {"B3", "B1"}},
  };
  for (const Case& c : cases) {
    std::vector<PageEntry> entries;
    for (size_t i = 0; i < c.verdicts.size(); ++i) {
      // The vanished base has no warning counted here because its entry is made directly;
      // AppendVanishedSection, which would count one, is not called.
      entries.push_back(EntryOf(int(i + 1), "B" + std::to_string(i + 1), c.verdicts[i]));
      // A damaged base found 3 damage and 1 info; one with warnings 1 warning.
      if (c.verdicts[i] == PageVerdict::Damaged) {
        entries.back().findings[int(Severity::Damage)] = 3;
        entries.back().findings[int(Severity::Info)] = 1;
      }
      if (c.verdicts[i] == PageVerdict::Warnings) {
        entries.back().findings[int(Severity::Warning)] = 1;
      }
    }
    std::string head;
    AppendPageHead(PageHeading{"1.0", "today", entries.size()}, entries, PageOrder(entries), 2,
                   head);
    EXPECT_NE(head.find("<p class=\"totals\">" + std::string(c.totals) + "</p>"), std::string::npos)
        << head;
    std::vector<std::string> listed;
    for (size_t at = head.find("<li data-verdict"); at != std::string::npos;
         at = head.find("<li data-verdict", at + 1)) {
      // The name starts after the quote and bracket that end the link's opening tag, hence the 2,
      // and runs to the closing tag. This relies on the link's last attribute being quoted.
      const size_t name = head.find("\">", head.find("<a ", at)) + 2;
      listed.push_back(head.substr(name, head.find("</a>", name) - name));
    }
    EXPECT_EQ(listed, c.listed);
  }
  std::string head;
  // A damaged base, so that the list is missing because the page has one base and not because that
  // base is clean.
  const std::vector<PageEntry> damaged = {EntryOf(1, "B1", PageVerdict::Damaged)};
  AppendPageHead(PageHeading{"1.0", "today", 1}, damaged, {0}, 2, head);
  EXPECT_EQ(head.find("<ol class=\"bases\">"), std::string::npos) << "a page of one lists none";
  EXPECT_EQ(head.find("<div class=\"verdict-filter\""), std::string::npos);
}

// The legend at the end: every code a base of the page found, the worst
// first, with the catalogue's meaning and what to do; no other code.
TEST(HtmlPageTest, LegendTellsWhatEveryCodeFoundMeans) {
  std::vector<PageEntry> entries = {EntryOf(1, "B1", PageVerdict::Damaged),
                                    EntryOf(2, "B2", PageVerdict::Clean)};
  const FindingCode info = FindingCode::OldVersions, damage = FindingCode::XrefLostRecord,
                    warning = FindingCode::RecordLocked;
  // The codes are spread over two bases, and one is on a base entered as clean: the legend goes by
  // the codes of all entries, whatever their verdicts.
  entries[0].codes.set(size_t(info));
  entries[0].codes.set(size_t(damage));
  entries[1].codes.set(size_t(warning));
  std::string tail;
  AppendPageTail(entries, tail);
  size_t last = 0;
  for (FindingCode code : {damage, warning, info}) {
    const FindingRow& row = RowOf(code);
    const size_t at = tail.find(std::string("<dt id=\"code-") + row.name + "\">");
    ASSERT_NE(at, std::string::npos) << row.name;
    EXPECT_GT(at, last) << "in order of severity";
    last = at;
    std::string meaning, action;
    AppendHtmlText(meaning, row.meaning);
    AppendHtmlText(action, row.action);
    // The search starts at the code's own heading, so the same words standing earlier in the page
    // cannot satisfy it. The texts are escaped first, as the page writes them.
    EXPECT_NE(tail.find("<dd><p>" + meaning + "</p><p><strong>What to do:</strong> " + action, at),
              std::string::npos)
        << row.name;
  }
  size_t defined = 0;
  for (size_t at = tail.find("<dt id=\"code-"); at != std::string::npos;
       at = tail.find("<dt id=\"code-", at + 1)) {
    ++defined;
  }
  // Counting the headings shows that no code beyond the three has slipped in, which the searches
  // above would not notice.
  EXPECT_EQ(defined, 3u);
  tail.clear();
  AppendPageTail({EntryOf(1, "B1", PageVerdict::Clean)}, tail);
  EXPECT_EQ(tail.find("What the codes mean"), std::string::npos) << "no legend without codes";
}

TEST(HtmlPageTest, BasesNotScannedHaveTheirSectionsAndVerdicts) {
  PagePart unreadable, vanished;
  AppendUnreadableSection("A<B", "no cross-reference file", 3, unreadable);
  AppendVanishedSection("GONE", "in the baseline: 12 active", 4, vanished);
  EXPECT_EQ(unreadable.entry.verdict, PageVerdict::Unreadable);
  EXPECT_EQ(unreadable.entry.number, 3);
  EXPECT_EQ(unreadable.entry.name, "A<B");
  EXPECT_EQ(vanished.entry.verdict, PageVerdict::Vanished);
  EXPECT_EQ(vanished.entry.name, "GONE");
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // part begins with its section. The anchor comes from the number given, 3, not from how many
  // parts were made.
  EXPECT_EQ(unreadable.html.rfind("<section class=\"base\" id=\"b3\"", 0), 0u);
  EXPECT_NE(unreadable.html.find("data-verdict=\"unreadable\""), std::string::npos);
  EXPECT_NE(unreadable.html.find("A&lt;B"), std::string::npos);
  EXPECT_NE(unreadable.html.find("no cross-reference file"), std::string::npos);
  EXPECT_NE(vanished.html.find("data-verdict=\"vanished\""), std::string::npos);
  EXPECT_NE(vanished.html.find("in the baseline: 12 active"), std::string::npos);
}

}  // namespace
}  // namespace sonda
