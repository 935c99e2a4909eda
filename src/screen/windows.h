// Framed windows on a cell area: a border of box-drawing characters, an
// optional two-cell shadow, and an opening animation that grows the frame
// from the window's centre.
//
// A window's interior takes the colour of its `attribute_index`, its border
// entry 7 of the attribute table when that index is below 4 and entry 17
// otherwise, its shadow entry 6. Cells off the screen are dropped, so a
// window that does not fit is cut, never written past the 4000 bytes of
// `target`.
#pragma once

#include <cstdint>

#include "console/console.h"

namespace sonda {

// frame_style: any other value is itself the character of the whole border.
enum : uint8_t { kSingleLine = 1, kDoubleLine = 2 };
// shadow_side: any other value draws no shadow.
enum : uint8_t { kShadowLeft = 1, kShadowRight = 2 };

// A window: its rows and columns from 1, both edges in it, and its look.
struct Window {
  uint8_t top = 1;
  uint8_t left = 1;
  uint8_t bottom = 1;
  uint8_t right = 1;
  uint8_t frame_style = kSingleLine;
  uint8_t shadow_side = 0;
  uint8_t attribute_index = 1;  // of the interior
};

// The attribute of the cells two columns beside and two rows below the
// window, beginning a row below its top, shifted a column towards the
// shadow's side. Drawn only when the whole shadow fits on the screen; the
// characters under it stay.
void DrawShadow(const Window& window, uint8_t* target);

// The border on the window's outermost rows and columns. A window of one row
// or column gets no corner characters, only their colour.
void DrawBorder(const Window& window, uint8_t* target);

// The shadow, then the border; the interior is not touched.
void DrawFrame(const Window& window, uint8_t* target);

// The wait between the animation's steps.
using DelayFunction = void (*)(uint16_t ms);

// Blanks the window in the colour of its attribute index, growing a frame
// from its centre one cell per edge and step, `delay_ms` apart (0: no
// animation), then draws the final frame with its shadow. Every edge moves
// towards its place and stops there, so even a window of one row, or an
// inverted one, opens in at most 255 steps. The steps wait through `delay`
// (the console's Delay; a test records them instead).
void OpenWindow(const Window& window, uint16_t delay_ms, uint8_t* target,
                DelayFunction delay = Delay);

}  // namespace sonda
