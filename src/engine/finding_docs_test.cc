// The README's table of finding codes and the manual's FINDINGS section
// against the catalogue: every code once, with its severity and the
// catalogue's sentence on what it means (and, in the manual, on what to do),
// and no code the catalogue lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/finding_codes.h"

namespace sonda {
namespace {

std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(std::string(SONDA_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Without(std::string text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Documented {
  std::string severity;
  std::string text;
  int times = 0;
};

// The code rows of the table whose head is `| code | severity | what it
// means |`: `code` -> its severity and meaning, backticks taken out.
std::map<std::string, Documented> ReadmeRows(const std::string& readme) {
  std::map<std::string, Documented> rows;
  bool in_table = false;
  for (const std::string& line : Lines(readme)) {
    if (line == "| code | severity | what it means |") {
      in_table = true;
      continue;
    }
    if (!in_table || line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells;
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trimmed(cell));
    if (cells.size() < 3) continue;
    Documented& row = rows[Without(cells[0], "`")];
    row.severity = cells[1];
    row.text = Without(cells[2], "`");
    ++row.times;
  }
  return rows;
}

// The entries of the manual's FINDINGS section: `.TP`, `.B code`, then its
// text up to the next request, under the heading of its severity.
std::map<std::string, Documented> ManualEntries(const std::string& manual) {
  std::map<std::string, Documented> entries;
  bool in_section = false;
  std::string severity;
  Documented* entry = nullptr;
  for (const std::string& raw : Lines(manual)) {
    const std::string line = Without(raw, "\\");
    if (raw.rfind(".SH", 0) == 0) {
      in_section = raw == ".SH FINDINGS";
      entry = nullptr;
      continue;
    }
    if (!in_section) continue;
    if (line == "Damage:") severity = "damage";
    if (line == "Warnings:") severity = "warning";
    if (line.rfind("Information", 0) == 0) severity = "info";
    if (raw.rfind(".B ", 0) == 0 && entry == nullptr) {
      entry = &entries[line.substr(3)];
      entry->severity = severity;
      ++entry->times;
    } else if (raw.rfind(".", 0) == 0) {
      entry = nullptr;
    } else if (entry != nullptr) {
      entry->text += entry->text.empty() ? line : " " + line;
    }
  }
  return entries;
}

void ExpectEveryCodeOnce(const std::map<std::string, Documented>& documented, bool with_action) {
  EXPECT_EQ(documented.size(), size_t(kFindingCodes)) << "no code the catalogue lacks";
  for (int c = 0; c < kFindingCodes; ++c) {
    const FindingRow& row = RowOf(FindingCode(c));
    SCOPED_TRACE(row.name);
    const auto it = documented.find(row.name);
    ASSERT_NE(it, documented.end()) << "missing";
    EXPECT_EQ(it->second.times, 1);
    EXPECT_EQ(it->second.severity, SeverityWord(row.severity));
    const std::string text =
        with_action ? std::string(row.meaning) + " " + row.action : std::string(row.meaning);
    EXPECT_EQ(it->second.text, text);
  }
}

TEST(FindingDocsTest, ReadmeTableIsTheCatalogue) {
  const std::string readme = ReadSourceFile("README.md");
  ASSERT_FALSE(readme.empty());
  ExpectEveryCodeOnce(ReadmeRows(readme), false);
}

TEST(FindingDocsTest, ManualFindingsAreTheCatalogue) {
  const std::string manual = ReadSourceFile("man/sonda-scan.1");
  ASSERT_FALSE(manual.empty());
  ExpectEveryCodeOnce(ManualEntries(manual), true);
}

}  // namespace
}  // namespace sonda
