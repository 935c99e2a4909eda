#include "text/short_text.h"

#include <algorithm>
#include <cstring>

namespace sonda {

ShortText MakeText(std::string_view text) {
  ShortText result;
  result.length = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
  std::memcpy(result.chars, text.data(), result.length);
  return result;
}

ShortText CharText(char c) {
  ShortText result;
  result.length = 1;
  result.chars[0] = c;
  return result;
}

ShortText Concat(ShortText a, std::string_view b) {
  size_t room = 255 - a.length;
  size_t n = std::min(room, b.size());
  std::memcpy(a.chars + a.length, b.data(), n);
  a.length = static_cast<uint8_t>(a.length + n);
  return a;
}

ShortText Concat(ShortText a, const ShortText& b) { return Concat(a, View(b)); }

bool operator==(const ShortText& a, const ShortText& b) { return View(a) == View(b); }

}  // namespace sonda
