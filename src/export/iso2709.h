// Records as ISO 2709 in the form the ISIS programs write them: a leader
// of 24 digits and letters (the record's length in 5 digits, positions
// 5-11, the base address of the data in 5 digits, then "0004500"), a
// directory of 12-digit entries (a 3-digit tag, a 4-digit length that
// counts the field's separator, a 5-digit start from the base address), a
// field separator after the directory and after each field, a record
// separator at the end. The record is then cut into lines of a fixed
// number of bytes, each ended by LF or CR LF, so that every record starts
// on a line of its own.
//
// Two styles of real exports: the standard's separators 0x1E (field) and
// 0x1D (record) with positions 5-11 "0000000", as the programs on DOS and
// Windows write them, and '#' for both with "0000002", as the ISIS C
// library writes them. Position 5 is 'd' for an inactive record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sonda {

struct IsoStyle {
  bool hash = false;  // '#' separators and "0000002"
  int line = 80;      // bytes per line; 0: no line ends at all
  bool crlf = false;  // lines end in CR LF rather than LF
};

// What the format's digits can hold: a 3-digit tag, a field of fewer than
// 9,999 bytes with its separator, a record of at most 99,999 bytes.
constexpr int kIsoHighestTag = 999;
constexpr int64_t kIsoFieldBytesBelow = 9999;
constexpr int64_t kIsoMostRecordBytes = 99999;

// One field: its tag as the base stores it (0 to 65535) and its bytes as
// they are to be written.
struct IsoField {
  uint16_t tag = 0;
  std::string_view data;
};

enum class IsoRefusal : uint8_t { None, TagTooHigh, FieldTooLong, RecordTooLong };

// Why a record cannot be written, and what is too large: the tag of the
// field (TagTooHigh, FieldTooLong) and the bytes it or the record would
// take.
struct IsoCheck {
  IsoRefusal refusal = IsoRefusal::None;
  uint16_t tag = 0;
  int64_t bytes = 0;
  bool at_least = false;  // the bytes as stored, which text made of them can only exceed
};

// The bytes of a record of `count` fields whose data take `data_bytes`.
constexpr int64_t IsoRecordBytes(int64_t count, int64_t data_bytes) {
  return 24 + 12 * count + 1 + data_bytes + count + 1;
}

// Checks the tags and data lengths of a record's fields against what ISO
// 2709 can hold: the first tag above 999, else the first field too long,
// else the record too long. `tags` and `lengths` have `count` entries.
IsoCheck CheckIsoRecord(const uint16_t* tags, const int64_t* lengths, size_t count);

// "tag 1000 is above 999", "the field of tag 10 takes 12,000 bytes with its
// separator, 9,999 or more", ...: why the check refused the record.
std::string IsoRefusalText(const IsoCheck& check);

// A record is its head, then each field's data followed by IsoFieldEnd,
// then IsoRecordEnd; AppendIsoLines then cuts it into lines.
//
// Appends the leader and directory of a record of `count` fields of these
// tags and data lengths to `record`, with the field separator after them.
// `inactive` puts 'd' in position 5. REQUIRES: CheckIsoRecord accepted
// the fields.
void AppendIsoHead(const IsoStyle& style, bool inactive, const uint16_t* tags,
                   const int64_t* lengths, size_t count, std::string& record);
char IsoFieldEnd(const IsoStyle& style);
char IsoRecordEnd(const IsoStyle& style);
// Appends the record's bytes to `out` in lines, each ended as the style
// says (the last one too), or as they are with no lines.
void AppendIsoLines(const IsoStyle& style, std::string_view record, std::string& out);

// The whole record of `count` fields, in lines, onto `out`. REQUIRES:
// CheckIsoRecord accepted its fields.
void AppendIsoRecord(const IsoStyle& style, bool inactive, const IsoField* fields, size_t count,
                     std::string& out);

}  // namespace sonda
