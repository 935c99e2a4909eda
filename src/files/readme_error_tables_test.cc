// The README's tables of runtime errors, of their places and of how system
// errors become them say what the code's tables hold: the same numbers, the
// same places, the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/dos_errors.h"
#include "platform/error_places.h"
#include "platform/runtime_errors.h"

namespace sonda {
namespace {

std::string ReadReadme() {
  std::ifstream in(std::string(SONDA_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(std::string cell) {
  cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
  const size_t first = cell.find_first_not_of(' ');
  const size_t last = cell.find_last_not_of(' ');
  return first == std::string::npos ? "" : cell.substr(first, last - first + 1);
}

// The rows of the README's table under the heading line `heading`, each as
// its cells without blanks around them or the markup of code.
std::vector<std::vector<std::string>> TableRows(const std::string& readme,
                                                const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  const size_t at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return rows;
  std::istringstream lines(readme.substr(at + heading.size() + 2));
  std::string line;
  std::getline(lines, line);  // |---|---|
  while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    std::string cell;
    while (std::getline(parts, cell, '|')) cells.push_back(Trimmed(cell));
    rows.push_back(cells);
  }
  return rows;
}

// Row by row, so that a failure names the row that differs.
template <typename Key>
void ExpectSameRows(const std::map<Key, std::string>& readme,
                    const std::map<Key, std::string>& code) {
  for (const auto& [key, words] : code) {
    const auto found = readme.find(key);
    if (found == readme.end()) {
      ADD_FAILURE() << "README.md has no row for " << key << " (" << words << ")";
    } else {
      EXPECT_EQ(found->second, words) << "the row for " << key;
    }
  }
  for (const auto& [key, words] : readme) {
    if (!code.contains(key))
      ADD_FAILURE() << "the code has no row for " << key << " (" << words << ")";
  }
}

TEST(ReadmeErrorTablesTest, RuntimeErrorsAreTheCodesTable) {
  const auto rows = TableRows(ReadReadme(), "| NNN | cause |");
  ASSERT_FALSE(rows.empty()) << "no table of runtime errors in README.md";
  std::map<int, std::string> readme;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u) << row[0];
    EXPECT_TRUE(readme.emplace(std::stoi(row[0]), row[1]).second) << "twice: " << row[0];
  }
  std::map<int, std::string> code;
  for (const RuntimeErrorRow& row : RuntimeErrorTable()) code.emplace(row.number, row.cause);
  ExpectSameRows(readme, code);
}

// A place as the runtime error's line shows it: "0005:0004".
std::string PlaceText(uint32_t place) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned(place >> 16), unsigned(place & 0xFFFF));
  return text;
}

TEST(ReadmeErrorTablesTest, PlacesAreTheCodesTable) {
  const auto rows = TableRows(ReadReadme(), "| place | operation |");
  ASSERT_FALSE(rows.empty()) << "no table of places in README.md";
  std::map<std::string, std::string> readme;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u) << row[0];
    EXPECT_TRUE(std::regex_match(row[0], std::regex("[0-9A-F]{4}:[0-9A-F]{4}")))
        << "not one place: " << row[0];
    EXPECT_TRUE(readme.emplace(row[0], row[1]).second) << "twice: " << row[0];
  }
  std::map<std::string, std::string> code;
  for (const ErrorPlaceRow& row : ErrorPlaceTable()) {
    EXPECT_TRUE(code.emplace(PlaceText(row.place), row.operation).second)
        << "twice in the code: " << PlaceText(row.place);
  }
  ExpectSameRows(readme, code);
}

int ErrnoNamed(const std::string& name) {
  for (int error = 1; error < 4096; ++error) {
    const char* known = strerrorname_np(error);
    if (known != nullptr && name == known) return error;
  }
  return 0;
}

int FirstNumberIn(const std::string& text) {
  std::smatch number;
  return std::regex_search(text, number, std::regex("[0-9]+")) ? std::stoi(number[0]) : -1;
}

// Each row names errno values and the first number of each side is what
// the table makes of them; the row without a name is what it makes of any
// other errno.
TEST(ReadmeErrorTablesTest, ErrnoRowsAreTheCodesTable) {
  const auto rows = TableRows(ReadReadme(), "| errno | reading | writing |");
  ASSERT_FALSE(rows.empty()) << "no table of errno values in README.md";
  std::set<int> readme;
  bool any_other = false;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u) << row[0];
    SCOPED_TRACE(row[0]);
    const int reading = FirstNumberIn(row[1]);
    const int writing = FirstNumberIn(row[2]);
    const std::regex name("E[A-Z0-9]+");
    std::vector<int> errors;
    for (std::sregex_iterator it(row[0].begin(), row[0].end(), name), end; it != end; ++it) {
      const int error = ErrnoNamed(it->str());
      EXPECT_NE(error, 0) << "no such errno: " << it->str();
      errors.push_back(error);
      readme.insert(error);
    }
    if (errors.empty()) {
      any_other = true;
      errors = {EINVAL, ECONNRESET};  // named by no row
    }
    for (int error : errors) {
      EXPECT_EQ(DosError(error, IoSide::Read), reading) << strerrorname_np(error);
      EXPECT_EQ(DosError(error, IoSide::Write), writing) << strerrorname_np(error);
    }
  }
  EXPECT_TRUE(any_other) << "no row for the errno values the table does not name";
  std::set<int> code;
  for (const ErrnoRow& row : ErrnoTable()) code.insert(row.error);
  EXPECT_EQ(readme, code);
}

// The Windows table: each row names GetLastError's codes by name and
// number, "ERROR_SHARING_VIOLATION (32)"; the row without one is what the
// table makes of any other code.
TEST(ReadmeErrorTablesTest, WindowsRowsAreTheCodesTable) {
  const auto rows = TableRows(ReadReadme(), "| Windows error | reading | writing |");
  ASSERT_FALSE(rows.empty()) << "no table of Windows errors in README.md";
  std::set<int> readme;
  bool any_other = false;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u) << row[0];
    SCOPED_TRACE(row[0]);
    std::vector<int> codes;
    const std::regex named("ERROR_[A-Z_]+ \\(([0-9]+)\\)");
    for (std::sregex_iterator it(row[0].begin(), row[0].end(), named), end; it != end; ++it) {
      codes.push_back(std::stoi((*it)[1]));
      EXPECT_TRUE(readme.insert(codes.back()).second) << "twice: " << codes.back();
    }
    if (codes.empty()) {
      any_other = true;
      codes = {1, 6, 87};  // ERROR_INVALID_FUNCTION, _INVALID_HANDLE, _INVALID_PARAMETER
    }
    for (int code : codes) {
      EXPECT_EQ(DosErrorOfWindowsCode(code, IoSide::Read), FirstNumberIn(row[1])) << code;
      EXPECT_EQ(DosErrorOfWindowsCode(code, IoSide::Write), FirstNumberIn(row[2])) << code;
    }
  }
  EXPECT_TRUE(any_other) << "no row for the codes the table does not name";
  std::set<int> code;
  for (const ErrnoRow& row : WindowsErrorTable()) code.insert(row.error);
  EXPECT_EQ(readme, code);
}

}  // namespace
}  // namespace sonda
