#include "export/export_records.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace sonda {
namespace {

// The bytes of a field kept for the guess at its encoding.
constexpr size_t kLikelyBytes = 4096;

void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, size_t(result.ptr - digits));
}

// Bytes that JSON writes escaped: the control characters, '"' and '\'.
bool NeedsEscape(uint8_t c) { return c < 0x20 || c == '"' || c == '\\'; }

// UTF-8 text as the inside of a JSON string: the control characters,
// quotes and backslashes escaped, everything else as it is.
void AppendJsonEscaped(const char* p, size_t size, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t run = 0;
  for (size_t k = 0; k < size; ++k) {
    const uint8_t c = uint8_t(p[k]);
    if (!NeedsEscape(c)) continue;
    out.append(p + run, k - run);
    run = k + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(p + run, size - run);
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

RecordWriter::RecordWriter(const FormatOptions& options) : options_(options) {
  piece_.resize(kFieldPieceBytes);
}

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

void RecordWriter::Begin(std::string& out) {
  if (options_.format == ExportFormat::Isis2json) out += '[';
}

void RecordWriter::Finish(std::string& out) {
  if (options_.format == ExportFormat::Isis2json) out += "\n]\n";
}

void RecordWriter::WriteNoRecord(int32_t mfn, const char* status, std::string& out) {
  if (options_.format != ExportFormat::Jsonl || !options_.all) return;
  out += "{\"mfn\":";
  AppendNumber(out, mfn);
  out += ",\"status\":\"";
  out += status;
  out += "\"}\n";
}

void RecordWriter::GatherFields(const ExportRecord& record) {
  fields_.clear();
  if (options_.mfn_tag > 0) {
    mfn_digits_ = std::to_string(record.mfn);
    fields_.push_back({uint16_t(options_.mfn_tag), int64_t(mfn_digits_.size())});
  }
  fields_.insert(fields_.end(), record.fields, record.fields + record.count);
}

// The whole data of field `field` (of fields_) into `bytes`.
bool RecordWriter::CopyField(FieldSource& source, size_t field, std::string& bytes) {
  if (IsMfnField(field)) {
    bytes = mfn_digits_;
    return true;
  }
  const size_t length = size_t(fields_[field].length);
  bytes.resize(length);
  return length == 0 ||
         source.Copy(SourceIndex(field), 0, reinterpret_cast<uint8_t*>(bytes.data()), length);
}

WriteResult RecordWriter::NotText(size_t field, FieldSource& source) {
  WriteResult result;
  result.fate = RecordFate::NotText;
  result.tag = fields_[field].tag;
  result.at = conversion_.bad_at;
  const size_t sample = size_t(std::min<int64_t>(fields_[field].length, kLikelyBytes));
  std::vector<uint8_t> bytes(sample);
  if (sample > 0 && source.Copy(SourceIndex(field), 0, bytes.data(), sample)) {
    result.likely = LikelyEncodings(bytes.data(), bytes.size());
  }
  return result;
}

WriteResult RecordWriter::Write(const ExportRecord& record, FieldSource& source, std::string& out) {
  if (!Takes(record.inactive)) return Fated(RecordFate::NotInFormat);
  GatherFields(record);
  const size_t before = out.size();
  WriteResult result = options_.format == ExportFormat::Iso ? WriteIso(record, source, out)
                                                            : WriteJson(record, source, out);
  if (result.fate != RecordFate::Written) {
    out.resize(before);
  } else {
    wrote_record_ = true;
  }
  return result;
}

WriteResult RecordWriter::Check(const ExportRecord& record, FieldSource& source) {
  if (!Takes(record.inactive)) return Fated(RecordFate::NotInFormat);
  GatherFields(record);
  if (options_.format == ExportFormat::Iso) return CheckIso(source, false);
  if (!ChecksUtf8(options_)) return {};
  for (size_t field = 0; field < fields_.size(); ++field) {
    if (IsMfnField(field)) continue;  // digits
    StartConversion(conversion_, TextEncoding::Utf8);
    for (int64_t from = 0; from < fields_[field].length;) {
      const size_t n = size_t(std::min<int64_t>(fields_[field].length - from, kFieldPieceBytes));
      if (!source.Copy(SourceIndex(field), from, piece_.data(), n))
        return Fated(RecordFate::Unreadable);
      text_.clear();
      if (!ConvertPiece(conversion_, piece_.data(), n, text_)) return NotText(field, source);
      from += int64_t(n);
    }
    if (!EndConversion(conversion_)) return NotText(field, source);
  }
  return {};
}

// ISO 2709: the tags and the lengths as stored first, so that a record the
// format cannot hold is never read whole; then the data, converted when an
// encoding is named, and checked again at the lengths they take then.
WriteResult RecordWriter::CheckIso(FieldSource& source, bool keep_data) {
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
  if (!keep_data && options_.from == TextEncoding::Stored) return result;
  if (data_.size() < fields_.size()) data_.resize(fields_.size());
  for (size_t field = 0; field < fields_.size(); ++field) {
    if (!CopyField(source, field, data_[field])) return Fated(RecordFate::Unreadable);
    if (options_.from == TextEncoding::Stored) continue;
    StartConversion(conversion_, options_.from);
    text_.clear();
    if (!ConvertPiece(conversion_, reinterpret_cast<const uint8_t*>(data_[field].data()),
                      data_[field].size(), text_) ||
        !EndConversion(conversion_)) {
      return NotText(field, source);
    }
    lengths_[field] = int64_t(text_.size());
    if (keep_data) data_[field].swap(text_);
  }
  result.check = CheckIsoRecord(tags_.data(), lengths_.data(), fields_.size());
  if (result.check.refusal != IsoRefusal::None) result.fate = RecordFate::LeftOut;
  return result;
}

WriteResult RecordWriter::WriteIso(const ExportRecord& record, FieldSource& source,
                                   std::string& out) {
  WriteResult result = CheckIso(source, true);
  if (result.fate != RecordFate::Written) return result;
  iso_fields_.clear();
  for (size_t field = 0; field < fields_.size(); ++field) {
    iso_fields_.push_back({fields_[field].tag, data_[field]});
  }
  AppendIsoRecord(options_.iso, record.inactive, iso_fields_.data(), iso_fields_.size(), out);
  return result;
}

// A field's data as a JSON string, piece by piece.
bool RecordWriter::AppendJsonField(FieldSource& source, size_t field, std::string& out,
                                   WriteResult& result) {
  out += '"';
  if (IsMfnField(field)) {
    out += mfn_digits_;
    out += '"';
    return true;
  }
  const TextEncoding from =
      options_.from == TextEncoding::Stored ? TextEncoding::Utf8 : options_.from;
  StartConversion(conversion_, from);
  const int64_t length = fields_[field].length;
  for (int64_t at = 0; at < length;) {
    const size_t n = size_t(std::min<int64_t>(length - at, kFieldPieceBytes));
    if (!source.Copy(SourceIndex(field), at, piece_.data(), n)) {
      result.fate = RecordFate::Unreadable;
      return false;
    }
    text_.clear();
    if (!ConvertPiece(conversion_, piece_.data(), n, text_)) {
      result = NotText(field, source);
      return false;
    }
    AppendJsonEscaped(text_.data(), text_.size(), out);
    at += int64_t(n);
  }
  text_.clear();
  if (!EndConversion(conversion_)) {
    result = NotText(field, source);
    return false;
  }
  out += '"';
  return true;
}

WriteResult RecordWriter::WriteJson(const ExportRecord& record, FieldSource& source,
                                    std::string& out) {
  WriteResult result;
  if (options_.format == ExportFormat::Jsonl) {
    out += "{\"mfn\":";
    AppendNumber(out, record.mfn);
    out += record.inactive ? ",\"status\":\"inactive\",\"fields\":["
                           : ",\"status\":\"active\",\"fields\":[";
    for (size_t field = 0; field < fields_.size(); ++field) {
      out += field == 0 ? "[" : ",[";
      AppendNumber(out, fields_[field].tag);
      out += ',';
      if (!AppendJsonField(source, field, out, result)) return result;
      out += ']';
    }
    out += "]}\n";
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
  out += wrote_record_ ? ",\n{\"mfn\":" : "\n{\"mfn\":";
  AppendNumber(out, record.mfn);
  for (size_t k = 0; k < order_.size(); ++k) {
    const size_t field = order_[k];
    const bool opens = k == 0 || fields_[order_[k - 1]].tag != fields_[field].tag;
    if (opens) {
      if (k > 0) out += ']';
      out += ",\"";
      AppendNumber(out, fields_[field].tag);
      out += "\":[";
    } else {
      out += ',';
    }
    if (!AppendJsonField(source, field, out, result)) return result;
  }
  out += order_.empty() ? "}" : "]}";
  return result;
}

}  // namespace sonda
