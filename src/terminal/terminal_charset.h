// The PC's character set (code page 437) on a UTF-8 terminal.
#pragma once

#include <cstdint>

namespace sonda {

// Writes the UTF-8 form of a code point below 0x10000 into `out`; returns
// its length (1 to 3).
int EncodeUtf8(uint32_t code_point, char out[4]);

// The UTF-8 form of the Unicode code point that shows `code` as the PC
// display shows it.
int Cp437ToUtf8(uint8_t code, char out[4]);

// The code of a typed character: printable ASCII as it is, and the upper half
// of the set by its glyph; -1 when the set has no such character.
int Cp437FromCodePoint(uint32_t code_point);

}  // namespace sonda
