// Turns the display's cell area into terminal bytes: the cells that changed
// since the last frame, as cursor-addressed runs in the terminal's top-left
// 80 by 25 corner.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/display.h"

namespace sonda {

struct RenderView {
  int rows = kScreenRows;  // the terminal's size; cells beyond it are not sent
  int columns = kScreenColumns;
  bool monochrome = false;  // attributes as bold, underline, blink and reverse
};

// Appends to `out` the bytes that change the terminal from `shown` (what the
// last frame left there) to `cells`, and makes `shown` equal to `cells`. A
// cell holding character 0 and attribute 0 that was never drawn is the
// terminal's own and is not sent. With `repaint` (the terminal's content is
// no longer known) every cell is sent but those that are 0/0 in both areas.
// The frame saves and restores the cursor around itself; nothing is appended
// when nothing needs sending. Returns the number of cells sent.
int RenderFrame(const uint8_t cells[kScreenBytes], uint8_t shown[kScreenBytes], bool repaint,
                const RenderView& view, std::string* out);

// The select-graphic-rendition sequence for a PC attribute byte.
void AppendAttributeSgr(uint8_t attribute, bool monochrome, std::string* out);

}  // namespace sonda
