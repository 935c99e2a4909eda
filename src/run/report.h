// The report file's text: the five header lines and one line per MFN, each
// ended by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonda {

// What one report line shows of an MFN after its lookup.
struct ReportValues {
  int32_t mfn;            // the MFN the record's leader carries
  int16_t field_count;
  int32_t record_length;  // 16 or 32 bits in the base, as its layout has it
  uint8_t status;         // RecordStatus; any other value writes no word
  uint8_t slot;           // cross-reference slot
  int32_t block;          // master block
  int16_t offset;         // window position in that block
};

// Enough for the widest line (about 80 characters) and its line end, and
// the blanks that formatting lays down past it.
constexpr size_t kReportLineMax = 128;

// The report line with its CR LF into `out`, which has room for
// kReportLineMax bytes; returns its length.
//   "       3        12/742                  ATIVO      3-1,389."
size_t FormatReportLine(const ReportValues& values, char* out);

// The header: next block/offset, next MFN, an empty line, the column heads and
// a line holding one blank. Returns its length; `out` needs 256 bytes.
size_t FormatReportHeader(int32_t next_block, int16_t next_offset, int32_t next_mfn,
                          char* out);

}  // namespace sonda
