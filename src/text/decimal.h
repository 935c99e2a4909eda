// Whole numbers as decimal text, from one table: every number below 1000
// as three characters. The exact forms write the characters of the number
// and nothing else. The column forms, for the report's lines, store whole
// pieces of four bytes and so may write a few bytes beside the number, as
// each says: the report lays blanks down first, or writes what follows
// over them.
#pragma once

#include <cstdint>
#include <cstring>

namespace sonda {

// The number of decimal digits of `magnitude`: 1 to 10.
int DecimalDigits(uint32_t magnitude);

// The length of the text of `value`: its digits, and "-" in front when it
// is negative.
int IntegerWidth(int32_t value);

// The text of `value` into `out` (room for 11 characters); returns its
// length.
int IntegerDigits(int32_t value, char* out);

// The same text written so that it ends just before `end`, with no need to
// know its width first; returns where it begins. REQUIRES: room for 11
// characters before `end`.
char* IntegerDigitsBefore(int32_t value, char* end);

// Column forms ---------------------------------------------------------------
// Inline, with the table they share: the report formats every MFN's line
// with them, and the linker leaves them calls (bench/PERFORMANCE.md).

namespace decimal_detail {

// Every number below 1000 as a piece of four bytes: right-aligned with
// blanks in front, or left-aligned with blanks after, then its count of
// digits. The count byte is stored with the piece, and overwritten by what
// follows.
struct DigitPieces {
  char right[1000][4];
  char left[1000][4];
};
extern const DigitPieces kDigitPieces;

// The piece of v < 1000 right-aligned, then its count: 4 bytes at `out`.
inline void PutRightPiece(char* out, uint32_t v) { std::memcpy(out, kDigitPieces.right[v], 4); }

// The three digits of v < 1000 with leading zeros, then a byte to be
// overwritten: a blank with bit 4 set is '0', and the digits have it
// already.
inline void PutZeroPiece(char* out, uint32_t v) {
  uint32_t piece;
  std::memcpy(&piece, kDigitPieces.right[v], 4);
  piece |= 0x10101010u;
  std::memcpy(out, &piece, 4);
}

// The digits of v < 1000 left-aligned, blanks after them up to 4 bytes;
// returns the end of the digits.
inline char* PutLeftPiece(char* out, uint32_t v) {
  std::memcpy(out, kDigitPieces.left[v], 4);
  return out + kDigitPieces.left[v][3];
}

}  // namespace decimal_detail

// The digits of `v` from `out` on, left-aligned; returns the end of them.
// May overwrite the 3 bytes after them.
inline char* PutDigits(char* out, uint32_t v) {
  using namespace decimal_detail;
  if (v < 1000) return PutLeftPiece(out, v);
  if (v < 1000000) {
    const uint32_t high = v / 1000;
    out = PutLeftPiece(out, high);
    PutZeroPiece(out, v - high * 1000);
    return out + 3;
  }
  const uint32_t high = v / 1000000;  // 1 to 4294
  const uint32_t rest = v - high * 1000000;
  const uint32_t middle = rest / 1000;
  if (high < 1000) {
    out = PutLeftPiece(out, high);
  } else {
    out = PutLeftPiece(out, high / 1000);
    PutZeroPiece(out, high % 1000);
    out += 3;
  }
  PutZeroPiece(out, middle);
  PutZeroPiece(out + 3, rest - middle * 1000);
  return out + 6;
}

// The digits of `v` so that they end just before `end`, right-aligned.
// Stores blanks in front of them up to a whole piece (the 8 bytes before
// `end` at most) and may overwrite end[0]. REQUIRES: v < 10^8.
inline void PutDigitsBefore(char* end, uint32_t v) {
  using namespace decimal_detail;
  if (v < 1000) {
    PutRightPiece(end - 3, v);
    return;
  }
  if (v < 1000000) {
    const uint32_t high = v / 1000;
    PutRightPiece(end - 6, high);
    PutZeroPiece(end - 3, v - high * 1000);
    return;
  }
  const uint32_t high = v / 1000000;  // 1 to 99: the last two characters of its piece
  const uint32_t rest = v - high * 1000000;
  const uint32_t middle = rest / 1000;
  std::memcpy(end - 8, kDigitPieces.right[high] + 1, 2);
  PutZeroPiece(end - 6, middle);
  PutZeroPiece(end - 3, rest - middle * 1000);
}

}  // namespace sonda
