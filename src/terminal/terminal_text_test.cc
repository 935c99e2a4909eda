// Console text for the terminal: glyphs, controls, and cutting what would
// scroll off the screen anyway.
#include "terminal/terminal_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sonda {
namespace {

std::string Converted(const std::string& text) {
  std::string out(text.size() * 3, '\0');
  out.resize(ConsoleTextToUtf8(text, out.data()));
  return out;
}

TEST(ConsoleTextTest, ControlsTheConsoleObeysStayOthersBecomeGlyphs) {
  EXPECT_EQ(Converted("MFN: 12."), "MFN: 12.");
  EXPECT_EQ(Converted("a\r\nb\x07\x08"), "a\r\nb\x07\x08");
  EXPECT_EQ(Converted("\x1b[2J"), "\xe2\x86\x90[2J");  // ESC is the left arrow glyph
  EXPECT_EQ(Converted(std::string("\x00\x09\x7f\x83", 4)), " \xe2\x97\x8b\xe2\x8c\x82\xc3\xa2");
}

// A small terminal: rows of cells, a cursor, scrolling at the bottom, the
// deferred wrap at the last column, and the two sequences a cut puts in.
struct MiniTerminal {
  int rows, columns;
  std::vector<std::string> screen;
  int row = 0, column = 0;
  bool wrap_pending = false;

  MiniTerminal(int r, int c, int start_row) : rows(r), columns(c), row(start_row) {
    for (int i = 0; i < rows; ++i) screen.push_back(std::string(columns, char('A' + i % 26)));
  }

  void LineFeed() {
    if (row + 1 < rows) {
      ++row;
    } else {
      screen.erase(screen.begin());
      screen.push_back(std::string(columns, ' '));
    }
  }

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b') {
        size_t end = bytes.find_first_of("JH", i);
        std::string sequence = bytes.substr(i, end - i + 1);
        if (sequence == "\x1b[2J") {
          for (auto& line : screen) line.assign(columns, ' ');
        } else {
          row = std::stoi(sequence.substr(2)) - 1;
          column = 0;
        }
        wrap_pending = false;
        i = end;
      } else if (c == '\r') {
        column = 0;
        wrap_pending = false;
      } else if (c == '\n') {
        LineFeed();
        wrap_pending = false;
      } else {
        if (wrap_pending) {
          column = 0;
          LineFeed();
          wrap_pending = false;
        }
        screen[row][column] = c;
        if (column + 1 < columns) {
          ++column;
        } else {
          wrap_pending = true;
        }
      }
    }
  }
};

std::string Cut(const std::string& text, int rows) {
  const size_t cut = ScrolledAwayLength(text, rows);
  if (cut == 0) return text;
  return "\x1b[2J\x1b[" + std::to_string(rows) + ";1H" + text.substr(cut);
}

TEST(ScrolledAwayTest, CutsOnlyWhenEveryVisibleRowWillHaveScrolledIn) {
  const std::string line = "MFN: 1.\r\n";
  std::string text;
  for (int i = 0; i < 9; ++i) text += line;
  EXPECT_EQ(ScrolledAwayLength(text, 5), 5 * line.size());  // 9 = 2 * 5 - 1 line ends
  EXPECT_EQ(ScrolledAwayLength(text.substr(line.size()), 5), 0u);
  EXPECT_EQ(ScrolledAwayLength(text + "part", 5), 5 * line.size());
  EXPECT_EQ(ScrolledAwayLength(text, 0), 0u);
  // The kept text must begin at column 1: a bare line feed before it is not
  // a line end to cut after.
  std::string bare = text;
  bare[4 * line.size() + line.size() - 2] = '.';
  EXPECT_EQ(ScrolledAwayLength(bare, 5), 0u);
}

TEST(ScrolledAwayTest, TheCutTextLeavesTheScreenAsTheWholeTextWould) {
  std::mt19937 random(437);
  for (int trial = 0; trial < 300; ++trial) {
    const int rows = 1 + int(random() % 8);
    const int columns = 4 + int(random() % 10);
    const int start_row = int(random() % rows);
    std::string text = std::string(random() % 5, 'p');  // the end of a line already begun
    const int lines = int(random() % (3 * rows + 2));
    for (int i = 0; i < lines; ++i) {
      text += std::string(random() % (2 * columns), char('a' + i % 26)) + "\r\n";
    }
    text += std::string(random() % 3, 'z');
    MiniTerminal whole(rows, columns, start_row);
    MiniTerminal cut(rows, columns, start_row);
    whole.Feed(text);
    cut.Feed(Cut(text, rows));
    ASSERT_EQ(whole.screen, cut.screen) << "trial " << trial;
    ASSERT_EQ(whole.row, cut.row) << "trial " << trial;
    ASSERT_EQ(whole.column, cut.column) << "trial " << trial;
  }
}

}  // namespace
}  // namespace sonda
