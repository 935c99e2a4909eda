#include "screen/video_screen.h"

#include <cstring>
#include <new>

#include "console/console.h"
#include "platform/fatal.h"
#include "screen/attributes.h"
#include "terminal/display.h"

namespace sonda {
namespace {

constexpr uint8_t kMonochromeMode = 7;

VideoScreen g_video;
ScreenImage g_images[kScreenImageCount + 1];  // 1..4

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
}

int CellOffset(int row, int column) { return (row - 1) * kRowWidth + (column - 1) * 2; }

ScreenImage* Image(uint8_t image_number) {
  if (image_number < 1 || image_number > kScreenImageCount) return nullptr;
  ScreenImage* image = &g_images[image_number];
  return image->cells != nullptr ? image : nullptr;
}

int Clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

VideoScreen& Video() { return g_video; }

void InitTextScreen() {
  for (int n = 1; n <= kScreenImageCount; ++n) {
    if (g_images[n].cells != nullptr) continue;
    g_images[n].cells = new (std::nothrow) uint8_t[kScreenBytes]();
    if (g_images[n].cells == nullptr) RuntimeError(kErrHeapOverflow, kPlaceScreenImage);
  }
  // On the PC a monochrome adapter's memory lies at B000h and any other at
  // B800h; here the display has one cell area, whatever the mode says.
  const uint8_t mode = BiosVideoMode();
  uint8_t* const monochrome_memory = DisplayMemory();
  uint8_t* const colour_memory = DisplayMemory();
  g_video.cells = mode == kMonochromeMode ? monochrome_memory : colour_memory;
  g_video.right_column = 80;
  g_video.left_column = 1;
  g_video.bottom_row = 25;
  g_video.top_row = 1;
}

void SaveScreen(uint8_t image_number, uint8_t* target) {
  ScreenImage* image = Image(image_number);
  if (image == nullptr) return;
  std::memcpy(image->cells, target, kScreenBytes);
  image->display_token = target == DisplayMemory() ? DisplaySaved() : kDisplayDrawn;
}

void RestoreScreen(uint8_t image_number, uint8_t* target) {
  ScreenImage* image = Image(image_number);
  if (image == nullptr) return;
  std::memcpy(target, image->cells, kScreenBytes);
  if (target == DisplayMemory()) {
    DisplayTouched();
    DisplayRestored(image->display_token);
  }
}

void StoreCell(int row, int column, char character, uint8_t attribute_index, uint8_t* target) {
  if (!OnScreen(row, column)) return;
  uint8_t* cell = target + CellOffset(row, column);
  cell[0] = uint8_t(character);
  cell[1] = AttributeByte(attribute_index);
  if (target == DisplayMemory()) DisplayTouched();
}

void StoreAttribute(int row, int column, uint8_t attribute_index, uint8_t* target) {
  if (!OnScreen(row, column)) return;
  target[CellOffset(row, column) + 1] = AttributeByte(attribute_index);
  if (target == DisplayMemory()) DisplayTouched();
}

void WriteText(int16_t row, int16_t column, ShortText text, uint8_t attribute_index,
               uint8_t* target) {
  // Wider than the 16-bit arguments, so that a text starting at column 32767
  // cannot overflow on its way.
  int r = row;
  int c = column;
  for (int pos = 1; pos <= text.length; ++pos) {
    char character = CharAt(text, pos);
    if (character == '\0') return;
    StoreCell(r, c, character, attribute_index, target);
    if (++c > g_video.right_column) {
      c = g_video.left_column;
      ++r;
    }
  }
}

void FillArea(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute_index,
              char fill_char, uint8_t* target) {
  const int first_row = Clamp(top, 1, kScreenRows + 1);
  const int last_row = Clamp(bottom, 0, kScreenRows);
  const int first_column = Clamp(left, 1, kScreenColumns + 1);
  const int last_column = Clamp(right, 0, kScreenColumns);
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = first_column; c <= last_column; ++c) {
      StoreCell(r, c, fill_char, attribute_index, target);
    }
  }
}

CursorPosition CursorTarget(int16_t row, int16_t column) {
  const int right = g_video.right_column;
  const int width = right - g_video.left_column + 1;
  CursorPosition position{row, column};
  if (position.column > right) {
    // The wraps at once rather than one by one: a column of 32767 is 409 of them.
    int wraps = (position.column - right + width - 1) / width;
    position.row += wraps;
    position.column -= wraps * width;
  }
  return position;
}

void PlaceCursor(int16_t row, int16_t column) {
  CursorPosition position = CursorTarget(row, column);
  // GotoXY takes bytes: a row of 281 must not arrive as row 25.
  if (position.row < 0 || position.row > 255 || position.column < 0 || position.column > 255) {
    return;
  }
  GotoXY(uint8_t(position.column), uint8_t(position.row));
}

void HideCursor() { SetCursorScanLines(0x20, 0x20); }

void ShowCursor() {
  if (BiosVideoMode() == kMonochromeMode) {
    SetCursorScanLines(0x0C, 0x0D);
  } else {
    SetCursorScanLines(0x06, 0x07);
  }
}

}  // namespace sonda
