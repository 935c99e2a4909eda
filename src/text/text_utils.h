// Pure operations on ShortText shared by the command line, the banner and
// the run's messages, and the padding rules of the report's columns. None
// keeps state; widths and counts are 8-bit, so no result grows beyond 255
// characters. A blank is character 32 only (not a tab).
#pragma once

#include <cstdint>

#include "text/short_text.h"

namespace sonda {

// A text of `count` blanks.
ShortText Spaces(uint8_t count);

// `text` with `fill` put in front of it (PadLeft, right-aligning it) or after
// it (PadRight) up to `width` characters. A text as long as `width` or longer
// comes back unchanged: it is never cut.
ShortText PadLeft(ShortText text, char fill, uint8_t width);
ShortText PadRight(ShortText text, char fill, uint8_t width);

// a to z turned into A to Z; every other character unchanged.
ShortText UpperCase(ShortText text);

// `text` without its leading blanks.
ShortText TrimLeading(ShortText text);

// Up to `count` characters from 1-based `start` (0 counts as 1). A start past
// the end or a count of 0 or less gives the empty text.
ShortText Substring(ShortText text, uint8_t start, int16_t count);

int16_t TextLength(const ShortText& text);

// `value` in fixed-point decimal with `decimals` digits after the point
// (at most 18), without leading blanks: written right-aligned in a field of
// 13, cut to 20 characters, then trimmed. Rounds halves away from zero,
// working from the first 18 significant digits. Whole numbers of 8, 16 and
// 32 bits come out as their exact decimal integer (IntegerDigits,
// text/decimal.h).
ShortText NumberText(double value, uint8_t decimals);

}  // namespace sonda
