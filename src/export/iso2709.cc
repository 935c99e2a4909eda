#include "export/iso2709.h"

#include <algorithm>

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

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  for (size_t k = digits.size(); k > 3; k -= 3) digits.insert(k - 3, ",");
  return digits;
}

// The record's bytes onto `out`, cut into lines as the style says.
class LineCutter {
 public:
  LineCutter(const IsoStyle& style, std::string& out) : style_(style), out_(out) {}
  void Put(const char* data, size_t size) {
    if (style_.line <= 0) {
      out_.append(data, size);
      return;
    }
    const size_t line = size_t(style_.line);
    while (size > 0) {
      const size_t take = std::min(size, line - column_);
      out_.append(data, take);
      data += take;
      size -= take;
      column_ += take;
      if (column_ == line) EndLine();
    }
  }
  void Put(char c) { Put(&c, 1); }
  // The last line ended, when the record did not end one.
  void End() {
    if (column_ > 0) EndLine();
  }

 private:
  void EndLine() {
    if (style_.crlf) out_ += '\r';
    out_ += '\n';
    column_ = 0;
  }
  const IsoStyle& style_;
  std::string& out_;
  size_t column_ = 0;
};

}  // namespace

IsoCheck CheckIsoRecord(const uint16_t* tags, const int64_t* lengths, size_t count) {
  IsoCheck check;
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

void AppendIsoRecord(const IsoStyle& style, bool inactive, const IsoField* fields, size_t count,
                     std::string& out) {
  const char field_end = style.hash ? '#' : kFieldSeparator;
  const char record_end = style.hash ? '#' : kRecordSeparator;
  int64_t data_bytes = 0;
  for (size_t k = 0; k < count; ++k) data_bytes += int64_t(fields[k].data.size());
  const int64_t base = 24 + 12 * int64_t(count) + 1;
  LineCutter cut(style, out);
  char leader[24];
  PutDigits(leader, 5, IsoRecordBytes(int64_t(count), data_bytes));
  std::copy_n("0000000", 7, leader + 5);
  if (inactive) leader[5] = 'd';
  if (style.hash) leader[11] = '2';
  PutDigits(leader + 12, 5, base);
  std::copy_n("0004500", 7, leader + 17);
  cut.Put(leader, sizeof leader);
  int64_t start = 0;
  for (size_t k = 0; k < count; ++k) {
    char entry[12];
    const int64_t field_bytes = int64_t(fields[k].data.size()) + 1;
    PutDigits(entry, 3, fields[k].tag);
    PutDigits(entry + 3, 4, field_bytes);
    PutDigits(entry + 7, 5, start);
    cut.Put(entry, sizeof entry);
    start += field_bytes;
  }
  cut.Put(field_end);
  for (size_t k = 0; k < count; ++k) {
    cut.Put(fields[k].data.data(), fields[k].data.size());
    cut.Put(field_end);
  }
  cut.Put(record_end);
  cut.End();
}

}  // namespace sonda
