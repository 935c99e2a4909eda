#include "platform/wide_text.h"

#include <cstdint>

namespace sonda {
namespace {

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(uint32_t value, std::string& out) {
  if (value < 0x80) {
    out += char(value);
  } else if (value < 0x800) {
    out += char(0xC0 | (value >> 6));
    out += char(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += char(0xE0 | (value >> 12));
    out += char(0x80 | ((value >> 6) & 0x3F));
    out += char(0x80 | (value & 0x3F));
  } else {
    out += char(0xF0 | (value >> 18));
    out += char(0x80 | ((value >> 12) & 0x3F));
    out += char(0x80 | ((value >> 6) & 0x3F));
    out += char(0x80 | (value & 0x3F));
  }
}

// The value of the sequence at text[*at], which advances past it; false
// for a byte that starts none, a sequence cut short, an overlong form or a
// value past U+10FFFF.
bool NextValue(std::string_view text, size_t* at, uint32_t* value) {
  const uint8_t lead = uint8_t(text[*at]);
  int more = 0;
  uint32_t v = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    *value = lead;
    *at += 1;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, v = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, v = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, v = lead & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (size_t(more) > text.size() - *at - 1) return false;
  for (int i = 1; i <= more; ++i) {
    const uint8_t next = uint8_t(text[*at + size_t(i)]);
    if ((next & 0xC0) != 0x80) return false;
    v = (v << 6) | (next & 0x3F);
  }
  if (v < least || v > 0x10FFFF) return false;
  *value = v;
  *at += size_t(more) + 1;
  return true;
}

}  // namespace

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const uint32_t unit = wide[i];
    if (IsHighSurrogate(unit) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (uint32_t(wide[i + 1]) - 0xDC00), out);
      ++i;
    } else {
      AppendUtf8(unit, out);  // a lone surrogate keeps its own value
    }
  }
  return out;
}

bool Utf8ToWide(std::string_view text, std::u16string& wide) {
  wide.clear();
  wide.reserve(text.size());
  bool after_high = false;  // the last unit was a lone high surrogate
  for (size_t at = 0; at < text.size();) {
    uint32_t value = 0;
    if (!NextValue(text, &at, &value)) return false;
    // A pair written as two lone halves would read back as one character:
    // the other way does not give it, so it is no name of the system's.
    if (after_high && IsLowSurrogate(value)) return false;
    after_high = IsHighSurrogate(value);
    if (value < 0x10000) {
      wide += char16_t(value);
    } else {
      value -= 0x10000;
      wide += char16_t(0xD800 + (value >> 10));
      wide += char16_t(0xDC00 + (value & 0x3FF));
    }
  }
  return true;
}

}  // namespace sonda
