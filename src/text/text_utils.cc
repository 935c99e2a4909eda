#include "text/text_utils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/decimal.h"

namespace sonda {

ShortText Spaces(uint8_t count) {
  ShortText result;
  result.length = count;
  std::memset(result.chars, ' ', count);
  return result;
}

ShortText PadLeft(ShortText text, char fill, uint8_t width) {
  int missing = int(width) - int(text.length);
  if (missing <= 0) return text;
  std::memmove(text.chars + missing, text.chars, text.length);
  std::memset(text.chars, fill, missing);
  text.length = width;
  return text;
}

ShortText PadRight(ShortText text, char fill, uint8_t width) {
  int missing = int(width) - int(text.length);
  if (missing <= 0) return text;
  std::memset(text.chars + text.length, fill, missing);
  text.length = width;
  return text;
}

ShortText UpperCase(ShortText text) {
  for (int i = 0; i < text.length; ++i) {
    char c = text.chars[i];
    if (c >= 'a' && c <= 'z') text.chars[i] = char(c - 'a' + 'A');
  }
  return text;
}

ShortText Substring(ShortText text, uint8_t start, int16_t count) {
  if (start == 0) start = 1;
  if (start > text.length || count <= 0) return ShortText{};
  int available = text.length - start + 1;
  int n = count < available ? count : available;
  ShortText result;
  result.length = uint8_t(n);
  std::memcpy(result.chars, text.chars + start - 1, n);
  return result;
}

ShortText TrimLeading(ShortText text) {
  int pos = 1;
  while (pos <= text.length && CharAt(text, pos) == ' ') ++pos;
  return Substring(text, uint8_t(pos > 255 ? 255 : pos), 255);
}

int16_t TextLength(const ShortText& text) { return text.length; }

namespace {

constexpr int kSignificantDigits = 18;
constexpr int kMaxWritten = 20;

// Fixed-point text of a finite value, rounded at the last written digit,
// halves away from zero, from its first 18 significant digits.
std::string FixedText(double value, int decimals) {
  bool negative = value < 0;
  double magnitude = std::fabs(value);
  // digit[k] stands for 10^(exponent - k).
  char mantissa[64];
  std::snprintf(mantissa, sizeof mantissa, "%.*e", kSignificantDigits - 1, magnitude);
  int digit[kSignificantDigits];
  int k = 0;
  const char* p = mantissa;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && k < kSignificantDigits) digit[k++] = *p - '0';
  }
  int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
  if (magnitude == 0) exponent = 0;
  auto digit_at = [&](int power) {  // the 18-digit value's digit for 10^power
    int index = exponent - power;
    return (index >= 0 && index < kSignificantDigits) ? digit[index] : 0;
  };

  // Written digits run from 10^top down to 10^-decimals; out[0] is room for
  // a carry out of the first digit.
  int top = exponent > 0 ? exponent : 0;
  int count = top + decimals + 1;
  std::string out(size_t(count) + 1, '0');
  for (int i = 0; i < count; ++i) out[size_t(i) + 1] = char('0' + digit_at(top - i));
  if (digit_at(-decimals - 1) >= 5) {
    size_t i = size_t(count);
    while (out[i] == '9') out[i--] = '0';
    ++out[i];
  }
  // No leading zeros before the point, but at least one digit there.
  size_t point = out.size() - size_t(decimals);
  size_t first = 0;
  while (first + 1 < point && out[first] == '0') ++first;
  std::string text = negative ? "-" : "";
  text.append(out, first, point - first);
  if (decimals > 0) {
    text += '.';
    text.append(out, point, std::string::npos);
  }
  return text;
}

}  // namespace

ShortText NumberText(double value, uint8_t decimals) {
  if (decimals > kSignificantDigits) decimals = kSignificantDigits;
  if (decimals == 0 && value == std::trunc(value) && std::fabs(value) <= 2147483647.0 &&
      !(value == 0 && std::signbit(value))) {
    char digits[12];
    int n = IntegerDigits(int32_t(value), digits);
    return MakeText(std::string_view(digits, size_t(n)));
  }
  std::string text;
  if (std::isfinite(value)) {
    text = FixedText(value, decimals);
  } else {
    text = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  }
  // The text is written right-aligned in a field of 13 and cut to 20; the
  // blanks in front are trimmed again, so only the cut shows.
  if (text.size() > kMaxWritten) text.resize(kMaxWritten);
  return TrimLeading(MakeText(text));
}

}  // namespace sonda
