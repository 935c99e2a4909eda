#include "run/report.h"

#include <cstring>

#include "text/decimal.h"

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

// The general forms, for the numbers the column forms do not take:
// negative ones, and those too wide for their columns.

// The number right-aligned with blanks in `width` (1 to 10) columns, never
// cut: one that does not fit comes out whole and pushes the rest right.
char* PutRightAligned(char* out, int32_t value, int width) {
  std::memcpy(out, kBlanks, sizeof kBlanks);
  if (IntegerWidth(value) > width) return PutNumber(out, value);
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

// True when every number of the line is one the column forms take: the MFN
// within its 8 columns, the block between -10^9 and 10^9 (a deleted MFN
// shows -1), the length below 10^6, no other number negative.
bool UsualLine(const ReportValues& v) {
  return uint32_t(v.mfn) < 100000000 && v.field_count >= 0 && uint32_t(v.record_length) < 1000000 &&
         uint32_t(v.block) + 999999999u <= 2 * 999999999u && v.offset >= 0;
}

// The line of UsualLine values, from the column forms alone: no call is
// made, so the line takes no saving of registers either.
size_t FormatUsualLine(const ReportValues& v, char* out) {
  // The MFN right-aligned in 8 columns.
  std::memcpy(out, kBlanks, 8);
  PutDigitsBefore(out + 8, uint32_t(v.mfn));
  // The field count right-aligned in 10, '/', the record length left-aligned
  // in 10 and 10 blanks.
  std::memcpy(out + 8, kBlanks, 10);
  PutDigitsBefore(out + 18, uint16_t(v.field_count));  // 0 or more: 16 bits
  out[18] = '/';
  char* p = PutDigits(out + 19, uint32_t(v.record_length));
  std::memcpy(p, kBlanks, sizeof kBlanks);
  std::memcpy(out + 29, kBlanks, sizeof kBlanks);
  p = PutStatus(out + 39, v.status);
  // "slot-block,offset." and the line end.
  p = PutDigits(p, v.slot);
  *p++ = '-';
  if (v.block < 0) *p++ = '-';
  p = PutDigits(p, v.block < 0 ? 0u - uint32_t(v.block) : uint32_t(v.block));
  *p++ = ',';
  p = PutDigits(p, uint16_t(v.offset));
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
