// Names shown on a terminal never move its cursor: every control
// character, every byte that breaks UTF-8 and the backslash escaped; and
// lines wrapped within 80 columns.
#include "outputs/shown_text.h"

#include <gtest/gtest.h>

namespace sonda {
namespace {

TEST(TerminalTextTest, EscapedAsLsDoes) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"bases/cds/CDS", "bases/cds/CDS"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // printable UTF-8 kept
      {"a\x1b[2Jb", "a\\033[2Jb"},                               // C0
      {"tab\there\nnew\rret", "tab\\there\\nnew\\rret"},
      {"\a\b\v\f", "\\a\\b\\v\\f"},
      {"del\x7f", "del\\177"},
      {"c1\xc2\x9b"
       "31m",
       "c1\\302\\23331m"},               // U+009B, the C1 CSI
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // U+00A0 is printable
      {"latin\xe9", "latin\\351"},       // not UTF-8
      {"cut\xe2\x82", "cut\\342\\202"},
      {"back\\slash", "back\\\\slash"},
      {"\\033", "\\\\033"},  // an escape in the name stays apart from one made
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
}

TEST(WrapTextTest, LinesWithinTheWidth) {
  const std::string words =
      "the master file holds 12 superseded copies of records; the first is here (block 1, "
      "offset 64)";
  const std::vector<std::string> lines = WrapText("    info     old-versions   1  ", words, 31);
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), kTextColumns) << lines[i];
    if (i > 0) {
      EXPECT_EQ(lines[i].substr(0, 31), std::string(31, ' '));
      joined += ' ';
    }
    joined += lines[i].substr(i == 0 ? 31 : 31);
  }
  EXPECT_EQ(joined, words);
  // A word longer than a line stands alone, whole.
  const std::string path(100, 'p');
  EXPECT_EQ(WrapText("  reason    ", "no file " + path + " here", 12),
            (std::vector<std::string>{"  reason    no file", std::string(12, ' ') + path,
                                      std::string(12, ' ') + "here"}));
  EXPECT_EQ(WrapText("label ", "", 6), std::vector<std::string>{"label "});
}

}  // namespace
}  // namespace sonda
