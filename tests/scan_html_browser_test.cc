// The page of sonda-scan --html in a real browser, headless Chromium: it
// loads from a file with no console error and no request beyond itself;
// its DOM shows the counts, one cell per run of blocks and the finding of
// each damaged cell, the findings with their severities and codes, the
// strip's statuses in words; a cell shows what it holds when the keyboard or the
// pointer comes to it, the table sorts and filters, the strip moves with
// the keys; it fits a phone's width; and screenshots are taken. With
// SONDA_SCREENSHOT=FILE.png the desktop one is kept there too: the
// README's picture is made so.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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
// one page; and the JSON Lines of the showcase base.
struct ScannedPage {
  std::string dir = MakeTempDir();
  std::string file = dir + "/page.html";
  std::string url = "file://" + file;
  std::string showcase = WriteScanBase(dir, "SHOWCASE", ShowcaseImage());
  std::vector<json> lines;
  ScannedPage() {
    WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(30)));
    const ScanRun run = RunScan({"--html", "page.html", "SHOWCASE", "CLEAN", "MISSING"}, dir);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    for (const std::string& line : Lines(RunScan({"--json", showcase}).out)) {
      const json object = json::parse(line);
      if (object["type"] != "scan" && object["type"] != "totals") lines.push_back(object);  // the base's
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
  const json sections = Eval(browser, kSections);
  ASSERT_EQ(sections.size(), 3u) << sections.dump();
  EXPECT_EQ(sections[0]["verdict"], "damaged");
  EXPECT_EQ(sections[1]["verdict"], "clean");
  EXPECT_EQ(sections[2]["verdict"], "unreadable");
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

TEST(ScanHtmlBrowserTest, FitsAPhone) {
  const ScannedPage page;
  Driven driven;
  Browser& browser = driven.browser;
  ASSERT_TRUE(SetViewport(browser, 390, 844, true));
  LoadCleanly(browser, page.url);
  EXPECT_EQ(Eval(browser, "document.documentElement.scrollWidth <= window.innerWidth"), true);
  const json columns =
      Eval(browser, "document.querySelector('#b1 .map [role=row]').children.length");
  EXPECT_LT(columns, 80);
  EXPECT_GE(columns, 8);
  EXPECT_TRUE(Screenshot(browser, page.dir + "/phone.png", 1600));
}

}  // namespace
}  // namespace sonda_test
