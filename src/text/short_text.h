// ShortText: a length-prefixed text of 0 to 255 single-byte characters
// (code page 437). Every text of the program is one: file names, report
// lines, console messages. Texts are passed by value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sonda {

struct ShortText {
  uint8_t length = 0;
  char chars[255] = {};
};

// The first 255 bytes of `text`; longer input is cut, as a short string
// assignment cuts it.
ShortText MakeText(std::string_view text);

// A text of one character.
ShortText CharText(char c);

inline std::string_view View(const ShortText& text) {
  return std::string_view(text.chars, text.length);
}

// a + b, cut at 255 characters.
ShortText Concat(ShortText a, const ShortText& b);
ShortText Concat(ShortText a, std::string_view b);

// Character at 1-based position `pos`; REQUIRES: 1 <= pos <= length.
inline char CharAt(const ShortText& text, int pos) { return text.chars[pos - 1]; }

bool operator==(const ShortText& a, const ShortText& b);

}  // namespace sonda
