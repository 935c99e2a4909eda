#include "text/decimal.h"

#include <bit>
#include <cstring>

namespace sonda {
namespace {

constexpr uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

using decimal_detail::kDigitPieces;
using decimal_detail::PutZeroPiece;

uint32_t Magnitude(int32_t value) {
  // Unsigned, so that -2147483648 needs no special case.
  return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

// The exact digits of `magnitude` back to front, ending just before `end`;
// returns where they begin.
char* ExactDigitsBefore(uint32_t magnitude, char* end) {
  char* p = end;
  while (magnitude >= 1000) {
    const uint32_t high = magnitude / 1000;
    char piece[4];
    PutZeroPiece(piece, magnitude - high * 1000);
    p -= 3;
    std::memcpy(p, piece, 3);
    magnitude = high;
  }
  // The last 1 to 3 digits, right-aligned in their piece.
  const char* last = kDigitPieces.right[magnitude];
  const int count = last[3];
  p[-1] = last[2];
  if (count >= 2) p[-2] = last[1];
  if (count == 3) p[-3] = last[0];
  return p - count;
}

}  // namespace

namespace decimal_detail {

// A number is put together from these pieces, one table look-up for every
// three digits instead of a division for every digit.
constexpr DigitPieces MakeDigitPieces() {
  DigitPieces pieces{};
  for (int v = 0; v < 1000; ++v) {
    const int count = v >= 100 ? 3 : v >= 10 ? 2 : 1;
    const char digits[3] = {char('0' + v / 100), char('0' + v / 10 % 10), char('0' + v % 10)};
    for (int i = 0; i < 3; ++i) {
      pieces.right[v][i] = i < 3 - count ? ' ' : digits[i];
      pieces.left[v][i] = i < count ? digits[3 - count + i] : ' ';
    }
    pieces.right[v][3] = char(count);
    pieces.left[v][3] = char(count);
  }
  return pieces;
}

extern constexpr DigitPieces kDigitPieces = MakeDigitPieces();

}  // namespace decimal_detail

// log10 from the bit width (1233 / 4096 is just above log10(2)), then one
// comparison. The lowest bit set makes 0 count as 1; no power of ten above
// 1 is odd, so no other count changes.
int DecimalDigits(uint32_t magnitude) {
  const uint32_t odd = magnitude | 1u;
  const int below = int((std::bit_width(odd) * 1233) >> 12);
  return below + (odd >= kPowersOfTen[below] ? 1 : 0);
}

int IntegerWidth(int32_t value) { return (value < 0 ? 1 : 0) + DecimalDigits(Magnitude(value)); }

int IntegerDigits(int32_t value, char* out) {
  const int width = IntegerWidth(value);
  if (value < 0) *out = '-';
  ExactDigitsBefore(Magnitude(value), out + width);
  return width;
}

char* IntegerDigitsBefore(int32_t value, char* end) {
  char* p = ExactDigitsBefore(Magnitude(value), end);
  if (value < 0) *--p = '-';
  return p;
}

}  // namespace sonda
