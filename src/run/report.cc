#include "run/report.h"

#include <cstring>

#include "text/text_utils.h"

namespace sonda {
namespace {

// Appends the decimal text of `value`; the same text as NumberText with 0
// decimals, without going through floating point on the hot path.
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

// The number left-aligned with blanks in `width` (at most 16) columns,
// never cut.
char* PutLeftAligned(char* out, int32_t value, int width) {
  const int n = IntegerDigits(value, out);
  std::memcpy(out + n, kBlanks, sizeof kBlanks);
  return out + (n < width ? width : n);
}

const char kStatusWords[4][7] = {
    {' ', 'A', 'T', 'I', 'V', 'O', ' '},
    {'I', 'N', 'A', 'T', 'I', 'V', 'O'},
    {' ', 'D', 'E', 'L', 'E', 'T', ' '},
    {' ', 'F', 'O', 'R', 'A', 'B', ' '},
};

}  // namespace

size_t FormatReportLine(const ReportValues& v, char* out) {
  char* p = out;
  p = PutRightAligned(p, v.mfn, 8);
  p = PutRightAligned(p, v.field_count, 10);
  *p++ = '/';
  p = PutLeftAligned(p, v.record_length, 10);
  std::memcpy(p, kBlanks, sizeof kBlanks);
  p += 10;
  if (v.status < 4) p = PutText(p, kStatusWords[v.status], sizeof kStatusWords[0]);
  p = PutText(p, kBlanks, 5);
  p = PutNumber(p, v.slot);
  *p++ = '-';
  p = PutNumber(p, v.block);
  *p++ = ',';
  p = PutNumber(p, v.offset);
  p = PutText(p, ".\r\n", 3);
  return size_t(p - out);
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
