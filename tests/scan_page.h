// Reading back a page of sonda-scan --html by the markup its writer makes:
// its sections in order, each with its name and verdict, the counts it
// shows, its map cells, and the data it embeds for the script (the cells'
// values, the strip, the findings its table lists).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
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
  std::string name;
  std::string verdict;                    // data-verdict: clean, warnings, damaged, unreadable
  std::map<std::string, int64_t> counts;  // data-count spans
  std::vector<PageRow> rows;
  std::vector<int> cells;  // each map cell's class number: 0 none, 1 info, 2 warning, 3 damage
  nlohmann::json data;     // null for an unreadable base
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

// The findings the table lists, from the section's data.
inline std::vector<PageRow> RowsOf(const nlohmann::json& data) {
  std::vector<PageRow> rows;
  for (const auto& f : data["findings"]) {
    EXPECT_EQ(f.size(), 6u) << f.dump();
    rows.push_back({f[0], "", f[2], f[3], f[4], f[5], f[1], ""});
  }
  return rows;
}

inline PageSection ReadSection(const std::string& html) {
  PageSection s;
  s.html = html;
  s.name = Unescaped(Between(html, "<span class=\"name\">", "</span>"));
  s.verdict = Between(html, "data-verdict=\"", "\"");
  for (size_t at = html.find("<span data-count=\""); at != std::string::npos;
       at = html.find("<span data-count=\"", at + 1)) {
    const std::string key = Between(html, "data-count=\"", "\"", at);
    s.counts[key] = Ungrouped(Between(html, "\">", "</span>", at));
  }
  const std::string grid = Between(html, "<div class=\"map\"", "</div>\n</div>");
  for (size_t at = grid.find("<i class=\"k"); at != std::string::npos;
       at = grid.find("<i class=\"k", at + 1)) {
    s.cells.push_back(grid[at + 11] - '0');
  }
  const std::string data =
      Between(html, "<script type=\"application/json\" class=\"sonda-data\">", "</script>");
  if (!data.empty()) {
    s.data = nlohmann::json::parse(data);
    s.rows = RowsOf(s.data);
  }
  return s;
}

// The words the page's head gives its script: the codes' names and
// severities, the severities' words, the strip's statuses and letters.
inline nlohmann::json PageWords(const std::string& page) {
  return nlohmann::json::parse(
      Between(page, "<script type=\"application/json\" id=\"sonda-words\">", "</script>"));
}

// The sections of a page, in order.
inline std::vector<PageSection> ReadPage(const std::string& page) {
  const nlohmann::json words = PageWords(page);
  std::vector<PageSection> sections;
  for (size_t at = page.find("<section class=\"base\""); at != std::string::npos;
       at = page.find("<section class=\"base\"", at + 1)) {
    sections.push_back(ReadSection(page.substr(at, page.find("</section>", at) - at)));
    for (PageRow& row : sections.back().rows) {
      const nlohmann::json& code = words["codes"].at(size_t(row.code_number));
      row.code = code[0];
      row.severity = words["severities"].at(code[1].get<size_t>());
    }
  }
  return sections;
}

}  // namespace sonda_test
