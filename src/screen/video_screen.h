// The text screen: 80 by 25 cells written directly into a cell area, four
// saved whole screens, and the console cursor's place and shape.
//
// A cell area is 4000 bytes, 25 rows of 80 cells, each the character (code
// page 437) then its attribute byte; cell (row, column), both from 1, begins
// at byte (row - 1) * 160 + (column - 1) * 2. Every operation that touches
// cells takes the area as `target`: the program passes the display memory
// (Video().cells), tests any 4000 bytes. Colours are attribute indices 1..17
// into the attribute table, looked up as each cell is written.
//
// Cells off the screen (row or column 0, beyond row 25 or column 80) are
// dropped: no call writes or reads outside the 4000 bytes of its target.
#pragma once

#include <cstdint>

#include "text/short_text.h"

namespace sonda {

constexpr int kRowWidth = 160;  // bytes of one row of cells

struct TextCell {
  uint8_t character;
  uint8_t attribute;
};

struct VideoScreen {
  uint8_t* cells = nullptr;   // the display memory
  uint8_t right_column = 80;  // the last column before a text or the cursor wraps
  uint8_t left_column = 1;    // where a wrapped text or cursor goes on
  uint8_t top_row = 1;
  uint8_t bottom_row = 25;
};

// The one screen of the program.
VideoScreen& Video();

constexpr int kScreenImageCount = 4;

// A saved whole screen, and what the display said it held when it was saved
// from the display (kDisplayDrawn when saved from another area).
struct ScreenImage {
  uint8_t* cells = nullptr;  // 4000 bytes from the heap, held for the program's life
  int display_token = 0;
};

// Start-up: takes the four images from the heap (none left: runtime error
// 203), finds the display memory and sets the geometry. A second call
// changes nothing.
void InitTextScreen();

// Copies the 4000 bytes of `target` into image `image_number` (1..4), or
// back. Another image number, or a call before InitTextScreen, does nothing.
void SaveScreen(uint8_t image_number, uint8_t* target);
void RestoreScreen(uint8_t image_number, uint8_t* target);

// `text` from (row, column) on in entry `attribute_index`; past right_column
// it goes on at left_column of the next row. A character of code 0 ends the
// text early.
void WriteText(int16_t row, int16_t column, ShortText text, uint8_t attribute_index,
               uint8_t* target);

// The rectangle, both ends included, filled with `fill_char` in entry
// `attribute_index`. An inverted range is empty; cells beyond row 25 or
// column 80 are skipped, not wrapped.
void FillArea(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute_index,
              char fill_char, uint8_t* target);

// Where PlaceCursor sends the cursor: the column wrapped into
// left_column..right_column, a row further for each wrap.
struct CursorPosition {
  int row;
  int column;
};
CursorPosition CursorTarget(int16_t row, int16_t column);

// Moves the console cursor to CursorTarget(row, column). The console ignores
// a position off its area; one that is not even a byte is not passed on.
void PlaceCursor(int16_t row, int16_t column);

// The hardware cursor's shape through the BIOS: hidden, or the adapter's
// usual underline.
void HideCursor();
void ShowCursor();

// One cell, character and attribute, or its attribute alone; off the screen
// nothing is written.
void StoreCell(int row, int column, char character, uint8_t attribute_index, uint8_t* target);
void StoreAttribute(int row, int column, uint8_t attribute_index, uint8_t* target);

}  // namespace sonda
