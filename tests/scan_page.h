// Reading back a page of sonda-scan --html by the markup its writer makes:
// its top (the totals, the list of bases, the table of clean bases), its
// bases in page order, each a section (its name and verdict, the counts it
// shows, its map cells, the rows of its findings table and the data it
// embeds for the script: the cells' values, the strip, the findings listed
// after the rows) or a row of the table of clean bases, and the meanings
// of the codes at its end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace sonda_test {

struct PageRow {
  int64_t order = 0;  // the finding's place in the order found, from 1
  std::string code;   // filled in from the page's words: the code's name
  int64_t mfn = 0;    // 0: none
  int64_t block = 0, offset = 0;
  std::string message;
  int code_number = 0;
  std::string severity;  // filled in from the page's words
};

struct PageSection {
  std::string html;
  int number = 0;       // from its id, b<number>: its place in the run, from 1
  bool as_row = false;  // a row of the table of clean bases, not a section
  std::string name;
  std::string verdict;                    // data-verdict: clean, warnings, damaged, unreadable
  std::map<std::string, int64_t> counts;  // data-count spans
  std::vector<PageRow> rows;  // the findings listed: the table's markup rows, then the data's
  size_t markup_rows = 0;     // of them, in the markup
  std::vector<int> cells;     // each map cell's class number: 0 none, 1 info, 2 warning, 3 damage
  nlohmann::json data;        // null for an unreadable base
};

// "1,234" -> 1234; anything not a number -> 0.
inline int64_t Ungrouped(const std::string& text) {
  int64_t value = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c != ',') {
      return 0;
    }
  }
  return any ? value : 0;
}

// 1234 -> "1,234", as the page writes numbers.
inline std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value), text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

inline std::string Unescaped(std::string text) {
  static const std::pair<const char*, const char*> kReferences[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [reference, character] : kReferences) {
    for (size_t at = text.find(reference); at != std::string::npos;
         at = text.find(reference, at + 1)) {
      text.replace(at, std::string(reference).size(), character);
    }
  }
  return text;
}

// The text between `open` (after `from`) and `close`; "" when absent.
inline std::string Between(const std::string& text, const std::string& open,
                           const std::string& close, size_t from = 0) {
  const size_t start = text.find(open, from);
  if (start == std::string::npos) return "";
  const size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) return "";
  return text.substr(start + open.size(), end - start - open.size());
}

// The text of markup, without its tags and with its references undone.
inline std::string TextOf(const std::string& html) {
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') in_tag = false;
  }
  return Unescaped(text);
}

// The cells of each row of a table's body (<th> or <td>), as text.
inline std::vector<std::vector<std::string>> BodyCells(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  const std::string body = Between(table, "<tbody>", "</tbody>");
  for (size_t at = body.find("<tr"); at != std::string::npos; at = body.find("<tr", at + 1)) {
    const std::string row = body.substr(at, body.find("</tr>", at) - at);
    std::vector<std::string>& cells = rows.emplace_back();
    for (size_t c = row.find("<t", 1); c != std::string::npos; c = row.find("<t", c + 1)) {
      const size_t start = row.find('>', c) + 1;
      const size_t end = row.find("</t", start);
      cells.push_back(TextOf(row.substr(start, end - start)));
      c = end;
    }
  }
  return rows;
}

// The findings the table lists: its rows in the markup (# and code as the
// table shows them; the code's number and severity are filled in from the
// page's words), then the section's data.
inline std::vector<PageRow> RowsOf(const std::string& html, const nlohmann::json& data,
                                   size_t& markup_rows) {
  std::vector<PageRow> rows;
  for (const auto& cells : BodyCells(Between(html, "<table class=\"findings\"", "</table>"))) {
    EXPECT_EQ(cells.size(), 7u);
    if (cells.size() != 7) continue;
    rows.push_back({Ungrouped(cells[0]), cells[2], cells[3] == "&mdash;" ? 0 : Ungrouped(cells[3]),
                    Ungrouped(cells[4]), Ungrouped(cells[5]), cells[6], -1, cells[1]});
  }
  markup_rows = rows.size();
  for (const auto& f : data["findings"]) {
    EXPECT_EQ(f.size(), 6u) << f.dump();
    rows.push_back({f[0], "", f[2], f[3], f[4], f[5], f[1], ""});
  }
  return rows;
}

inline PageSection ReadSection(const std::string& html) {
  PageSection s;
  s.html = html;
  s.number = int(Ungrouped(Between(html, "id=\"b", "\"")));
  s.name = Unescaped(Between(html, "<span class=\"name\">", "</span>"));
  s.verdict = Between(html, "data-verdict=\"", "\"");
  for (size_t at = html.find("<span data-count=\""); at != std::string::npos;
       at = html.find("<span data-count=\"", at + 1)) {
    const std::string key = Between(html, "data-count=\"", "\"", at);
    s.counts[key] = Ungrouped(Between(html, "\">", "</span>", at));
  }
  const std::string grid = Between(html, "<div class=\"map\"", "</div>\n</div>");
  for (size_t at = grid.find("<i"); at != std::string::npos; at = grid.find("<i", at + 1)) {
    s.cells.push_back(grid.compare(at, 11, "<i class=\"k") == 0 ? grid[at + 11] - '0' : 0);
  }
  const std::string data =
      Unescaped(Between(html, "<div class=\"sonda-data\" hidden data-json='", "'></div>"));
  if (!data.empty()) {
    s.data = nlohmann::json::parse(data);
    s.rows = RowsOf(html, s.data, s.markup_rows);
  }
  return s;
}

// A row of the table of clean bases: base, layout, active, inactive,
// deleted, unused, master and cross-reference bytes, info findings ("code
// count, ..." or a dash).
inline PageSection ReadCleanRow(const std::string& html) {
  PageSection s;
  s.html = html;
  s.as_row = true;
  s.number = int(Ungrouped(Between(html, "id=\"b", "\"")));
  s.verdict = "clean";
  const auto cells = BodyCells("<tbody>" + html + "</tbody>");
  if (cells.size() != 1 || cells[0].size() != 9) {
    ADD_FAILURE() << html;
    return s;
  }
  const std::vector<std::string>& c = cells[0];
  s.name = c[0];
  const char* const keys[] = {"active", "inactive",     "deleted",
                              "unused", "master_bytes", "xref_bytes"};
  for (int k = 0; k < 6; ++k) s.counts[keys[k]] = Ungrouped(c[size_t(k + 2)]);
  int64_t findings = 0;
  std::stringstream words(c[8]);
  for (std::string word; words >> word;) {
    if (word.back() == ',') word.pop_back();
    findings += Ungrouped(word);
  }
  s.counts["findings"] = findings;
  return s;
}

// The words the page's head gives its script: the codes' names and
// severities, the severities' words, the strip's statuses and letters.
inline nlohmann::json PageWords(const std::string& page) {
  return nlohmann::json::parse(
      Between(page, "<script type=\"application/json\" id=\"sonda-words\">", "</script>"));
}

// The bases of a page in page order: the rows of the table of clean bases,
// then the sections.
inline std::vector<PageSection> ReadPage(const std::string& page) {
  const nlohmann::json words = PageWords(page);
  std::map<std::string, int> numbers;
  for (size_t c = 0; c < words["codes"].size(); ++c) numbers[words["codes"][c][0]] = int(c);
  std::vector<PageSection> sections;
  const std::string clean = Between(page, "<table class=\"clean\"", "</table>");
  const std::string clean_body = Between(clean, "<tbody>", "</tbody>");
  for (size_t at = clean_body.find("<tr"); at != std::string::npos;
       at = clean_body.find("<tr", at + 1)) {
    sections.push_back(ReadCleanRow(clean_body.substr(at, clean_body.find("</tr>", at) + 5 - at)));
  }
  for (size_t at = page.find("<section class=\"base\""); at != std::string::npos;
       at = page.find("<section class=\"base\"", at + 1)) {
    sections.push_back(ReadSection(page.substr(at, page.find("</section>", at) - at)));
    for (PageRow& row : sections.back().rows) {
      if (row.code_number < 0) {
        EXPECT_TRUE(numbers.count(row.code)) << row.code;
        row.code_number = numbers.count(row.code) ? numbers[row.code] : 0;
      }
      const nlohmann::json& code = words["codes"].at(size_t(row.code_number));
      const std::string severity = words["severities"].at(code[1].get<size_t>());
      if (!row.severity.empty()) {
        EXPECT_EQ(row.severity, severity) << row.code;
      }
      row.code = code[0];
      row.severity = severity;
    }
  }
  return sections;
}

// The bases of a page in the order of the run.
inline std::vector<PageSection> InRunOrder(std::vector<PageSection> sections) {
  std::stable_sort(sections.begin(), sections.end(),
                   [](const PageSection& a, const PageSection& b) { return a.number < b.number; });
  return sections;
}

// What the top of a page says: the bases per verdict and the findings per
// severity of the totals, the exit status, and the list of the bases that
// are not clean, in its order.
struct PageTop {
  std::map<std::string, int64_t> bases, findings;
  int exit_status = -1;
  struct Item {
    int number = 0;
    std::string name, verdict, found;
  };
  std::vector<Item> list;
  bool filter = false;  // the filter by verdict's place is there
};

inline PageTop ReadTop(const std::string& page) {
  PageTop top;
  const std::string totals = Between(page, "<p class=\"totals\">", "</p>");
  for (const char* kind : {"bases", "findings"}) {
    const std::string key = std::string("<span data-") + kind + "=\"";
    for (size_t at = totals.find(key); at != std::string::npos; at = totals.find(key, at + 1)) {
      const std::string name = Between(totals, key, "\"", at);
      const std::string text = Between(totals, "\">", "</span>", at);
      (std::string(kind) == "bases" ? top.bases : top.findings)[name] =
          Ungrouped(text.substr(0, text.find(' ')));
    }
  }
  const std::string status = Between(totals, "Exit status of the scan: ", ".");
  if (!status.empty()) top.exit_status = int(Ungrouped(status));
  top.filter = page.find("<div class=\"verdict-filter\"") != std::string::npos;
  const std::string list = Between(page, "<ol class=\"bases\">", "</ol>");
  for (size_t at = list.find("<li"); at != std::string::npos; at = list.find("<li", at + 1)) {
    const std::string item_html = list.substr(at, list.find("</li>", at) - at);
    PageTop::Item item;
    item.verdict = Between(item_html, "data-verdict=\"", "\"");
    item.number = int(Ungrouped(Between(item_html, "href=\"#b", "\"")));
    item.name = Unescaped(Between(item_html, "\">", "</a>", item_html.find("<a ")));
    item.found = Between(item_html, "<span class=\"found\">", "</span>");
    top.list.push_back(item);
  }
  return top;
}

// The meaning and what to do of each code the legend at the page's end
// explains, by code.
inline std::map<std::string, std::pair<std::string, std::string>> ReadMeanings(
    const std::string& page) {
  std::map<std::string, std::pair<std::string, std::string>> meanings;
  const std::string legend = Between(page, "<dl class=\"meanings\">", "</dl>");
  for (size_t at = legend.find("<dt id=\"code-"); at != std::string::npos;
       at = legend.find("<dt id=\"code-", at + 1)) {
    const std::string code = Between(legend, "<dt id=\"code-", "\"", at);
    const std::string dd = Between(legend, "<dd>", "</dd>", at);
    meanings[code] = {TextOf(Between(dd, "<p>", "</p>")),
                      TextOf(Between(dd, "<strong>What to do:</strong> ", "</p>"))};
  }
  return meanings;
}

}  // namespace sonda_test
