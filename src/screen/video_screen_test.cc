// The text screen on plain cell areas: texts, filled rectangles, the cursor's
// wrap and saved screens. Every area sits between guard bytes that no call
// may touch.
#include "screen/video_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "screen/attributes.h"
#include "screen/cell_area_test_support.h"

namespace sonda {
namespace {


class TextScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 17; ++i) Attributes().entry[i] = Entry(i);
  }
};

TEST_F(TextScreen, TextWrapsFromColumn80ToColumn1OfTheNextRow) {
  CellArea area;
  WriteText(1, 79, MakeText("ABCD"), 3, area.cells());
  EXPECT_EQ(area.Changed(), (std::set<std::pair<int, int>>{{1, 79}, {1, 80}, {2, 1}, {2, 2}}));
  EXPECT_EQ(area.Char(1, 79), 'A');
  EXPECT_EQ(area.Char(1, 80), 'B');
  EXPECT_EQ(area.Char(2, 1), 'C');
  EXPECT_EQ(area.Char(2, 2), 'D');
  for (auto [r, c] : area.Changed()) EXPECT_EQ(area.Attr(r, c), Entry(3));
}

TEST_F(TextScreen, CodeZeroEndsTheTextAndAnEmptyTextWritesNothing) {
  CellArea area;
  WriteText(10, 10, MakeText(std::string_view("AB\0D", 4)), 5, area.cells());
  EXPECT_EQ(area.Changed(), (std::set<std::pair<int, int>>{{10, 10}, {10, 11}}));
  CellArea empty;
  WriteText(10, 10, ShortText{}, 5, empty.cells());
  EXPECT_TRUE(empty.Changed().empty());
}

TEST_F(TextScreen, BothBytesOfEveryCellAreWritten) {
  CellArea area;
  WriteText(25, 1, MakeText("xy"), 17, area.cells());
  WriteText(25, 1, MakeText("Q"), 9, area.cells());
  EXPECT_EQ(area.Char(25, 1), 'Q');
  EXPECT_EQ(area.Attr(25, 1), Entry(9));
  EXPECT_EQ(area.Char(25, 2), 'y');
  EXPECT_EQ(area.Attr(25, 2), Entry(17));
}

TEST_F(TextScreen, CellsOffTheScreenAreDropped) {
  struct Case {
    int16_t row, column;
    const char* text;
    std::set<std::pair<int, int>> written;
  };
  const Case cases[] = {
      {25, 79, "ABCD", {{25, 79}, {25, 80}}},  // the wrap would be row 26
      {0, 1, "AB", {}},
      {1, 0, "AB", {{1, 1}}},
      {0, 80, "AB", {{1, 1}}},
      {-3, 5, "AB", {}},
      {26, 1, "AB", {}},
      {1, 81, "AB", {{2, 1}}},  // the first is off the row, the wrap brings the second in
      {1, 32767, "AB", {{2, 1}}},
      {32767, 1, "AB", {}},
      {-32768, -32768, "AB", {}},
  };
  for (const Case& c : cases) {
    CellArea area;
    WriteText(c.row, c.column, MakeText(c.text), 4, area.cells());
    EXPECT_EQ(area.Changed(), c.written) << c.row << "," << c.column;
    EXPECT_TRUE(area.GuardsIntact()) << c.row << "," << c.column;
  }
  CellArea long_text;
  WriteText(24, 1, MakeText(std::string(255, '#')), 4, long_text.cells());
  EXPECT_EQ(long_text.Changed().size(), 160u);
  EXPECT_TRUE(long_text.GuardsIntact());
}

TEST_F(TextScreen, AttributeIndexOutsideTheTableGivesAttributeZero) {
  CellArea area;
  WriteText(1, 1, MakeText("ab"), 0, area.cells());
  WriteText(2, 1, MakeText("cd"), 18, area.cells());
  FillArea(3, 1, 3, 2, 255, '*', area.cells());
  EXPECT_EQ(area.Attr(1, 1), 0);
  EXPECT_EQ(area.Attr(2, 2), 0);
  EXPECT_EQ(area.Attr(3, 2), 0);
  EXPECT_EQ(area.Char(3, 2), '*');
}

TEST_F(TextScreen, FillAreaClipsAtRow25AndColumn80) {
  struct Case {
    uint8_t top, left, bottom, right;
    size_t cells;
    int first_row, first_column, last_row, last_column;
  };
  const Case cases[] = {
      {24, 78, 26, 82, 6, 24, 78, 25, 80}, {1, 1, 25, 80, 2000, 1, 1, 25, 80},
      {0, 0, 2, 3, 6, 1, 1, 2, 3},  // row and column 0 lie off the screen
      {5, 5, 5, 5, 1, 5, 5, 5, 5},         {10, 10, 9, 20, 0, 0, 0, 0, 0},  // top below bottom
      {10, 20, 12, 19, 0, 0, 0, 0, 0},                                      // left right of right
      {255, 255, 255, 255, 0, 0, 0, 0, 0}, {26, 1, 255, 80, 0, 0, 0, 0, 0},
      {1, 81, 25, 255, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CellArea area;
    FillArea(c.top, c.left, c.bottom, c.right, 2, ' ', area.cells());
    auto changed = area.Changed();
    SCOPED_TRACE(testing::Message() << int(c.top) << "," << int(c.left) << "," << int(c.bottom)
                                    << "," << int(c.right));
    EXPECT_EQ(changed.size(), c.cells);
    EXPECT_TRUE(area.GuardsIntact());
    if (c.cells == 0) continue;
    EXPECT_EQ(*changed.begin(), std::make_pair(c.first_row, c.first_column));
    EXPECT_EQ(*changed.rbegin(), std::make_pair(c.last_row, c.last_column));
    for (auto [r, col] : changed) {
      EXPECT_EQ(area.Char(r, col), ' ');
      EXPECT_EQ(area.Attr(r, col), Entry(2));
    }
  }
}

TEST(CursorTarget, ColumnWrapsIntoTheNextRows) {
  struct Case {
    int16_t row, column;
    int want_row, want_column;
  };
  const Case cases[] = {
      {5, 81, 6, 1},  {5, 161, 7, 1},      {25, 81, 26, 1},  // row 26: the console ignores it
      {5, 80, 5, 80}, {5, 160, 6, 80},     {3, 1, 3, 1},          {5, 0, 5, 0},
      {5, -3, 5, -3}, {1, 32767, 410, 47}, {32767, 81, 32768, 1},
  };
  for (const Case& c : cases) {
    CursorPosition p = CursorTarget(c.row, c.column);
    EXPECT_EQ(p.row, c.want_row) << c.row << "," << c.column;
    EXPECT_EQ(p.column, c.want_column) << c.row << "," << c.column;
  }
}

TEST_F(TextScreen, SavedScreenComesBackByteForByte) {
  InitTextScreen();
  CellArea first, second, target;
  for (int i = 0; i < 4000; ++i) first.cells()[i] = uint8_t(i * 7);
  for (int i = 0; i < 4000; ++i) second.cells()[i] = uint8_t(i * 13 + 1);
  SaveScreen(1, first.cells());
  SaveScreen(2, second.cells());
  InitTextScreen();  // a second start-up keeps the images
  RestoreScreen(1, target.cells());
  EXPECT_EQ(std::memcmp(target.cells(), first.cells(), 4000), 0);
  RestoreScreen(2, target.cells());
  EXPECT_EQ(std::memcmp(target.cells(), second.cells(), 4000), 0);
  EXPECT_TRUE(target.GuardsIntact());
}

TEST_F(TextScreen, ImageNumbersOutsideOneToFourDoNothing) {
  InitTextScreen();
  CellArea saved, target;
  for (int i = 0; i < 4000; ++i) saved.cells()[i] = uint8_t(i);
  SaveScreen(3, saved.cells());
  for (uint8_t n : {0, 5, 255}) {
    CellArea other;
    SaveScreen(n, other.cells());
    RestoreScreen(n, target.cells());
    EXPECT_TRUE(target.Changed().empty()) << int(n);
  }
  RestoreScreen(3, target.cells());
  EXPECT_EQ(std::memcmp(target.cells(), saved.cells(), 4000), 0);
  EXPECT_TRUE(target.GuardsIntact());
}

TEST(VideoScreen, GeometryAfterStartUp) {
  InitTextScreen();
  EXPECT_NE(Video().cells, nullptr);
  EXPECT_EQ(Video().right_column, 80);
  EXPECT_EQ(Video().left_column, 1);
  EXPECT_EQ(Video().top_row, 1);
  EXPECT_EQ(Video().bottom_row, 25);
}

}  // namespace
}  // namespace sonda
