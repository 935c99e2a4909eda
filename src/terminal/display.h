// The text display: a 4000-byte cell area (25 rows of 80 cells, character
// then attribute byte) standing for the PC's display memory, shown on the
// terminal when there is one that can place the cursor. Writers store into
// the cells directly; the terminal layer sends what changed, batched into
// frames.
#pragma once

#include <cstdint>

namespace sonda {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenBytes = kScreenRows * kScreenColumns * 2;  // 4000

// The display's cell area. Always valid, also without a terminal.
uint8_t* DisplayMemory();

// The BIOS video mode byte: 7 when the display is monochrome (the terminal
// cannot show colour, or NO_COLOR is set), 3 otherwise.
uint8_t BiosVideoMode();

// The BIOS "set cursor shape" service: bit 5 of `start_line` hides the
// cursor, any other shape shows it.
void SetCursorScanLines(uint8_t start_line, uint8_t end_line);

// What a saved image holds: the terminal's own content, or cells we drew.
// An image never saved from the display counts as drawn.
enum : int { kDisplayDrawn = 0, kDisplayNative = 1 };

// Called by writers after they store into the cells (the text screen does):
// console text then sends the changed cells ahead of it. Cells stored
// without it reach the terminal at the next flush, which comes before a
// key wait, a delay, a cursor move and exit. Console text looks for changes
// only after this: the progress of a run writes a line for every record,
// and comparing 4000 cells each time cost more than the line.
void DisplayTouched();

// Called by the text screen after it has copied the display into a saved
// image. Returns a token to keep with the image. When the terminal shows its
// own content (nothing of ours is drawn), it switches to its alternate screen
// so that the content can be given back intact.
int DisplaySaved();

// Called after a saved image has been copied back into the display, with the
// token that DisplaySaved gave. A token of the terminal's own content returns
// to the normal screen, bringing that content back; any other redraws.
void DisplayRestored(int token);

}  // namespace sonda
