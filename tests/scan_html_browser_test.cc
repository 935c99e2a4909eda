// The page of sonda-scan --html in a real browser, headless Chromium: it
// loads from a file with no console error and no request beyond itself;
// its top lists the bases worst first, with the clean ones as rows of a
// table, and filters them by verdict; its DOM shows the counts, one cell
// per run of blocks and the finding of each damaged cell, the findings
// with their severities and codes, the strip's statuses in words; a cell
// shows what it holds when the keyboard or the pointer comes to it, and
// shows its findings in the table, scrolled to; the table sorts and
// filters, the strip moves with the keys; it fits a phone's width with
// its tables' rows stacked and its map's cells a fingertip wide; without
// its script it still shows the totals, the summaries and the first
// findings, and no instruction it cannot follow; a page of 300 bases
// holds them all; and screenshots are taken. With SONDA_SCREENSHOT=FILE.png
// the desktop one is kept there too: the README's picture is made so.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "browser.h"
#include "run_scan.h"
#include "scan_fixtures.h"
#include "scan_page.h"

namespace sonda_test {
namespace {

using nlohmann::json;

// The showcase base, a clean one and one that is not there, scanned into
// one page; and the JSON Lines of the showcase base and of the clean one.
struct ScannedPage {
  std::string dir = MakeTempDir();
  std::string file = dir + "/page.html";
  std::string url = "file://" + file;
  std::string showcase = WriteScanBase(dir, "SHOWCASE", ShowcaseImage());
  std::string clean = WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(30)));
  std::vector<json> lines, clean_lines;
  ScannedPage() {
    const ScanRun run = RunScan({"--html", "page.html", "SHOWCASE", "CLEAN", "MISSING"}, dir);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    for (const std::string& line : Lines(RunScan({"--json", showcase}).out)) {
      lines.push_back(json::parse(line));
    }
    for (const std::string& line : Lines(RunScan({"--json", clean}).out)) {
      clean_lines.push_back(json::parse(line));
    }
  }
  const json& Summary() const { return lines.back(); }
};

struct Driven {
  Browser browser;
  Driven() {
    std::string why;
    if (!StartBrowser(browser, why)) ADD_FAILURE() << why;
  }
  ~Driven() { StopBrowser(browser); }
};

json Eval(Browser& browser, const std::string& expression) {
  const json value = Evaluate(browser, expression);
  EXPECT_FALSE(value.is_object() && value.contains("error")) << expression << ": " << value.dump();
  return value;
}

// Loaded with no error and no request beyond itself, and ready: the page
// draws its strips and marks itself ready at the first frame after its
// script, which may come after the load event.
void LoadCleanly(Browser& browser, const std::string& url) {
  const PageLoad load = LoadPage(browser, url);
  EXPECT_TRUE(load.loaded);
  EXPECT_EQ(load.errors, std::vector<std::string>{});
  EXPECT_EQ(load.requests, std::vector<std::string>{url}) << "the page fetches nothing";
  EXPECT_EQ(Eval(browser,
                 "new Promise(done => { const ready = () => "
                 "document.documentElement.hasAttribute('data-ready') ? done(true) : "
                 "requestAnimationFrame(ready); ready(); })"),
            true);
}

void Key(Browser& browser, const std::string& key) {
  for (const char* type : {"keyDown", "keyUp"}) {
    Command(browser, "Input.dispatchKeyEvent", {{"type", type}, {"key", key}, {"code", key}});
  }
}

// What the DOM of each section shows.
const char kSections[] = R"js((() => [...document.querySelectorAll("section.base")].map(s => ({
  verdict: s.dataset.verdict,
  counts: Object.fromEntries([...s.querySelectorAll("[data-count]")].map(
      e => [e.dataset.count, e.textContent])),
  cells: s.querySelectorAll(".map [role=gridcell]").length,
  labelled: s.querySelectorAll(".map [role=gridcell][aria-label]").length,
  damaged: [...s.querySelectorAll(".map .k3")].map(
      c => ({ i: +c.dataset.i, worst: c.dataset.worst, label: c.getAttribute("aria-label") })),
  rows: s.querySelectorAll("table.findings tbody tr").length,
  severitiesAndCodes: [...s.querySelectorAll("table.findings tbody tr")].map(
      r => [r.cells[1].textContent, r.cells[2].textContent]),
  strip: s.querySelector(".strip canvas") ? s.querySelector(".strip canvas").width : 0,
  stripLegend: [...s.querySelectorAll("[aria-label='Legend of the strip'] li")].map(
      e => e.textContent),
  stripWords: (() => {
    const words = s.querySelector(".strip-words");
    if (!words) return [];
    words.open = true;
    words.dispatchEvent(new Event("toggle"));
    return [...words.querySelectorAll("li")].map(e => e.textContent);
  })()
})))())js";

// The list at the top: each item's name, verdict, and the verdict of the
// section its link goes to.
const char kList[] = R"js([...document.querySelectorAll("ol.bases li")].map(li => ({
  name: li.querySelector("a").textContent, verdict: li.dataset.verdict,
  target: document.querySelector(li.querySelector("a").getAttribute("href")).dataset.verdict
})))js";

// The rows of the table of clean bases, as the text of their cells.
const char kCleanRows[] = R"js([...document.querySelectorAll("table.clean tbody tr")].map(
  r => [...r.cells].map(c => c.textContent)))js";

// The MFNs of each status the strip's words tell: "MFN 3: damaged", "MFN 4
// to 9: active" or, for a slice, "MFN 1 to 50: 46 active, 4 deleted".
std::map<std::string, int64_t> StripWordsCounts(const json& items) {
  std::map<std::string, int64_t> counts;
  for (const json& item : items) {
    const std::string text = item;
    const size_t colon = text.find(": ");
    const std::string range = text.substr(4, colon - 4), statuses = text.substr(colon + 2);
    const size_t to = range.find(" to ");
    const int64_t length = to == std::string::npos ? 1
                                                   : Ungrouped(range.substr(to + 4)) -
                                                         Ungrouped(range.substr(0, to)) + 1;
    if (statuses.find(' ') == std::string::npos) {
      counts[statuses] += length;
      continue;
    }
    std::stringstream parts(statuses);
    std::string count, status;
    while (parts >> count >> status) {
      if (status.back() == ',') status.pop_back();
      counts[status] += Ungrouped(count);
    }
  }
  return counts;
}

TEST(ScanHtmlBrowserTest, PageLoadsAndItsDomShowsTheScan) {
  const ScannedPage page;
  Driven driven;
  Browser& browser = driven.browser;
  ASSERT_TRUE(SetViewport(browser, 1000, 800, false));
  LoadCleanly(browser, page.url);
  // The bases worst first: the damaged one and the one not read in
  // sections, listed at the top with links to them, and the clean one a row
  // of the table of clean bases with its counts.
  const json sections = Eval(browser, kSections);
  ASSERT_EQ(sections.size(), 2u) << sections.dump();
  EXPECT_EQ(sections[0]["verdict"], "damaged");
  EXPECT_EQ(sections[1]["verdict"], "unreadable");
  EXPECT_EQ(Eval(browser, kList), json::parse(R"([
      {"name": "SHOWCASE", "verdict": "damaged", "target": "damaged"},
      {"name": "MISSING", "verdict": "unreadable", "target": "unreadable"}])"));
  const json clean_rows = Eval(browser, kCleanRows);
  ASSERT_EQ(clean_rows.size(), 1u) << clean_rows.dump();
  const json& clean_summary = page.clean_lines.back();
  EXPECT_EQ(clean_rows[0][0], "CLEAN");
  for (size_t k = 0; k < 4; ++k) {
    const char* status = std::array{"active", "inactive", "deleted", "unused"}[k];
    EXPECT_EQ(Ungrouped(clean_rows[0][k + 2]), clean_summary["counts"][status]) << status;
  }
  const json& shown = sections[0];
  const json& summary = page.Summary();
  for (const char* status : {"active", "inactive", "deleted", "unused"}) {
    EXPECT_EQ(Ungrouped(shown["counts"][status]), summary["counts"][status]) << status;
  }
  EXPECT_EQ(Ungrouped(shown["counts"]["findings"]), int64_t(page.lines.size()) - 2);
  // One cell per block (the base has fewer than 4,000), each labelled.
  const int64_t blocks = (page.lines.front()["master_bytes"].get<int64_t>() + 511) / 512;
  EXPECT_EQ(shown["cells"], blocks);
  EXPECT_EQ(shown["labelled"], blocks);
  EXPECT_GT(shown["strip"], 0);
  // The table's rows, in the order found, with each finding's severity and
  // code as the JSON Lines give them.
  std::vector<json> told;
  for (const json& f : page.lines) {
    if (f["type"] == "finding") told.push_back({f["severity"], f["code"]});
  }
  EXPECT_EQ(shown["severitiesAndCodes"], json(told));
  // The strip in words takes in as many MFNs of each status as its legend.
  std::map<std::string, int64_t> legend;
  for (const json& item : shown["stripLegend"]) {
    const std::string text = item;
    legend[text.substr(0, text.find(':'))] = Ungrouped(text.substr(text.find(": ") + 2));
  }
  ASSERT_EQ(legend.size(), 5u) << shown["stripLegend"].dump();
  std::map<std::string, int64_t> in_words = StripWordsCounts(shown["stripWords"]);
  std::erase_if(legend, [](const auto& entry) { return entry.second == 0; });
  EXPECT_EQ(in_words, legend);
  EXPECT_GT(in_words["damaged"], 0);
  // Each damaged cell carries a damage finding of its block, and every
  // block of the file that damage names is such a cell.
  std::map<int64_t, std::set<std::string>> damage_at;
  for (const json& f : page.lines) {
    if (f["type"] == "finding" && f["severity"] == "damage" && f["block"] >= 1 &&
        f["block"] <= blocks) {
      damage_at[f["block"].get<int64_t>() - 1].insert(f["code"]);
    }
  }
  ASSERT_FALSE(damage_at.empty());
  ASSERT_EQ(shown["damaged"].size(), damage_at.size());
  for (const json& cell : shown["damaged"]) {
    const auto codes = damage_at.find(cell["i"].get<int64_t>());
    ASSERT_NE(codes, damage_at.end()) << cell.dump();
    EXPECT_TRUE(codes->second.count(cell["worst"])) << cell.dump();
    EXPECT_NE(cell["label"].get<std::string>().find("damage, " + cell["worst"].get<std::string>()),
              std::string::npos)
        << cell.dump();
  }
  // The picture: what a damaged cell shows when the keyboard comes to it.
  Eval(browser, "document.querySelector('#b1 .map [data-worst=\"xref-lost-record\"]').focus()");
  const std::string shot = page.dir + "/desktop.png";
  EXPECT_TRUE(Screenshot(browser, shot, 1750));
  if (const char* keep = getenv("SONDA_SCREENSHOT"); keep != nullptr && *keep != '\0') {
    EXPECT_TRUE(Screenshot(browser, keep, 1750));
  }
}

TEST(ScanHtmlBrowserTest, CellsTableAndStripAnswerKeysAndPointer) {
  const ScannedPage page;
  Driven driven;
  Browser& browser = driven.browser;
  ASSERT_TRUE(SetViewport(browser, 1000, 800, false));
  LoadCleanly(browser, page.url);
  const char* info = "document.querySelector('#b1-cell').textContent";
  // The keyboard: into the map, one cell on.
  Eval(browser, "document.querySelector('#b1 .map [tabindex=\"0\"]').focus()");
  Key(browser, "ArrowRight");
  EXPECT_EQ(Eval(browser, "document.activeElement.dataset.i"), "1");
  EXPECT_EQ(Eval(browser, info).get<std::string>().rfind("Cell 2 of ", 0), 0u);
  // A damaged cell: its finding, with its message, in words.
  json lost;
  for (const json& f : page.lines) {
    if (f["type"] == "finding" && f["code"] == "xref-lost-record") lost = f;
  }
  ASSERT_FALSE(lost.is_null());
  const std::string cell = "document.querySelector('#b1 .map [data-i=\"" +
                           std::to_string(lost["block"].get<int>() - 1) + "\"]')";
  Eval(browser, cell + ".focus()");
  const std::string words = Eval(browser, info);
  EXPECT_NE(words.find("xref-lost-record at MFN "), std::string::npos) << words;
  EXPECT_NE(words.find(lost["message"].get<std::string>()), std::string::npos) << words;
  // The pointer over the first cell.
  const json box = Eval(browser,
                        "(() => { const r = document.querySelector('#b1 .map "
                        "[data-i=\"0\"]').getBoundingClientRect(); return [r.x + "
                        "r.width / 2, r.y + r.height / 2]; })()");
  Command(browser, "Input.dispatchMouseEvent",
          {{"type", "mouseMoved"}, {"x", box[0]}, {"y", box[1]}});
  EXPECT_EQ(Eval(browser, info).get<std::string>().rfind("Cell 1 of ", 0), 0u);
  // The table: sorted by MFN, filtered by code.
  Eval(browser, "document.querySelectorAll('#b1 table.findings th button')[3].click()");
  const json mfns = Eval(browser,
                         "[...document.querySelectorAll('#b1 table.findings tbody tr')]"
                         ".map(r => parseInt(r.cells[3].textContent.replace(/,/g, '')) || 0)");
  ASSERT_EQ(mfns.size(), page.lines.size() - 2);
  EXPECT_TRUE(std::is_sorted(mfns.begin(), mfns.end())) << mfns.dump();
  Eval(browser,
       "(() => { const s = document.querySelector('#b1 .filters select'); s.value = "
       "[...s.options].find(o => o.text.startsWith('xref-lost-record')).value; "
       "s.dispatchEvent(new Event('change')); })()");
  EXPECT_EQ(Eval(browser,
                 "document.querySelectorAll('#b1 table.findings tbody tr:not([hidden])')"
                 ".length"),
            page.Summary()["findings"]["xref-lost-record"]);
  // The strip: to its end with the keyboard.
  Eval(browser, "document.querySelector('#b1 .strip').focus()");
  Key(browser, "End");
  EXPECT_NE(Eval(browser, "document.querySelector('#b1 .strip').getAttribute('aria-valuetext')")
                .get<std::string>()
                .find("2,400"),
            std::string::npos);
}

// "Show this cell's findings in the table" for a damaged cell of the
// first section: the table is scrolled to and shows that cell's findings.
void ExpectShowInTableScrollsToIt(Browser& browser, const ScannedPage& page) {
  json lost;
  for (const json& f : page.lines) {
    if (f["type"] == "finding" && f["code"] == "xref-lost-record") lost = f;
  }
  ASSERT_FALSE(lost.is_null());
  const std::string index = std::to_string(lost["block"].get<int>() - 1);
  Eval(browser, "document.querySelector('#b1 .map [data-i=\"" + index + "\"]').click()");
  const char* filters_top = "document.querySelector('#b1 .filters').getBoundingClientRect().top";
  ASSERT_GT(Eval(browser, filters_top).get<double>(), Eval(browser, "innerHeight").get<double>())
      << "the table is out of view before";
  Eval(browser,
       "[...document.querySelectorAll('#b1-cell button')].find(b => "
       "b.textContent.startsWith('Show this cell')).click()");
  const double top = Eval(browser, filters_top);
  EXPECT_GE(top, -1);
  EXPECT_LT(top, Eval(browser, "innerHeight / 2").get<double>());
  const json blocks = Eval(browser,
                           "[...document.querySelectorAll('#b1 table.findings tbody tr')]"
                           ".map(r => r.cells[4].textContent)");
  ASSERT_FALSE(blocks.empty());
  for (const json& block : blocks) EXPECT_EQ(block, lost["block"].dump());
}

TEST(ScanHtmlBrowserTest, ShowInTheTableScrollsToIt) {
  const ScannedPage page;
  for (const bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "desktop");
    Driven driven;
    ASSERT_TRUE(phone ? SetViewport(driven.browser, 390, 844, true)
                      : SetViewport(driven.browser, 1000, 800, false));
    LoadCleanly(driven.browser, page.url);
    ExpectShowInTableScrollsToIt(driven.browser, page);
  }
}

// The cells of the tables that a phone's screen would cut: outside it, or
// holding more than they show.
const char kCutCells[] = R"js([...document.querySelectorAll(
    "table.findings tbody tr:nth-child(-n+30) td, table.codes td, table.clean td, table.clean th")]
  .filter(c => { const r = c.getBoundingClientRect();
    return r.width > 0 && (r.left < -0.5 || r.right > innerWidth + 0.5 ||
                           c.scrollWidth > c.clientWidth + 1); })
  .map(c => c.textContent))js";

// At 390 pixels nothing lies to the right of the screen: the tables' rows
// are stacked, each cell whole within the screen (they used to show three
// columns and hide the rest); the map's cells are at least 24 pixels wide
// for a finger, as many to a row as fit.
TEST(ScanHtmlBrowserTest, FitsAPhone) {
  const ScannedPage page;
  Driven driven;
  Browser& browser = driven.browser;
  ASSERT_TRUE(SetViewport(browser, 390, 844, true));
  LoadCleanly(browser, page.url);
  EXPECT_EQ(Eval(browser, "document.documentElement.scrollWidth <= window.innerWidth"), true);
  EXPECT_EQ(Eval(browser, kCutCells), json::array());
  EXPECT_EQ(Eval(browser,
                 "[...document.querySelectorAll('.scroll')].filter(e => e.scrollWidth > "
                 "e.clientWidth + 1).length"),
            0);
  EXPECT_GT(Eval(browser, "document.querySelectorAll('table.findings tbody tr').length"), 0);
  const json widths = Eval(
      browser,
      "[...document.querySelectorAll('#b1 .map i')].map(c => c.getBoundingClientRect().width)");
  ASSERT_FALSE(widths.empty());
  EXPECT_GE(*std::min_element(widths.begin(), widths.end()), 24.0);
  const int columns =
      Eval(browser, "document.querySelector('#b1 .map [role=row]').children.length");
  const double map_width = Eval(browser, "document.querySelector('#b1 .map').clientWidth");
  EXPECT_EQ(columns, int((map_width + 1) / 25));
  EXPECT_TRUE(Screenshot(browser, page.dir + "/phone.png", 1600));
}

// What the reader sees of a base's findings table without the script.
const char kTableWithoutScript[] = R"js(((id) => {
  const s = document.getElementById(id);
  return { rows: s.querySelectorAll("table.findings tbody tr").length,
           first: [...s.querySelector("table.findings tbody tr").cells].map(c => c.textContent),
           text: s.innerText };
}))js";

// Without its script: the totals, the list of bases, each base's summary
// and findings per code, the map's colours, the first 200 findings of a
// base as rows of its table (saying how many more there are) and the
// legend; nothing that only the script makes work (the strip's empty box,
// the filters) and no instruction for it ("Point at a cell").
TEST(ScanHtmlBrowserTest, ReadsWithoutItsScript) {
  const ScannedPage page;
  WriteScanBase(page.dir, "CROWDED", CrowdedImage(400));
  const ScanRun run =
      RunScan({"--html", "plain.html", "SHOWCASE", "CROWDED", "CLEAN", "MISSING"}, page.dir);
  ASSERT_EQ(run.exit_code, 3) << run.err;
  const std::string file = page.dir + "/plain.html";
  const std::vector<PageSection> sections = InRunOrder(ReadPage(ReadFile(file)));
  ASSERT_EQ(sections.size(), 4u);
  const PageSection& crowded = sections[1];
  ASSERT_GT(crowded.rows.size(), 300u);
  Driven driven;
  Browser& browser = driven.browser;
  ASSERT_TRUE(SetViewport(browser, 1000, 800, false));
  ASSERT_FALSE(Command(browser, "Emulation.setScriptExecutionDisabled", {{"value", true}})
                   .contains("error"));
  const PageLoad load = LoadPage(browser, "file://" + file);
  EXPECT_TRUE(load.loaded);
  EXPECT_EQ(load.errors, std::vector<std::string>{});
  EXPECT_EQ(Eval(browser, "document.documentElement.hasAttribute('data-ready')"), false)
      << "the script ran";
  const std::string text = Eval(browser, "document.body.innerText");
  for (const char* said :
       {"Scripts are off", "4 bases: 2 damaged", "Exit status of the scan: 3", "SHOWCASE",
        "1 clean base", "Findings per code", "Map of the master file", "What the codes mean",
        "Here are the first 200; the other "}) {
    EXPECT_NE(text.find(said), std::string::npos) << said;
  }
  for (const char* instruction : {"Point at", "arrow keys", "Show:", "The map in words"}) {
    EXPECT_EQ(text.find(instruction), std::string::npos) << instruction;
  }
  EXPECT_EQ(Eval(browser,
                 "[...document.querySelectorAll('.strip, .info, .verdict-filter, details.words')]"
                 ".filter(e => e.offsetParent !== null).length"),
            0);
  // The rows: the first 200 in the order found, as the page's data has them.
  for (const PageSection* s : {&sections[0], &crowded}) {
    SCOPED_TRACE(s->name);
    const json table =
        Eval(browser, std::string(kTableWithoutScript) + "('b" + std::to_string(s->number) + "')");
    EXPECT_EQ(table["rows"], std::min<size_t>(200, s->rows.size()));
    const PageRow& first = s->rows[0];
    EXPECT_EQ(table["first"],
              json({"1", first.severity, first.code, first.mfn ? Grouped(first.mfn) : "\u2014",
                    Grouped(first.block), Grouped(first.offset), first.message}));
  }
  // Then with the script: every listed finding can be shown, a page of
  // rows at a time, the markup's first.
  ASSERT_FALSE(Command(browser, "Emulation.setScriptExecutionDisabled", {{"value", false}})
                   .contains("error"));
  LoadCleanly(browser, "file://" + file);
  const std::string more =
      "document.querySelector('#b" + std::to_string(crowded.number) + " .scroll.tall + button')";
  while (Eval(browser, more + ".hidden") == false) Eval(browser, more + ".click()");
  const json orders =
      Eval(browser, "[...document.querySelectorAll('#b" + std::to_string(crowded.number) +
                        " table.findings tbody tr')].map(r => r.cells[0].textContent)");
  ASSERT_EQ(orders.size(), crowded.rows.size());
  for (size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(orders[i], Grouped(crowded.rows[i].order));
  EXPECT_EQ(Eval(browser, "document.querySelectorAll('.no-script').length"), 0);
}

// The buttons of the filter by verdict, and what each leaves in view: the
// verdicts of the sections, of the list's items and whether the table of
// clean bases shows.
TEST(ScanHtmlBrowserTest, FiltersTheBasesByVerdict) {
  const ScannedPage page;
  WriteScanBase(page.dir, "WARNED", LockedImage());
  ASSERT_EQ(RunScan({"--html", "page.html", "SHOWCASE", "CLEAN", "MISSING", "WARNED"}, page.dir)
                .exit_code,
            3);
  Driven driven;
  Browser& browser = driven.browser;
  ASSERT_TRUE(SetViewport(browser, 1000, 800, false));
  LoadCleanly(browser, page.url);
  EXPECT_EQ(
      Eval(browser,
           "[...document.querySelectorAll('.verdict-filter button')].map(b => b.textContent)"),
      json({"all", "1 damaged", "1 with warnings", "1 not read", "1 clean"}));
  struct Case {
    std::string button;
    json sections, items;
    bool clean_table;
  };
  const Case cases[] = {
      {"1 damaged", {"damaged"}, {"damaged"}, false},
      {"1 with warnings", {"warnings"}, {"warnings"}, false},
      {"1 not read", {"unreadable"}, {"unreadable"}, false},
      {"1 clean", json::array(), json::array(), true},
      {"all", {"damaged", "warnings", "unreadable"}, {"damaged", "warnings", "unreadable"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Eval(browser,
         "[...document.querySelectorAll('.verdict-filter button')].find(b => "
         "b.textContent === '" +
             c.button + "').click()");
    const json seen = Eval(browser, R"js(({
      sections: [...document.querySelectorAll("section.base")].filter(
          e => e.offsetParent !== null).map(e => e.dataset.verdict),
      items: [...document.querySelectorAll("ol.bases li")].filter(
          e => e.offsetParent !== null).map(e => e.dataset.verdict),
      clean: document.querySelector("table.clean").offsetParent !== null,
      pressed: [...document.querySelectorAll(".verdict-filter [aria-pressed=true]")].map(
          b => b.textContent)
    }))js");
    EXPECT_EQ(seen["sections"], c.sections);
    EXPECT_EQ(seen["items"], c.items);
    EXPECT_EQ(seen["clean"], c.clean_table);
    EXPECT_EQ(seen["pressed"], json({c.button}));
  }
}

// A directory of 300 bases: all of them on the page, the damaged and
// warned ones listed first in sections, the clean ones rows of the table of
// clean bases (folded), the totals at the top, the page small.
TEST(ScanHtmlBrowserTest, HoldsADirectoryOfManyBases) {
  const std::string dir = MakeTempDir();
  std::filesystem::create_directories(dir + "/many");
  std::map<std::string, std::string> verdicts;
  for (int i = 0; i < 300; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "b%03d", i);
    const sonda::BaseImage image = i % 97 == 5   ? MixedImage()
                                   : i % 61 == 7 ? LockedImage()
                                                 : sonda::BuildBase(ScanRecords(10 + i % 40));
    verdicts[name] = i % 97 == 5 ? "damaged" : i % 61 == 7 ? "warnings" : "clean";
    WriteScanBase(dir + "/many", name, image);
  }
  const ScanRun run = RunScan({"--html", dir + "/many.html", dir + "/many"});
  ASSERT_EQ(run.exit_code, 2) << run.err;
  const std::string file = dir + "/many.html";
  EXPECT_LT(ReadFile(file).size(), 2u << 20);
  Driven driven;
  Browser& browser = driven.browser;
  ASSERT_TRUE(SetViewport(browser, 1000, 800, false));
  LoadCleanly(browser, "file://" + file);
  const json shown = Eval(browser, R"js(({
    totals: document.querySelector(".totals").textContent,
    list: [...document.querySelectorAll("ol.bases li")].map(
        li => [li.querySelector("a").textContent.replace(/^.*\//, ""), li.dataset.verdict]),
    sections: [...document.querySelectorAll("section.base")].map(
        s => s.querySelector(".name").textContent.replace(/^.*\//, "")),
    clean: [...document.querySelectorAll("table.clean tbody tr")].map(
        r => r.cells[0].textContent.replace(/^.*\//, "")),
    folded: !document.getElementById("clean").open
  }))js");
  std::vector<std::string> worst, clean;
  for (const char* verdict : {"damaged", "warnings"}) {
    for (const auto& [name, v] : verdicts) {
      if (v == verdict) worst.push_back(name);
    }
  }
  for (const auto& [name, v] : verdicts) {
    if (v == "clean") clean.push_back(name);
  }
  json list = json::array();
  for (const std::string& name : worst) list.push_back({name, verdicts[name]});
  EXPECT_EQ(shown["list"], list);
  EXPECT_EQ(shown["sections"], json(worst));
  EXPECT_EQ(shown["clean"], json(clean));
  EXPECT_EQ(shown["folded"], true);
  EXPECT_EQ(shown["totals"].get<std::string>().rfind("300 bases: 4 damaged, 5 with warnings, 0 not "
                                                     "read, 291 clean. ",
                                                     0),
            0u)
      << shown["totals"];
}

}  // namespace
}  // namespace sonda_test
