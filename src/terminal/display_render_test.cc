// The cell area into terminal bytes: colours, glyphs, and only what changed.
#include "terminal/display_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sonda {
namespace {

// Starts with both areas all 0/0, so nothing counts as drawn yet. RenderFrame updates `shown`, so
// repeated Frame calls on one Screen act as successive frames, and a test may call Frame just to
// set what the terminal already holds.
struct Screen {
  uint8_t cells[kScreenBytes] = {};
  uint8_t shown[kScreenBytes] = {};

  void Put(int row, int column, uint8_t character, uint8_t attribute) {
    // Rows and columns count from 1 as in the cursor sequences, with two bytes a cell: (3, 10)
    // gives (2 * 80 + 9) * 2 = 338. Nothing checks the range.
    const int offset = ((row - 1) * kScreenColumns + (column - 1)) * 2;
    cells[offset] = character;
    cells[offset + 1] = attribute;
  }

  std::string Frame(const RenderView& view = RenderView{}, bool repaint = false) {
    std::string out;
    RenderFrame(cells, shown, repaint, view, &out);
    return out;
  }
};

std::string Sgr(uint8_t attribute, bool monochrome) {
  std::string out;
  AppendAttributeSgr(attribute, monochrome, &out);
  return out;
}

// The PC has blue in bit 0 and red in bit 2, ANSI the reverse, so 0x1F (background 1, foreground
// 15) becomes 44 and 97. Bit 7 adds blink and leaves the background alone: 0xF0 gives 5;30;47.
TEST(RenderTest, ColourAttributesMapToAnsiOrderBrightAndBlink) {
  // The attribute is an int so that a failure prints it as a hex number; a uint8_t would print as
  // a character.
  const std::vector<std::pair<int, std::string>> cases = {
      {0x07, "\x1b[0;37;40m"},   {0x01, "\x1b[0;34;40m"},   {0x02, "\x1b[0;32;40m"},
      {0x03, "\x1b[0;36;40m"},   {0x04, "\x1b[0;31;40m"},   {0x05, "\x1b[0;35;40m"},
      {0x06, "\x1b[0;33;40m"},   {0x08, "\x1b[0;90;40m"},   {0x0C, "\x1b[0;91;40m"},
      {0x0E, "\x1b[0;93;40m"},   {0x0F, "\x1b[0;97;40m"},   {0x1F, "\x1b[0;97;44m"},
      {0x4E, "\x1b[0;93;41m"},   {0x30, "\x1b[0;30;46m"},   {0x60, "\x1b[0;30;43m"},
      {0x8F, "\x1b[0;5;97;40m"}, {0xF0, "\x1b[0;5;30;47m"},
  };
  for (const auto& [attribute, sgr] : cases) {
    EXPECT_EQ(Sgr(uint8_t(attribute), false), sgr) << std::hex << attribute;
  }
}

// Foreground 1 underlines only on background 0: 0x71 is plain reverse. Background 1 in 0x17 has no
// monochrome form and is dropped.
TEST(RenderTest, MonochromeAttributesUseBoldUnderlineBlinkReverse) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0x07, "\x1b[0m"},   {0x0F, "\x1b[0;1m"},   {0x01, "\x1b[0;4m"}, {0x09, "\x1b[0;1;4m"},
      {0x70, "\x1b[0;7m"}, {0x78, "\x1b[0;1;7m"}, {0x87, "\x1b[0;5m"}, {0xF0, "\x1b[0;5;7m"},
      {0x71, "\x1b[0;7m"}, {0x17, "\x1b[0m"},
  };
  for (const auto& [attribute, sgr] : cases) {
    EXPECT_EQ(Sgr(uint8_t(attribute), true), sgr) << std::hex << attribute;
  }
}

TEST(RenderTest, OneCellIsAddressedColouredAndFramedByCursorSaveRestore) {
  Screen s;
  s.Put(3, 10, 'A', 0x1F);
  // The save and restore are written in octal because an octal escape ends after three digits,
  // while "\x1b7" would take the 7 as a further hex digit.
  EXPECT_EQ(s.Frame(), "\0337\x1b[3;10H\x1b[0;97;44mA\0338");
}

TEST(RenderTest, Cp437GlyphsAreSentAsUtf8) {
  Screen s;
  const uint8_t codes[] = {0xC9, 0xCD, 0xBB, 0x01, 0x7F, 0x00, 0xFF, 0xE0, 0x82, 0xB1, 0x10, 0x20};
  for (int i = 0; i < int(sizeof codes); ++i) s.Put(1, 1 + i, codes[i], 0x07);
  // Twelve adjacent cells with one attribute need one position and one SGR. Character 0 is sent as
  // a space here because its attribute 0x07 makes the cell a drawn one.
  EXPECT_EQ(s.Frame(),
            "\0337\x1b[1;1H\x1b[0;37;40m"
            "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"  // the frame's corner and line
            "\xe2\x98\xba\xe2\x8c\x82 \xc2\xa0"     // smiley, house, 0 as blank, 255
            "\xce\xb1\xc3\xa9\xe2\x96\x92\xe2\x96\xba "
            "\0338");
}

TEST(RenderTest, ARunSharesOnePositionAndSgrChangesOnlyWithTheAttribute) {
  Screen s;
  s.Put(2, 1, 'a', 0x07);
  s.Put(2, 2, 'b', 0x07);
  s.Put(2, 3, 'c', 0x70);
  s.Put(2, 4, 'd', 0x70);
  EXPECT_EQ(s.Frame(), "\0337\x1b[2;1H\x1b[0;37;40mab\x1b[0;30;47mcd\0338");
}

TEST(RenderTest, ASecondFrameSendsOnlyTheChangedCells) {
  Screen s;
  for (int c = 1; c <= 80; ++c) s.Put(1, c, '=', 0x07);
  s.Frame();
  EXPECT_EQ(s.Frame(), "");
  s.Put(1, 40, '#', 0x07);
  s.Put(25, 80, '!', 0x0C);
  EXPECT_EQ(s.Frame(), "\0337\x1b[1;40H\x1b[0;37;40m#\x1b[25;80H\x1b[0;91;40m!\0338");
  EXPECT_EQ(std::memcmp(s.cells, s.shown, kScreenBytes), 0);
}

// Resending two cells takes two bytes, against six for "\x1b[1;4H". The colour survives a jump, so
// Z, P and Q need no SGR of their own.
TEST(RenderTest, ShortGapsOfDrawnCellsAreResentLongerOnesAndUntouchedCellsJumped) {
  Screen s;
  for (int c = 1; c <= 20; ++c) s.Put(1, c, '.', 0x07);
  s.Frame();
  s.Put(1, 1, 'X', 0x07);
  s.Put(1, 4, 'Y', 0x07);   // two unchanged cells between: sent again
  s.Put(1, 12, 'Z', 0x07);  // seven between: jumped
  s.Put(2, 1, 'P', 0x07);
  s.Put(2, 3, 'Q', 0x07);  // (2,2) was never drawn: jumped, not painted
  EXPECT_EQ(s.Frame(), "\0337\x1b[1;1H\x1b[0;37;40mX..Y\x1b[1;12HZ\x1b[2;1HP\x1b[2;3HQ\0338");
}

// Attribute 0x00 becomes a plain reset in monochrome, which would make the hidden 'h' readable, so
// a space goes out in its place.
TEST(RenderTest, MonochromeFrameShowsBlackOnBlackAsBlanks) {
  Screen s;
  s.Put(1, 1, 'h', 0x00);
  s.Put(1, 2, 'i', 0x70);
  RenderView view;
  view.monochrome = true;
  EXPECT_EQ(s.Frame(view), "\0337\x1b[1;1H\x1b[0m \x1b[0;7mi\0338");
}

TEST(RenderTest, ASmallTerminalGetsItsCornerAndTheRestAfterItGrows) {
  Screen s;
  s.Put(1, 40, 'e', 0x07);  // last column of a 40-column terminal
  s.Put(2, 1, 'n', 0x07);
  s.Put(1, 41, 'x', 0x07);
  s.Put(12, 1, 'y', 0x07);
  RenderView small;
  small.rows = 10;
  small.columns = 40;
  // After the last column the cursor's place is not trusted: (2,1) is
  // addressed again.
  EXPECT_EQ(s.Frame(small), "\0337\x1b[1;40H\x1b[0;37;40me\x1b[2;1Hn\0338");
  EXPECT_EQ(s.Frame(small), "");
  // The repaint flag sends all four cells, also those the small view left out; at 80 columns 'e'
  // and 'x' join into one run.
  EXPECT_EQ(s.Frame(RenderView{}, true),
            "\0337\x1b[1;40H\x1b[0;37;40mex\x1b[2;1Hn\x1b[12;1Hy\0338");
}

TEST(RenderTest, RepaintSendsEveryDrawnCellAndBlanksCellsDrawnBefore) {
  Screen s;
  s.Put(5, 5, 'a', 0x07);
  s.Put(6, 6, 'b', 0x07);
  s.Frame();
  s.Put(6, 6, 0, 0);  // drawn, now cleared: must become blank
  EXPECT_EQ(s.Frame(RenderView{}, true),
            "\0337\x1b[5;5H\x1b[0;37;40ma\x1b[6;6H\x1b[0;30;40m \0338");
  // The frame before left (6,6) at 0/0 in `shown` too, so even a repaint now skips it.
  EXPECT_EQ(s.Frame(RenderView{}, true), "\0337\x1b[5;5H\x1b[0;37;40ma\0338");
}

}  // namespace
}  // namespace sonda
