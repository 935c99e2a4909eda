/*
 * Draws a window as attributes for its shadow and characters with attributes for its border,
 * relying on StoreCell and StoreAttribute to drop what lies off the screen. To animate, OpenWindow
 * shrinks a copy of the window to its centre and moves the copy's edges step by step, drawing,
 * waiting and blanking until they match the window. Blanking covers the border cells as well, so
 * the final frame has to be drawn last. Nothing is remembered between calls.
 */
#include "screen/windows.h"

#include "console/console.h"
#include "screen/video_screen.h"

namespace sonda {
namespace {

// These three are indices into the attribute table, not attribute bytes.
constexpr uint8_t kShadowAttribute = 6;
constexpr uint8_t kLightBorderAttribute = 7;  // for windows of index 1 to 3
constexpr uint8_t kDarkBorderAttribute = 17;  // for windows of index 4 and up

struct FrameChars {
  char top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

// Codes above 127 may be negative as char; StoreCell converts them back to uint8_t, so the stored
// byte is the same either way.
FrameChars FrameCharsFor(uint8_t frame_style) {
  switch (frame_style) {
    case kSingleLine:
      return {char(0xDA), char(0xBF), char(0xC0), char(0xD9), char(0xC4), char(0xB3)};
    case kDoubleLine:
      return {char(0xC9), char(0xBB), char(0xC8), char(0xBC), char(0xCD), char(0xBA)};
    default: {
      char c = char(frame_style);
      return {c, c, c, c, c, c};
    }
  }
}

void PaintColumns(int row, int first_column, int last_column, uint8_t* target) {
  for (int c = first_column; c <= last_column; ++c) {
    StoreAttribute(row, c, kShadowAttribute, target);
  }
}

void PaintRows(int column, int first_row, int last_row, uint8_t* target) {
  for (int r = first_row; r <= last_row; ++r) StoreAttribute(r, column, kShadowAttribute, target);
}

// One step of an edge towards its place. A valid window only ever moves its
// edges outwards; stepping towards the place also ends for the windows whose
// centre lies outside them.
int StepTowards(int edge, int place) {
  return edge < place ? edge + 1 : (edge > place ? edge - 1 : edge);
}

}  // namespace

void DrawShadow(const Window& window, uint8_t* target) {
  const int top = window.top, left = window.left, bottom = window.bottom, right = window.right;
  // The shadow takes rows bottom + 1 and bottom + 2, so 23 is the last bottom that fits. In the
  // same way right may be at most 78, to use columns 79 and 80, and left at least 3, to use 1 and
  // 2.
  if (bottom >= 24) return;
  if (window.shadow_side == kShadowRight && right < 79) {
    PaintRows(right + 1, top + 1, bottom + 2, target);
    PaintRows(right + 2, top + 1, bottom + 2, target);
    PaintColumns(bottom + 1, left + 1, right + 2, target);
    PaintColumns(bottom + 2, left + 1, right + 2, target);
  } else if (window.shadow_side == kShadowLeft && left > 2) {
    PaintRows(left - 2, top + 1, bottom + 2, target);
    PaintRows(left - 1, top + 1, bottom + 2, target);
    // The columns painted above already reach down to bottom + 2, so these rows add the part from
    // left on. For columns 10 to 20 the lower shadow runs from 8 to 19.
    PaintColumns(bottom + 1, left, right - 1, target);
    PaintColumns(bottom + 2, left, right - 1, target);
  }
}

void DrawBorder(const Window& window, uint8_t* target) {
  const int top = window.top, left = window.left, bottom = window.bottom, right = window.right;
  const FrameChars chars = FrameCharsFor(window.frame_style);
  const uint8_t border = window.attribute_index < 4 ? kLightBorderAttribute : kDarkBorderAttribute;
  // With one row or column the corners fall on the same cells, and a later corner would overwrite
  // an earlier one.
  if (top != bottom && left != right) {
    StoreCell(top, left, chars.top_left, border, target);
    StoreCell(top, right, chars.top_right, border, target);
    StoreCell(bottom, right, chars.bottom_right, border, target);
    StoreCell(bottom, left, chars.bottom_left, border, target);
  } else {
    StoreAttribute(top, left, border, target);
    StoreAttribute(top, right, border, target);
    StoreAttribute(bottom, right, border, target);
    StoreAttribute(bottom, left, border, target);
  }
  for (int r = top + 1; r <= bottom - 1; ++r) {
    StoreCell(r, left, chars.vertical, border, target);
    StoreCell(r, right, chars.vertical, border, target);
  }
  // In a window of one row both calls write the same cell, and the loop above does nothing.
  for (int c = left + 1; c <= right - 1; ++c) {
    StoreCell(top, c, chars.horizontal, border, target);
    StoreCell(bottom, c, chars.horizontal, border, target);
  }
}

void DrawFrame(const Window& window, uint8_t* target) {
  DrawShadow(window, target);
  DrawBorder(window, target);
}

void OpenWindow(const Window& window, uint16_t delay_ms, uint8_t* target, DelayFunction delay) {
  if (delay_ms == 0) {
    FillArea(window.top, window.left, window.bottom, window.right, window.attribute_index, ' ',
             target);
  } else {
    // Nearer the top and the left edge: the bottom and right edges have the
    // longer way. The steps draw no shadow.
    Window step = window;
    step.shadow_side = 0;
    // Rows 3 to 19 give (3 + 19 - 1) / 2 = 10, and columns 2 to 61 give 31. The sums are made in
    // int, so two large bytes do not overflow. For a single row 5 the result is 4, outside the
    // window, and the first step brings both edges back to 5 before anything is drawn.
    step.top = step.bottom = uint8_t((window.top + window.bottom - 1) / 2);
    step.left = step.right = uint8_t((window.left + window.right - 1) / 2);
    while (step.top != window.top || step.bottom != window.bottom || step.left != window.left ||
           step.right != window.right) {
      // Each edge lies between its centre and its place, both bytes.
      step.top = uint8_t(StepTowards(step.top, window.top));
      step.bottom = uint8_t(StepTowards(step.bottom, window.bottom));
      step.left = uint8_t(StepTowards(step.left, window.left));
      step.right = uint8_t(StepTowards(step.right, window.right));
      DrawFrame(step, target);
      delay(delay_ms);
      // Blanking after the wait leaves the frame visible during it, and removes the old border,
      // which would otherwise remain inside the next, larger one.
      FillArea(step.top, step.left, step.bottom, step.right, window.attribute_index, ' ', target);
    }
  }
  DrawFrame(window, target);
}

}  // namespace sonda
