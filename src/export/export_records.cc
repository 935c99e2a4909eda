#include "export/export_records.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace sonda {
namespace {

// The bytes of a field kept for the guess at its encoding.
constexpr size_t kLikelyBytes = 4096;
// What JSON can make of one byte of data at most: a control character's
// \u00XX.
constexpr size_t kJsonBytesPerByte = 6;

// `value` in decimal at `out`; returns the end.
char* PutNumber(char* out, int64_t value) { return std::to_chars(out, out + 20, value).ptr; }

void AppendNumber(OutBuffer& out, int64_t value) {
  char* room = out.Room(20);
  out.Grow(size_t(PutNumber(room, value) - room));
}

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Bytes that JSON writes escaped: the control characters, '"' and '\'.
bool NeedsEscape(uint8_t c) { return c < 0x20 || c == '"' || c == '\\'; }

// The count of bytes from `p` on, up to `size`, that JSON writes as they
// are and that are ASCII, eight at a time where all eight are.
size_t PlainAsciiRun(const uint8_t* p, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  size_t k = 0;
  for (; size - k >= 8; k += 8) {
    uint64_t word;
    std::memcpy(&word, p + k, 8);
    // A byte of 0x80 or above, below 0x20, or equal to '"' or '\' (their
    // XOR zero) sets its high bit in one of these.
    const uint64_t quote = word ^ (kOnes * '"'), slash = word ^ (kOnes * '\\');
    const uint64_t flags = word | ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                           ((slash - kOnes) & ~slash);
    if ((flags & kHighs) != 0) break;
  }
  while (k < size && p[k] < 0x80 && !NeedsEscape(p[k])) ++k;
  return k;
}

// The escape of byte `c` at `out`; returns the end.
char* PutEscape(char* out, uint8_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  switch (c) {
    case '"':
    case '\\':
      *out++ = char(c);
      return out;
    case '\n':
      *out++ = 'n';
      return out;
    case '\r':
      *out++ = 'r';
      return out;
    case '\t':
      *out++ = 't';
      return out;
    case '\b':
      *out++ = 'b';
      return out;
    case '\f':
      *out++ = 'f';
      return out;
    default:
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
      return out;
  }
}

// UTF-8 text as the inside of a JSON string at `out`: the control
// characters, quotes and backslashes escaped, everything else as it is.
// REQUIRES: kJsonBytesPerByte x size bytes of room.
char* PutJsonEscaped(char* out, const uint8_t* p, size_t size) {
  for (size_t k = 0; k < size;) {
    const size_t run = PlainAsciiRun(p + k, size - k);
    out = PutText(out, {reinterpret_cast<const char*>(p + k), run});
    k += run;
    for (; k < size && p[k] >= 0x80; ++k) *out++ = char(p[k]);
    if (k < size && NeedsEscape(p[k])) out = PutEscape(out, p[k++]);
  }
  return out;
}

// Bytes that must be UTF-8 as the inside of a JSON string, checked as they
// go; `*valid` is how many were (fewer than `size` where they stop being
// so). Returns the end. REQUIRES: room as PutJsonEscaped.
char* PutJsonUtf8(char* out, const uint8_t* p, size_t size, size_t* valid) {
  size_t k = 0;
  while (k < size) {
    const size_t run = PlainAsciiRun(p + k, size - k);
    out = PutText(out, {reinterpret_cast<const char*>(p + k), run});
    k += run;
    if (k == size) break;
    if (p[k] < 0x80) {
      out = PutEscape(out, p[k++]);
      continue;
    }
    const size_t n = Utf8SequenceAt(p + k, size - k);
    if (n == 0) break;
    out = PutText(out, {reinterpret_cast<const char*>(p + k), n});
    k += n;
  }
  *valid = k;
  return out;
}

// Bytes of a single-byte encoding as the inside of a JSON string: each
// byte of 0x80 and above the UTF-8 form of its character (none of which
// JSON escapes). REQUIRES: room as PutJsonEscaped.
char* PutJsonConverted(char* out, const Utf8Form* forms, const uint8_t* p, size_t size) {
  for (size_t k = 0; k < size;) {
    const size_t run = PlainAsciiRun(p + k, size - k);
    out = PutText(out, {reinterpret_cast<const char*>(p + k), run});
    k += run;
    for (; k < size && p[k] >= 0x80; ++k) {
      const Utf8Form& f = forms[p[k] - 0x80];
      out = PutText(out, {f.bytes, f.size});
    }
    if (k < size && p[k] < 0x80 && NeedsEscape(p[k])) out = PutEscape(out, p[k++]);
  }
  return out;
}

WriteResult Fated(RecordFate fate) {
  WriteResult result;
  result.fate = fate;
  return result;
}

bool SingleByte(TextEncoding e) { return e != TextEncoding::Stored && e != TextEncoding::Utf8; }

}  // namespace

const char* FormatName(ExportFormat format) {
  switch (format) {
    case ExportFormat::Jsonl:
      return "jsonl";
    case ExportFormat::Isis2json:
      return "isis2json";
    case ExportFormat::Iso:
      return "iso";
  }
  return "jsonl";
}

bool NeedsText(const FormatOptions& options) {
  return options.format != ExportFormat::Iso || options.from != TextEncoding::Stored;
}

bool ChecksUtf8(const FormatOptions& options) {
  return NeedsText(options) && !SingleByte(options.from);
}

RecordWriter::RecordWriter(const FormatOptions& options, OutputFlush flush)
    : options_(options), flush_(flush) {}

bool RecordWriter::Takes(bool inactive) const {
  switch (options_.format) {
    case ExportFormat::Jsonl:
      return true;
    case ExportFormat::Isis2json:
      return !inactive;
    case ExportFormat::Iso:
      return !inactive || options_.inactive;
  }
  return true;
}

void RecordWriter::Begin(OutBuffer& out) {
  if (options_.format == ExportFormat::Isis2json) out.Append('[');
}

void RecordWriter::Finish(OutBuffer& out) {
  if (options_.format == ExportFormat::Isis2json) out.Append("\n]\n");
}

void RecordWriter::WriteNoRecord(int32_t mfn, const char* status, OutBuffer& out) {
  if (options_.format != ExportFormat::Jsonl || !options_.all) return;
  out.Append("{\"mfn\":");
  AppendNumber(out, mfn);
  out.Append(",\"status\":\"");
  out.Append(status);
  out.Append("\"}\n");
}

void RecordWriter::GatherFields(const ExportRecord& record) {
  fields_.clear();
  if (options_.mfn_tag > 0) {
    mfn_digits_ = std::to_string(record.mfn);
    fields_.push_back({uint16_t(options_.mfn_tag), int64_t(mfn_digits_.size())});
  }
  fields_.insert(fields_.end(), record.fields, record.fields + record.count);
}

// The data of field `field` (of fields_) as stored onto `bytes`.
bool RecordWriter::AppendStored(FieldSource& source, size_t field, std::string& bytes) {
  if (IsMfnField(field)) {
    bytes += mfn_digits_;
    return true;
  }
  const int64_t length = fields_[field].length;
  for (int64_t at = 0; at < length;) {
    const size_t n = size_t(std::min<int64_t>(length - at, kFieldPieceBytes));
    const uint8_t* p = source.View(SourceIndex(field), at, n);
    if (p == nullptr) return false;
    bytes.append(reinterpret_cast<const char*>(p), n);
    at += int64_t(n);
  }
  return true;
}

WriteResult RecordWriter::NotText(size_t field, FieldSource& source) {
  WriteResult result;
  result.fate = RecordFate::NotText;
  result.tag = fields_[field].tag;
  result.at = conversion_.bad_at;
  const size_t sample = size_t(std::min<int64_t>(fields_[field].length, kLikelyBytes));
  const uint8_t* bytes = sample > 0 ? source.View(SourceIndex(field), 0, sample) : nullptr;
  if (bytes != nullptr) result.likely = LikelyEncodings(bytes, sample);
  return result;
}

WriteResult RecordWriter::Write(const ExportRecord& record, FieldSource& source, OutBuffer& out) {
  if (!Takes(record.inactive)) return Fated(RecordFate::NotInFormat);
  GatherFields(record);
  const size_t before = out.size();
  WriteResult result = options_.format == ExportFormat::Iso ? WriteIso(record, source, out)
                                                            : WriteJson(record, source, out);
  if (result.fate != RecordFate::Written) {
    out.Truncate(std::min(before, out.size()));
  } else {
    wrote_record_ = true;
  }
  return result;
}

WriteResult RecordWriter::Check(const ExportRecord& record, FieldSource& source) {
  if (!Takes(record.inactive)) return Fated(RecordFate::NotInFormat);
  GatherFields(record);
  if (options_.format == ExportFormat::Iso) return CheckIso(source);
  if (!ChecksUtf8(options_)) return {};
  for (size_t field = 0; field < fields_.size(); ++field) {
    if (IsMfnField(field)) continue;  // digits
    StartConversion(conversion_, TextEncoding::Utf8);
    for (int64_t from = 0; from < fields_[field].length;) {
      const size_t n = size_t(std::min<int64_t>(fields_[field].length - from, kFieldPieceBytes));
      const uint8_t* p = source.View(SourceIndex(field), from, n);
      if (p == nullptr) return Fated(RecordFate::Unreadable);
      if (from == 0 && int64_t(n) == fields_[field].length && ValidUtf8Prefix(p, n) == n) break;
      text_.clear();
      if (!ConvertPiece(conversion_, p, n, text_)) return NotText(field, source);
      from += int64_t(n);
      if (from == fields_[field].length && !EndConversion(conversion_)) {
        return NotText(field, source);
      }
    }
  }
  return {};
}

// ISO 2709: the tags and the lengths as stored first, so that a record the
// format cannot hold is never read whole; then, when an encoding is named,
// the data converted and checked again at the lengths they take then.
WriteResult RecordWriter::CheckIso(FieldSource& source) {
  tags_.clear();
  lengths_.clear();
  for (const ExportField& f : fields_) {
    tags_.push_back(f.tag);
    lengths_.push_back(f.length);
  }
  WriteResult result;
  result.check = CheckIsoRecord(tags_.data(), lengths_.data(), fields_.size());
  if (result.check.refusal != IsoRefusal::None) {
    // Converted text is never shorter than the bytes it comes from.
    result.check.at_least =
        SingleByte(options_.from) && result.check.refusal != IsoRefusal::TagTooHigh;
    result.fate = RecordFate::LeftOut;
    return result;
  }
  // Bytes as stored are read only as they are written.
  if (options_.from == TextEncoding::Stored) return result;
  if (data_.size() < fields_.size()) data_.resize(fields_.size());
  for (size_t field = 0; field < fields_.size(); ++field) {
    std::string& text = data_[field];
    text.clear();
    if (IsMfnField(field)) {
      text = mfn_digits_;
      continue;
    }
    StartConversion(conversion_, options_.from);
    const int64_t length = fields_[field].length;
    for (int64_t at = 0; at < length;) {
      const size_t n = size_t(std::min<int64_t>(length - at, kFieldPieceBytes));
      const uint8_t* p = source.View(SourceIndex(field), at, n);
      if (p == nullptr) return Fated(RecordFate::Unreadable);
      if (!ConvertPiece(conversion_, p, n, text)) return NotText(field, source);
      at += int64_t(n);
    }
    if (!EndConversion(conversion_)) return NotText(field, source);
    lengths_[field] = int64_t(text.size());
  }
  result.check = CheckIsoRecord(tags_.data(), lengths_.data(), fields_.size());
  if (result.check.refusal != IsoRefusal::None) result.fate = RecordFate::LeftOut;
  return result;
}

WriteResult RecordWriter::WriteIso(const ExportRecord& record, FieldSource& source,
                                   OutBuffer& out) {
  WriteResult result = CheckIso(source);
  if (result.fate != RecordFate::Written) return result;
  const IsoStyle& style = options_.iso;
  // The record is made whole (at most 99,999 bytes), then cut into lines.
  record_.clear();
  AppendIsoHead(style, record.inactive, tags_.data(), lengths_.data(), fields_.size(), record_);
  for (size_t field = 0; field < fields_.size(); ++field) {
    if (options_.from != TextEncoding::Stored) {
      record_.append(data_[field]);
    } else if (!AppendStored(source, field, record_)) {
      return Fated(RecordFate::Unreadable);
    }
    record_ += IsoFieldEnd(style);
  }
  record_ += IsoRecordEnd(style);
  if (style.line <= 0) {
    out.Append(record_);
  } else {
    lines_.clear();
    AppendIsoLines(style, record_, lines_);
    out.Append(lines_);
  }
  return result;
}

bool RecordWriter::FlushIfFull(OutBuffer& out, WriteResult& result) {
  if (flush_.flush == nullptr || out.size() < kOutputFlushBytes) return true;
  if (flush_.flush(flush_.context, out)) return true;
  result.fate = RecordFate::OutputFailed;
  return false;
}

// A field's data as a JSON string.
bool RecordWriter::AppendJsonField(FieldSource& source, size_t field, OutBuffer& out,
                                   WriteResult& result) {
  if (IsMfnField(field)) {
    char* room = out.Room(mfn_digits_.size() + 2);
    char* end = PutText(room, "\"");
    end = PutText(end, mfn_digits_);
    end = PutText(end, "\"");
    out.Grow(size_t(end - room));
    return true;
  }
  const int64_t length = fields_[field].length;
  if (length > int64_t(kFieldPieceBytes)) return AppendJsonPieces(source, field, out, result);
  // A field in one piece, as nearly all are: converted and escaped in one
  // pass where it lies.
  const size_t n = size_t(length);
  const uint8_t* p = n > 0 ? source.View(SourceIndex(field), 0, n) : nullptr;
  if (n > 0 && p == nullptr) {
    result.fate = RecordFate::Unreadable;
    return false;
  }
  char* room = out.Room(n * kJsonBytesPerByte + 2);
  char* end = PutText(room, "\"");
  if (SingleByte(options_.from)) {
    end = PutJsonConverted(end, HighByteForms(options_.from), p, n);
  } else {
    size_t valid = 0;
    end = PutJsonUtf8(end, p, n, &valid);
    if (valid < n) {
      conversion_.bad_at = int64_t(valid);
      result = NotText(field, source);
      return false;
    }
  }
  end = PutText(end, "\"");
  out.Grow(size_t(end - room));
  return true;
}

// A field longer than a piece, a piece at a time: a character its end
// cuts is held over to the next, and the output goes out as it grows.
bool RecordWriter::AppendJsonPieces(FieldSource& source, size_t field, OutBuffer& out,
                                    WriteResult& result) {
  const TextEncoding from =
      options_.from == TextEncoding::Stored ? TextEncoding::Utf8 : options_.from;
  StartConversion(conversion_, from);
  out.Append('"');
  const int64_t length = fields_[field].length;
  for (int64_t at = 0; at < length;) {
    const size_t n = size_t(std::min<int64_t>(length - at, kFieldPieceBytes));
    const uint8_t* p = source.View(SourceIndex(field), at, n);
    if (p == nullptr) {
      result.fate = RecordFate::Unreadable;
      return false;
    }
    text_.clear();
    if (!ConvertPiece(conversion_, p, n, text_)) {
      result = NotText(field, source);
      return false;
    }
    char* room = out.Room(text_.size() * kJsonBytesPerByte);
    out.Grow(size_t(
        PutJsonEscaped(room, reinterpret_cast<const uint8_t*>(text_.data()), text_.size()) - room));
    if (!FlushIfFull(out, result)) return false;
    at += int64_t(n);
  }
  if (!EndConversion(conversion_)) {
    result = NotText(field, source);
    return false;
  }
  out.Append('"');
  return true;
}

WriteResult RecordWriter::WriteJson(const ExportRecord& record, FieldSource& source,
                                    OutBuffer& out) {
  WriteResult result;
  if (options_.format == ExportFormat::Jsonl) {
    char* room = out.Room(64);
    char* end = PutText(room, "{\"mfn\":");
    end = PutNumber(end, record.mfn);
    end = PutText(end, record.inactive ? ",\"status\":\"inactive\",\"fields\":["
                                       : ",\"status\":\"active\",\"fields\":[");
    out.Grow(size_t(end - room));
    for (size_t field = 0; field < fields_.size(); ++field) {
      room = out.Room(16);
      end = PutText(room, field == 0 ? "[" : ",[");
      end = PutNumber(end, fields_[field].tag);
      *end++ = ',';
      out.Grow(size_t(end - room));
      if (!AppendJsonField(source, field, out, result)) return result;
      out.Append(']');
      if (!FlushIfFull(out, result)) return result;
    }
    out.Append("]}\n");
    return result;
  }
  // The isis2json array: the fields grouped by tag, in the order of each
  // tag's first field.
  order_.resize(fields_.size());
  for (size_t k = 0; k < order_.size(); ++k) order_[k] = k;
  std::stable_sort(order_.begin(), order_.end(),
                   [&](size_t a, size_t b) { return fields_[a].tag < fields_[b].tag; });
  groups_.clear();
  for (size_t k = 0; k < order_.size(); ++k) {
    const bool opens = k == 0 || fields_[order_[k - 1]].tag != fields_[order_[k]].tag;
    groups_.push_back({opens ? order_[k] : groups_.back().first, order_[k]});
  }
  std::sort(groups_.begin(), groups_.end());
  for (size_t k = 0; k < order_.size(); ++k) order_[k] = groups_[k].second;
  out.Append(wrote_record_ ? ",\n{\"mfn\":" : "\n{\"mfn\":");
  AppendNumber(out, record.mfn);
  for (size_t k = 0; k < order_.size(); ++k) {
    const size_t field = order_[k];
    const bool opens = k == 0 || fields_[order_[k - 1]].tag != fields_[field].tag;
    if (opens) {
      if (k > 0) out.Append(']');
      out.Append(",\"");
      AppendNumber(out, fields_[field].tag);
      out.Append("\":[");
    } else {
      out.Append(',');
    }
    if (!AppendJsonField(source, field, out, result)) return result;
    if (!FlushIfFull(out, result)) return result;
  }
  out.Append(order_.empty() ? "}" : "]}");
  return result;
}

}  // namespace sonda
