// Framed windows on a cell area: a border of box-drawing characters, an
// optional two-cell shadow, and an opening animation that grows the frame
// from the window's centre.
//
// A window is top row, left column, bottom row, right column, from 1. Its
// interior takes the colour of `attribute_index`, its border entry 7 of the
// attribute table when that index is below 4 and entry 17 otherwise, its
// shadow entry 6. Cells off the screen are dropped, so a window that does not
// fit is cut, never written past the 4000 bytes of `target`.
#pragma once

#include <cstdint>

namespace sonda {

// frame_style: any other value is itself the character of the whole border.
enum : uint8_t { SingleLine = 1, DoubleLine = 2 };
// shadow_side: any other value draws no shadow.
enum : uint8_t { ShadowLeft = 1, ShadowRight = 2 };

// The attribute of the cells two columns beside and two rows below the
// window, beginning a row below its top, shifted a column towards the
// shadow's side. Drawn only when the whole shadow fits on the screen; the
// characters under it stay.
void DrawShadow(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t frame_style,
                uint8_t shadow_side, uint8_t attribute_index, uint8_t* target);

// The border on the window's outermost rows and columns. A window of one row
// or column gets no corner characters, only their colour.
void DrawBorder(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t frame_style,
                uint8_t shadow_side, uint8_t attribute_index, uint8_t* target);

// The shadow, then the border; the interior is not touched.
void DrawFrame(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t frame_style,
               uint8_t shadow_side, uint8_t attribute_index, uint8_t* target);

// Blanks the window in the colour of `attribute_index`, growing a frame from
// its centre one cell per edge and step, `delay_ms` apart (0: no animation),
// then draws the final frame with its shadow. Every edge moves towards its
// place and stops there, so even a window of one row, or an inverted one,
// opens in at most 255 steps.
void OpenWindow(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t frame_style,
                uint8_t shadow_side, uint8_t attribute_index, uint16_t delay_ms, uint8_t* target);

// The wait between the animation's steps: the console's Delay unless a test
// puts its own here (nullptr puts the console's back).
using DelayFunction = void (*)(uint16_t ms);
void SetAnimationDelay(DelayFunction delay);

}  // namespace sonda
