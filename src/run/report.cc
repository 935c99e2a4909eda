#include "run/report.h"

#include <cstring>

#include "text/text_utils.h"

namespace sonda {
namespace {

// Appends the decimal text of `value`; the same text as NumberText with 0
// decimals, without going through floating point.
char* PutNumber(char* out, int32_t value) { return out + IntegerDigits(value, out); }

char* PutText(char* out, const char* text, size_t size) {
  std::memcpy(out, text, size);
  return out + size;
}

// Blanks are laid down a whole run at a time, of a size the compiler knows,
// and the digits written over them: no loop and no library call per piece.
// The runs may reach past the piece; what follows overwrites them.
constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The report's numbers are put together from pieces of three digits, one
// table look-up each: a million lines take no division loop. A piece is
// four bytes: the number below 1000 right-aligned with blanks in front, or
// left-aligned with blanks after, then its count of digits. The count byte
// is written with the piece and overwritten by what follows.
struct DigitPieces {
  char right[1000][4];
  char left[1000][4];
};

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

constexpr DigitPieces kPieces = MakeDigitPieces();

// REQUIRES for the pieces: v < 1000.
void PutRightPiece(char* out, uint32_t v) { std::memcpy(out, kPieces.right[v], 4); }

// The three digits with leading zeros: a blank with bit 4 set is '0', and
// the digits have it already.
void PutZeroPiece(char* out, uint32_t v) {
  uint32_t piece;
  std::memcpy(&piece, kPieces.right[v], 4);
  piece |= 0x10101010u;
  std::memcpy(out, &piece, 4);
}

char* PutLeftPiece(char* out, uint32_t v) {
  std::memcpy(out, kPieces.left[v], 4);
  return out + kPieces.left[v][3];
}

// The digits of `v`, left-aligned; REQUIRES: v < 10^6. The four bytes
// after them may be overwritten.
char* PutShortDigits(char* out, uint32_t v) {
  if (v < 1000) return PutLeftPiece(out, v);
  const uint32_t high = v / 1000;
  out = PutLeftPiece(out, high);
  PutZeroPiece(out, v - high * 1000);
  return out + 3;
}

// The same for v < 10^9.
char* PutDigits(char* out, uint32_t v) {
  if (v < 1000000) return PutShortDigits(out, v);
  const uint32_t high = v / 1000000;
  const uint32_t rest = v - high * 1000000;
  const uint32_t middle = rest / 1000;
  out = PutLeftPiece(out, high);
  PutZeroPiece(out, middle);
  PutZeroPiece(out + 3, rest - middle * 1000);
  return out + 6;
}

// The digits of `v` so that they end just before `end`, over blanks laid
// down before; end[0] may be overwritten. REQUIRES: v < 10^6 and 6 bytes
// before `end`.
void PutDigitsBefore(char* end, uint32_t v) {
  if (v < 1000) {
    PutRightPiece(end - 3, v);
    return;
  }
  const uint32_t high = v / 1000;
  PutRightPiece(end - 6, high);
  PutZeroPiece(end - 3, v - high * 1000);
}

// The general forms, for the numbers the pieces do not take: negative ones,
// and those too wide for their columns.

// True when the text of `value` takes at most `width` (1 to 10) columns.
bool FitsIn(int32_t value, int width) {
  constexpr int64_t kPowersOfTen[] = {1,         10,         100,        1000,
                                      10000,     100000,     1000000,    10000000,
                                      100000000, 1000000000, 10000000000};
  return value < kPowersOfTen[width] && -int64_t(value) < kPowersOfTen[width - 1];
}

// The number right-aligned with blanks in `width` (1 to 10) columns, never
// cut: one that does not fit comes out whole and pushes the rest right.
char* PutRightAligned(char* out, int32_t value, int width) {
  std::memcpy(out, kBlanks, sizeof kBlanks);
  if (!FitsIn(value, width)) return PutNumber(out, value);
  IntegerDigitsBefore(value, out + width);
  return out + width;
}

// The number left-aligned, at least `width` (at most 16) columns with the
// blanks after it, never cut.
char* PutLeftAligned(char* out, int32_t value, int width) {
  const int n = IntegerDigits(value, out);
  std::memcpy(out + n, kBlanks, sizeof kBlanks);
  return out + (n < width ? width : n);
}

// The status word (none for a status that is none of the four) and 5 blanks.
char* PutStatus(char* out, uint8_t status) {
  static const char kStatusWords[5][17] = {
      " ATIVO          ", "INATIVO         ", " DELET          ", " FORAB          ",
      "                ",
  };
  const bool named = status < 4;
  std::memcpy(out, kStatusWords[named ? status : 4], 16);
  return out + (named ? 12 : 5);
}

// True when every number of the line is one the pieces take: the MFN
// within its 8 columns, the block between -10^9 and 10^9 (a deleted MFN
// shows -1), the length below 10^6, no other number negative.
bool UsualLine(const ReportValues& v) {
  return uint32_t(v.mfn) < 100000000 && v.field_count >= 0 && uint32_t(v.record_length) < 1000000 &&
         uint32_t(v.block) + 999999999u <= 2 * 999999999u && v.offset >= 0;
}

// The line of UsualLine values, from pieces alone: no call is made, so the
// line takes no saving of registers either.
size_t FormatUsualLine(const ReportValues& v, char* out) {
  // The MFN right-aligned in 8 columns.
  const uint32_t mfn = uint32_t(v.mfn);
  if (mfn < 1000000) {
    std::memcpy(out, kBlanks, 8);
    PutDigitsBefore(out + 8, mfn);
  } else {
    const uint32_t high = mfn / 1000000;  // 1 to 99: the last two characters of its piece
    const uint32_t rest = mfn - high * 1000000;
    const uint32_t middle = rest / 1000;
    std::memcpy(out, kPieces.right[high] + 1, 2);
    PutZeroPiece(out + 2, middle);
    PutZeroPiece(out + 5, rest - middle * 1000);
  }
  // The field count right-aligned in 10, '/', the record length left-aligned
  // in 10 and 10 blanks.
  std::memcpy(out + 8, kBlanks, 10);
  PutDigitsBefore(out + 18, uint32_t(v.field_count));
  out[18] = '/';
  char* p = PutShortDigits(out + 19, uint32_t(v.record_length));
  std::memcpy(p, kBlanks, sizeof kBlanks);
  std::memcpy(out + 29, kBlanks, sizeof kBlanks);
  p = PutStatus(out + 39, v.status);
  // "slot-block,offset." and the line end.
  p = PutLeftPiece(p, v.slot);  // a slot is below 256: one piece
  *p++ = '-';
  if (v.block < 0) *p++ = '-';
  p = PutDigits(p, v.block < 0 ? 0u - uint32_t(v.block) : uint32_t(v.block));
  *p++ = ',';
  p = PutShortDigits(p, uint32_t(v.offset));
  p = PutText(p, ".\r\n", 3);
  return size_t(p - out);
}

// Any line, each number in its general form. Out of the way of the usual
// line, whose code then needs no registers saved for the calls made here.
[[gnu::cold, gnu::noinline]] size_t FormatAnyLine(const ReportValues& v, char* out) {
  char* p = PutRightAligned(out, v.mfn, 8);
  p = PutRightAligned(p, v.field_count, 10);
  *p++ = '/';
  p = PutLeftAligned(p, v.record_length, 10);
  std::memcpy(p, kBlanks, sizeof kBlanks);
  p = PutStatus(p + 10, v.status);
  p = PutNumber(p, v.slot);
  *p++ = '-';
  p = PutNumber(p, v.block);
  *p++ = ',';
  p = PutNumber(p, v.offset);
  p = PutText(p, ".\r\n", 3);
  return size_t(p - out);
}

}  // namespace

size_t FormatReportLine(const ReportValues& v, char* out) {
  return UsualLine(v) ? FormatUsualLine(v, out) : FormatAnyLine(v, out);
}

size_t FormatReportHeader(int32_t next_block, int16_t next_offset, int32_t next_mfn,
                          char* out) {
  char* p = out;
  static const char kBlockHead[] = "Prox. Bloco/off :";
  static const char kMfnHead[] = "Prox. MFN       :";
  static const char kColumns[] =
      "    MFN        Campos/Tamanho         Situacao           mat-XBloc,Xoff";
  p = PutText(p, kBlockHead, sizeof kBlockHead - 1);
  p = PutNumber(p, next_block);
  *p++ = '/';
  p = PutNumber(p, next_offset);
  p = PutText(p, "\r\n", 2);
  p = PutText(p, kMfnHead, sizeof kMfnHead - 1);
  p = PutNumber(p, next_mfn);
  p = PutText(p, "\r\n\r\n", 4);
  p = PutText(p, kColumns, sizeof kColumns - 1);
  p = PutText(p, "\r\n \r\n", 5);
  return size_t(p - out);
}

}  // namespace sonda
