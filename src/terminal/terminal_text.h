// Console text on its way to the terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace sonda {

// The bytes a UTF-8 terminal needs to show `text` as the PC console shows
// it: bell, backspace, line feed and carriage return act as controls, every
// other code (0 to 31 and 127 included) is its glyph. Returns the length;
// `out` must hold 3 bytes per byte of `text`.
size_t ConsoleTextToUtf8(std::string_view text, char* out);

// Console text (no escape sequences, "\r\n" line ends) that a terminal of
// `rows` rows will scroll entirely off its screen can be replaced by a
// screen clear and a move to the bottom row without changing what the
// screen shows afterwards. Returns the length of that beginning of `text`:
// everything before its last rows - 1 line ends, when `text` has at least
// 2 * rows - 1 of them (then every row of the screen ends up filled by a row
// scrolled in blank); otherwise 0.
size_t ScrolledAwayLength(std::string_view text, int rows);

}  // namespace sonda
