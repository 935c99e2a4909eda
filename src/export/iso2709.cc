/*
 * Checks whether a record fits the fixed-width decimal numbers of ISO 2709, words the refusal if
 * it does not, and lays out the bytes of one that does. A caller runs CheckIsoRecord first,
 * because the append functions check nothing themselves. AppendIsoRecord then builds the leader
 * and directory with AppendIsoHead, adds the data with their separators, and has AppendIsoLines
 * cut the result into lines.
 */
#include "export/iso2709.h"

#include <algorithm>
#include <vector>

#include "outputs/text_lists.h"

namespace sonda {
namespace {

constexpr char kFieldSeparator = 0x1E;
constexpr char kRecordSeparator = 0x1D;

// `value` in exactly `width` decimal digits at `out`. REQUIRES: it fits.
void PutDigits(char* out, int width, int64_t value) {
  for (int k = width - 1; k >= 0; --k) {
    out[k] = char('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

IsoCheck CheckIsoRecord(const uint16_t* tags, const int64_t* lengths, size_t count) {
  IsoCheck check;
  // Tags are checked in a pass of their own, so a tag too high is reported even when an earlier
  // field is also too long.
  for (size_t k = 0; k < count; ++k) {
    if (tags[k] > kIsoHighestTag) return {IsoRefusal::TagTooHigh, tags[k], 0};
  }
  int64_t data_bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    if (lengths[k] + 1 >= kIsoFieldBytesBelow) {
      return {IsoRefusal::FieldTooLong, tags[k], lengths[k] + 1};
    }
    data_bytes += lengths[k];
  }
  const int64_t bytes = IsoRecordBytes(int64_t(count), data_bytes);
  if (bytes > kIsoMostRecordBytes) return {IsoRefusal::RecordTooLong, 0, bytes};
  return check;
}

std::string IsoRefusalText(const IsoCheck& check) {
  switch (check.refusal) {
    case IsoRefusal::TagTooHigh:
      return "tag " + std::to_string(check.tag) + " is above 999";
    case IsoRefusal::FieldTooLong:
      return "the field of tag " + std::to_string(check.tag) + " takes " +
             (check.at_least ? "at least " : "") + Grouped(check.bytes) +
             " bytes with its separator, 9,999 or more";
    case IsoRefusal::RecordTooLong:
      return std::string("the record takes ") + (check.at_least ? "at least " : "") +
             Grouped(check.bytes) + " bytes, more than 99,999";
    case IsoRefusal::None:
      break;
  }
  return "";
}

char IsoFieldEnd(const IsoStyle& style) { return style.hash ? '#' : kFieldSeparator; }
char IsoRecordEnd(const IsoStyle& style) { return style.hash ? '#' : kRecordSeparator; }

// Appends after whatever `record` already holds. Fields of 3 and 5 bytes give base 24 + 24 + 1 =
// 49, starts 0 and 4, and a record of 49 + 4 + 6 + 1 = 60 bytes.
void AppendIsoHead(const IsoStyle& style, bool inactive, const uint16_t* tags,
                   const int64_t* lengths, size_t count, std::string& record) {
  int64_t data_bytes = 0;
  for (size_t k = 0; k < count; ++k) data_bytes += lengths[k];
  const int64_t base = 24 + 12 * int64_t(count) + 1;
  const size_t at = record.size();
  record.resize(at + size_t(base));
  // Taken only after the resize, which may move the string's storage.
  char* p = record.data() + at;
  PutDigits(p, 5, IsoRecordBytes(int64_t(count), data_bytes));
  // Fills positions 5 to 11 with zeros; the status at 5 and the style's mark at 11 must be set
  // afterwards.
  std::copy_n("0000000", 7, p + 5);
  if (inactive) p[5] = 'd';
  if (style.hash) p[11] = '2';
  PutDigits(p + 12, 5, base);
  std::copy_n("0004500", 7, p + 17);
  int64_t start = 0;
  for (size_t k = 0; k < count; ++k) {
    char* entry = p + 24 + 12 * k;
    PutDigits(entry, 3, tags[k]);
    PutDigits(entry + 3, 4, lengths[k] + 1);
    PutDigits(entry + 7, 5, start);
    // Lengths and starts count each field's separator, so the next field begins one byte past the
    // data.
    start += lengths[k] + 1;
  }
  p[base - 1] = IsoFieldEnd(style);
}

void AppendIsoLines(const IsoStyle& style, std::string_view record, std::string& out) {
  if (style.line <= 0) {
    out.append(record);
    return;
  }
  const size_t line = size_t(style.line);
  out.reserve(out.size() + record.size() + (record.size() / line + 1) * 2);
  // A shorter last line still gets its end, and an exact multiple adds no empty line: with lines
  // of 80, 60 bytes make one line and 160 make two.
  for (size_t at = 0; at < record.size(); at += line) {
    out.append(record.substr(at, line));
    if (style.crlf) out += '\r';
    out += '\n';
  }
}

void AppendIsoRecord(const IsoStyle& style, bool inactive, const IsoField* fields, size_t count,
                     std::string& out) {
  std::vector<uint16_t> tags;
  std::vector<int64_t> lengths;
  for (size_t k = 0; k < count; ++k) {
    tags.push_back(fields[k].tag);
    lengths.push_back(int64_t(fields[k].data.size()));
  }
  std::string record;
  AppendIsoHead(style, inactive, tags.data(), lengths.data(), count, record);
  for (size_t k = 0; k < count; ++k) {
    record.append(fields[k].data);
    record += IsoFieldEnd(style);
  }
  record += IsoRecordEnd(style);
  AppendIsoLines(style, record, out);
}

}  // namespace sonda
