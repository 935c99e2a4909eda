// Framed windows on plain cell areas: shadows, borders, and the opening
// animation watched step by step through the delay hook.
#include "screen/windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "screen/attributes.h"
#include "screen/cell_area_test_support.h"
#include "screen/video_screen.h"

namespace sonda {
namespace {

// These two corners are enough to find a single-line frame in an area. They do not occur in other
// frame styles, which is why Open uses kSingleLine.
constexpr char kTopLeft = char(0xDA);
constexpr char kBottomRight = char(0xD9);

// The fields are int, so sums such as right + 2 cannot wrap as bytes would. Both edges belong to
// the rectangle, and an inverted one contains no cell.
struct Rect {
  int top, left, bottom, right;
  bool operator==(const Rect&) const = default;
  bool Contains(int r, int c) const { return r >= top && r <= bottom && c >= left && c <= right; }
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "{" << r.top << "," << r.left << "," << r.bottom << "," << r.right << "}";
}

// The casts keep the low 8 bits, so the corners have to lie within 0 to 255.
Window WindowOf(Rect r, uint8_t frame_style, uint8_t shadow_side, uint8_t attribute_index) {
  return Window{uint8_t(r.top), uint8_t(r.left), uint8_t(r.bottom), uint8_t(r.right),
                frame_style,    shadow_side,     attribute_index};
}

// What the animation shows at each of its waits.
struct Recording {
  // While this is null, RecordStep notes the waits and looks at no cells.
  CellArea* area = nullptr;
  Rect window{};
  std::vector<Rect> frames;  // the frame on the screen, by its corners
  std::vector<uint16_t> waits;
  bool outside_touched = false;
  bool shadow_seen = false;
};
// Global because DelayFunction is a plain function pointer with no context to carry a recording.
Recording g_recording;

// Corners that are not found stay 0. If several match, the last in reading order wins, so the
// result is right only when the frame of the step before has been blanked.
Rect CurrentFrame(CellArea& area) {
  Rect frame{0, 0, 0, 0};
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (area.Char(r, c) == kTopLeft) frame.top = r, frame.left = c;
      if (area.Char(r, c) == kBottomRight) frame.bottom = r, frame.right = c;
    }
  }
  return frame;
}

// OpenWindow calls this between drawing a frame and blanking it, so the area holds exactly what
// would be seen during the wait.
void RecordStep(uint16_t ms) {
  Recording& rec = g_recording;
  rec.waits.push_back(ms);
  if (rec.waits.size() > 1000) std::abort();  // an animation that never ends
  if (rec.area == nullptr) return;
  rec.frames.push_back(CurrentFrame(*rec.area));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // Both flags stay set once raised, so a fault in one step still shows after the last.
      if (!rec.window.Contains(r, c) && !rec.area->Untouched(r, c)) rec.outside_touched = true;
      // Entry 6 marks a shadow only if the window's own attribute index is not 6, so animated
      // tests must use another.
      if (rec.area->Attr(r, c) == Entry(6)) rec.shadow_seen = true;
    }
  }
}

class Windows : public ::testing::Test {
 protected:
  // The table belongs to the whole program and is read as cells are written, so it is filled
  // before a test draws. Entries 1 to 17 become 0xA1 to 0xB1, all different from the background
  // attribute 0x01.
  void SetUp() override {
    for (int i = 1; i <= 17; ++i) Attributes().entry[i] = Entry(i);
    g_recording = Recording{};
  }

  // Opens the window on `area`, watching every step.
  void Open(CellArea& area, Rect w, uint8_t shadow_side, uint8_t attribute_index,
            uint16_t delay_ms) {
    // Set before the call because the steps are recorded inside it. Earlier frames and waits are
    // kept, so a second Open in one test needs a fresh Recording first.
    g_recording.area = &area;
    g_recording.window = w;
    OpenWindow(WindowOf(w, kSingleLine, shadow_side, attribute_index), delay_ms, area.cells(),
               RecordStep);
  }
};

// For rows 3 to 19 and columns 2 to 61 this is columns 62 and 63 on rows 4 to 21, with columns 3
// to 63 on rows 20 and 21.
bool InRightShadow(Rect w, int r, int c) {
  return ((c == w.right + 1 || c == w.right + 2) && r >= w.top + 1 && r <= w.bottom + 2) ||
         ((r == w.bottom + 1 || r == w.bottom + 2) && c >= w.left + 1 && c <= w.right + 2);
}

// For rows 5 to 10 and columns 3 to 20 this is columns 1 and 2 on rows 6 to 12, with columns 1 to
// 19 on rows 11 and 12.
bool InLeftShadow(Rect w, int r, int c) {
  return ((c == w.left - 2 || c == w.left - 1) && r >= w.top + 1 && r <= w.bottom + 2) ||
         ((r == w.bottom + 1 || r == w.bottom + 2) && c >= w.left - 2 && c <= w.right - 1);
}

TEST_F(Windows, ShadowIsDrawnOnlyWhenItFitsWhole) {
  struct Case {
    Rect window;
    uint8_t side;
    bool drawn;
  };
  // The cases sit on both sides of each limit: bottom 23 and 24, right 78 and 79, left 3 and 2.
  // Sides 0 and 3 name no shadow.
  const Case cases[] = {
      {{3, 2, 19, 61}, kShadowRight, true},  {{3, 2, 23, 78}, kShadowRight, true},
      {{3, 2, 24, 61}, kShadowRight, false}, {{3, 2, 25, 61}, kShadowRight, false},
      {{3, 2, 19, 79}, kShadowRight, false}, {{3, 2, 19, 80}, kShadowRight, false},
      {{5, 3, 10, 20}, kShadowLeft, true},   {{5, 3, 23, 80}, kShadowLeft, true},
      {{5, 2, 10, 20}, kShadowLeft, false},  {{5, 1, 10, 20}, kShadowLeft, false},
      {{5, 10, 24, 20}, kShadowLeft, false}, {{5, 10, 10, 20}, 0, false},
      {{5, 10, 10, 20}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window << " side " << int(c.side));
    CellArea area;
    const Rect w = c.window;
    // Attribute index 1 gives a border of entry 7, so entry 6 can come from the shadow alone.
    DrawFrame(WindowOf(w, kSingleLine, c.side, 1), area.cells());
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        bool expected = c.drawn && (c.side == kShadowRight ? InRightShadow(w, r, col)
                                                           : InLeftShadow(w, r, col));
        ASSERT_EQ(area.Attr(r, col) == Entry(6), expected) << r << "," << col;
      }
    }
    EXPECT_EQ(area.Char(w.top, w.left), kTopLeft);  // the border, shadow or not
    EXPECT_EQ(area.Char(w.bottom, w.right), kBottomRight);
  }
}

TEST_F(Windows, TextUnderAShadowKeepsItsCharacters) {
  CellArea area;
  // Row 11 is the first below the window. The 16 characters fill columns 3 to 18, and the shadow
  // ends at 17, so the "o" lies under it and the final "w" does not.
  WriteText(11, 3, MakeText("under the shadow"), 9, area.cells());
  DrawFrame({5, 2, 10, 15, kDoubleLine, kShadowRight, 9}, area.cells());
  EXPECT_EQ(std::string(1, area.Char(11, 3)) + area.Char(11, 4) + area.Char(11, 17), "uno");
  EXPECT_EQ(area.Attr(11, 3), Entry(6));
  EXPECT_EQ(area.Attr(11, 17), Entry(6));
  EXPECT_EQ(area.Attr(11, 18), Entry(9));  // beyond the shadow's end, right + 2
}

TEST_F(Windows, BorderColourFollowsTheWindowsIndex) {
  struct Case {
    uint8_t index;
    int border_entry;
  };
  // Indices 3 and 4 are the two sides of the change from entry 7 to entry 17; 1 and 12 lie further
  // off.
  for (Case c : {Case{3, 7}, Case{4, 17}, Case{1, 7}, Case{12, 17}}) {
    CellArea area;
    const Rect w{4, 10, 9, 30};
    Open(area, w, 0, c.index, 0);
    for (int r = w.top; r <= w.bottom; ++r) {
      for (int col = w.left; col <= w.right; ++col) {
        bool border = r == w.top || r == w.bottom || col == w.left || col == w.right;
        ASSERT_EQ(area.Attr(r, col), border ? Entry(c.border_entry) : Entry(c.index))
            << int(c.index) << ": " << r << "," << col;
        if (!border) {
          ASSERT_EQ(area.Char(r, col), ' ');
        }
      }
    }
  }
}

TEST_F(Windows, FrameStyleChoosesTheBorderCharacters) {
  struct Case {
    uint8_t style;
    uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
  };
  // The first two styles select box characters. The others, 0 and the blank 32 among them, are
  // drawn as they are.
  const Case cases[] = {
      {kSingleLine, 218, 191, 192, 217, 196, 179},
      {kDoubleLine, 201, 187, 200, 188, 205, 186},
      {219, 219, 219, 219, 219, 219, 219},
      {0, 0, 0, 0, 0, 0, 0},
      {32, 32, 32, 32, 32, 32, 32},
  };
  for (const Case& c : cases) {
    CellArea area;
    DrawFrame({5, 10, 8, 14, c.style, 0, 1}, area.cells());
    EXPECT_EQ(uint8_t(area.Char(5, 10)), c.top_left) << int(c.style);
    EXPECT_EQ(uint8_t(area.Char(5, 14)), c.top_right) << int(c.style);
    EXPECT_EQ(uint8_t(area.Char(8, 10)), c.bottom_left) << int(c.style);
    EXPECT_EQ(uint8_t(area.Char(8, 14)), c.bottom_right) << int(c.style);
    EXPECT_EQ(uint8_t(area.Char(5, 12)), c.horizontal) << int(c.style);
    EXPECT_EQ(uint8_t(area.Char(8, 11)), c.horizontal) << int(c.style);
    EXPECT_EQ(uint8_t(area.Char(6, 10)), c.vertical) << int(c.style);
    EXPECT_EQ(uint8_t(area.Char(7, 14)), c.vertical) << int(c.style);
    EXPECT_TRUE(area.Untouched(6, 12));  // the interior is not drawn
  }
}

TEST_F(Windows, OneRowOrOneColumnFrameIsALineBetweenItsEnds) {
  CellArea row;
  DrawFrame({5, 10, 5, 20, kSingleLine, 0, 1}, row.cells());
  CellArea column;
  DrawFrame({5, 10, 12, 10, kSingleLine, 0, 1}, column.cells());
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // The cells strictly between the ends get the line character; with top equal to bottom, no
      // vertical stroke is drawn.
      if (r == 5 && c > 10 && c < 20) {
        EXPECT_EQ(uint8_t(row.Char(r, c)), 196);
        EXPECT_EQ(row.Attr(r, c), Entry(7));
      } else if (r == 5 && (c == 10 || c == 20)) {
        EXPECT_EQ(row.Char(r, c), kBackground);  // the ends keep their characters
        EXPECT_EQ(row.Attr(r, c), Entry(7));
      } else {
        EXPECT_TRUE(row.Untouched(r, c)) << r << "," << c;
      }
      if (c == 10 && r > 5 && r < 12) {
        EXPECT_EQ(uint8_t(column.Char(r, c)), 179);
      } else if (c == 10 && (r == 5 || r == 12)) {
        EXPECT_EQ(column.Char(r, c), kBackground);
        EXPECT_EQ(column.Attr(r, c), Entry(7));
      } else {
        EXPECT_TRUE(column.Untouched(r, c)) << r << "," << c;
      }
    }
  }
}

// The step at which `edge` of the frame first reaches `place`, from 1.
int StepReaching(const std::vector<Rect>& frames, int Rect::*edge, int place) {
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].*edge == place) return int(i) + 1;
  }
  // Steps count from 1, so 0 means the edge was not seen at that place.
  return 0;
}

TEST_F(Windows, AboutWindowOpensInThirtySteps) {
  CellArea area;
  const Rect w{3, 2, 19, 61};
  Open(area, w, kShadowRight, 7, 10);
  const Recording& rec = g_recording;
  // The edge with the longest way sets the count. From row 10 and column 31, top needs 7 steps,
  // bottom 9, left 29 and right 30.
  ASSERT_EQ(rec.frames.size(), 30u);
  EXPECT_EQ(rec.waits, std::vector<uint16_t>(30, 10));
  EXPECT_EQ(rec.frames[0], (Rect{9, 30, 11, 32}));  // three by three around row 10, column 31
  EXPECT_EQ(StepReaching(rec.frames, &Rect::top, 3), 7);
  EXPECT_EQ(StepReaching(rec.frames, &Rect::bottom, 19), 9);
  EXPECT_EQ(StepReaching(rec.frames, &Rect::left, 2), 29);
  EXPECT_EQ(StepReaching(rec.frames, &Rect::right, 61), 30);
  EXPECT_EQ(rec.frames.back(), w);
  EXPECT_FALSE(rec.outside_touched);
  EXPECT_FALSE(rec.shadow_seen);

  // The end is the blank window with its frame and shadow, as without animation.
  CellArea at_once;
  // Drops the thirty recorded waits, so that the empty list below speaks for the second opening.
  g_recording = Recording{};
  Open(at_once, w, kShadowRight, 7, 0);
  EXPECT_TRUE(g_recording.waits.empty());
  // Compares the guard bytes along with the cells.
  EXPECT_EQ(std::memcmp(area.bytes, at_once.bytes, sizeof area.bytes), 0);
  // Entry 7 is the interior here, since the window's index is 7; its border is therefore entry 17.
  EXPECT_EQ(area.Attr(10, 30), Entry(7));
  EXPECT_EQ(area.Char(10, 30), ' ');
  EXPECT_EQ(area.Attr(3, 2), Entry(17));
  // Row 19 + 2 and column 61 + 2: the outer corner of the shadow.
  EXPECT_EQ(area.Attr(21, 63), Entry(6));
}

TEST_F(Windows, TallWindowOpensInEightSteps) {
  CellArea area;
  // The centre is row (5 + 20 - 1) / 2 = 12 and column (10 + 20 - 1) / 2 = 14. Bottom has the
  // longest way, 8 rows.
  Open(area, {5, 10, 20, 20}, 0, 4, 25);
  const Recording& rec = g_recording;
  ASSERT_EQ(rec.frames.size(), 8u);
  EXPECT_EQ(rec.frames[0], (Rect{11, 13, 13, 15}));  // around row 12, column 14
  EXPECT_EQ(StepReaching(rec.frames, &Rect::left, 10), 4);
  EXPECT_EQ(StepReaching(rec.frames, &Rect::right, 20), 6);
  EXPECT_EQ(StepReaching(rec.frames, &Rect::top, 5), 7);
  EXPECT_EQ(StepReaching(rec.frames, &Rect::bottom, 20), 8);
  EXPECT_FALSE(rec.outside_touched);
}

TEST_F(Windows, TwoByTwoWindowOpensInOneStep) {
  CellArea area;
  // The centre is (5 + 6 - 1) / 2 = 5 both ways, so top and left are already in place and the
  // others move once.
  Open(area, {5, 5, 6, 6}, kShadowRight, 7, 10);
  ASSERT_EQ(g_recording.frames.size(), 1u);
  EXPECT_EQ(g_recording.frames[0], (Rect{5, 5, 6, 6}));
}

TEST_F(Windows, WindowsBreakingTheLimitsStayInsideTheArea) {
  // Windows of one row or column, inverted ones, some past the screen's edges and up to the
  // largest byte, and last two that end exactly in the bottom right cell.
  const Rect cases[] = {
      {5, 10, 5, 20},   {5, 10, 12, 10},      {10, 10, 5, 5},    {20, 70, 30, 90}, {0, 0, 0, 0},
      {0, 0, 255, 255}, {255, 255, 255, 255}, {200, 1, 100, 80}, {1, 1, 25, 80},   {24, 79, 25, 80},
  };
  for (const Rect& w : cases) {
    for (uint8_t side : {kShadowLeft, kShadowRight}) {
      SCOPED_TRACE(testing::Message() << w << " side " << int(side));
      CellArea area;
      g_recording = Recording{};
      Open(area, w, side, 5, 1);
      // Edges are bytes and move one cell a step, so none can be more than 255 steps from its
      // place.
      EXPECT_LE(g_recording.waits.size(), 255u);
      EXPECT_TRUE(area.GuardsIntact());
    }
  }
}

TEST_F(Windows, OneRowWindowOpensOnItsOwnRow) {
  // The centre of a one-row window lies a row above it; the frame must not.
  CellArea area;
  // Both rows start at 4 and step to 5 before the first frame is drawn. The columns start at 14,
  // so left takes 4 steps and right 6, which gives the six waits.
  Open(area, {5, 10, 5, 20}, 0, 5, 1);
  EXPECT_EQ(g_recording.waits.size(), 6u);
  EXPECT_FALSE(g_recording.outside_touched);
}

}  // namespace
}  // namespace sonda
