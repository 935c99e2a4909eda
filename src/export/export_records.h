// The records of a base written out in one of the export formats, one
// record at a time into a buffer of the caller's: JSON Lines, the JSON
// array the archived isis2json converter writes, or ISO 2709
// (export/iso2709.h). A record comes as its MFN, status and fields' tags
// and lengths; its data are asked for piece by piece (a field may be
// longer than any buffer), so this room knows nothing of where they lie.
//
// JSON Lines, one line per record:
//   {"mfn":N,"status":"active","fields":[[TAG,"value"],...]}
// fields in directory order, repeated tags repeated; with `all` also a
// line without fields for each MFN that has no record ("deleted",
// "unused", "lost"). The isis2json array: "[", then for each active
// record "\n" + {"mfn":N,"TAG":["value",...],...} (tags as strings, in
// the order of their first field, each tag's fields in directory order),
// with "," before the "\n" of every record after the first, then "\n]\n".
//
// JSON needs text: the data are converted from the encoding named, or
// taken as UTF-8 when none is named and refused where they are not. ISO
// 2709 takes the bytes as stored unless an encoding is named, and leaves
// out, never cuts, what its digits cannot hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "export/iso2709.h"
#include "export/out_buffer.h"
#include "export/text_encoding.h"

namespace sonda {

enum class ExportFormat : uint8_t { Jsonl, Isis2json, Iso };

// "jsonl", "isis2json", "iso".
const char* FormatName(ExportFormat format);

struct FormatOptions {
  ExportFormat format = ExportFormat::Jsonl;
  TextEncoding from = TextEncoding::Stored;  // Stored: none named
  bool all = false;                          // JSON Lines: the MFNs without a record too
  int32_t mfn_tag = 0;                       // the MFN written as this field first; 0: not
  bool inactive = false;                     // ISO: inactive records too
  IsoStyle iso;
};

// True when the format's output is text that must be UTF-8: JSON always,
// ISO when an encoding is named.
bool NeedsText(const FormatOptions& options);
// True when the data must be checked as UTF-8 (none or utf-8 named).
bool ChecksUtf8(const FormatOptions& options);

// The bytes the writer takes from a field at a time.
constexpr size_t kFieldPieceBytes = 64 * 1024;

struct ExportField {
  uint16_t tag = 0;
  int64_t length = 0;
};

struct ExportRecord {
  int32_t mfn = 0;
  bool inactive = false;
  const ExportField* fields = nullptr;
  size_t count = 0;
};

// Where a record's data come from.
class FieldSource {
 public:
  // The `count` bytes of field `field`'s data from its byte `from` on,
  // valid until the next call; nullptr when they cannot be had. REQUIRES:
  // they lie inside the field, count <= kFieldPieceBytes.
  virtual const uint8_t* View(size_t field, int64_t from, size_t count) = 0;

 protected:
  ~FieldSource() = default;
};

enum class RecordFate : uint8_t {
  Written,
  NoRecord,      // the MFN has no record (deleted, unused, lost)
  NotInFormat,   // an inactive record the format leaves out
  LeftOut,       // what ISO 2709 cannot hold (check)
  NotText,       // data that are not UTF-8 (tag, at, likely)
  Unreadable,    // the source could not give the data
  OutputFailed,  // the output could not take a long record's first part
};

struct WriteResult {
  RecordFate fate = RecordFate::Written;
  IsoCheck check;      // LeftOut
  uint16_t tag = 0;    // NotText: the field's tag,
  int64_t at = 0;      // the byte of its data where UTF-8 breaks,
  std::string likely;  // and the encodings its bytes are likely in
};

// Where the output goes while a long record is being written: called
// when the buffer holds `kOutputFlushBytes` or more between two of a
// record's pieces; false when the bytes could not be taken.
struct OutputFlush {
  bool (*flush)(void* context, OutBuffer& out) = nullptr;
  void* context = nullptr;
};
constexpr size_t kOutputFlushBytes = 256 * 1024;

class RecordWriter {
 public:
  // `flush` (when set) takes the output of a long record part by part, so
  // that no record is ever held whole in memory.
  explicit RecordWriter(const FormatOptions& options, OutputFlush flush = {});
  // True when the format writes a record of this status.
  bool Takes(bool inactive) const;
  // What comes before the first record ("[" for the isis2json array).
  void Begin(OutBuffer& out);
  // Appends the record. On any fate but Written `out` is as it was, but
  // when a long record's first part went to the flush already: the output
  // as a whole is then to be given up.
  WriteResult Write(const ExportRecord& record, FieldSource& source, OutBuffer& out);
  // The fate Write would give, without writing: for a decision that must
  // be made before the first byte goes out.
  WriteResult Check(const ExportRecord& record, FieldSource& source);
  // JSON Lines with `all`: the line of an MFN without a record, `status`
  // "deleted", "unused" or "lost". Nothing in the other formats.
  void WriteNoRecord(int32_t mfn, const char* status, OutBuffer& out);
  // What comes after the last record.
  void Finish(OutBuffer& out);
  // Tells the writer whether a record was written before the next one
  // (the isis2json array puts a comma before every record after the
  // first), for output made in parts by several writers.
  void SetRecordsBehind(bool behind) { wrote_record_ = behind; }

 private:
  // The record's fields with the MFN's field first, when asked for.
  void GatherFields(const ExportRecord& record);
  bool IsMfnField(size_t field) const { return options_.mfn_tag > 0 && field == 0; }
  // The field's number in the source's record.
  size_t SourceIndex(size_t field) const { return options_.mfn_tag > 0 ? field - 1 : field; }
  bool AppendStored(FieldSource& source, size_t field, std::string& bytes);
  WriteResult CheckIso(FieldSource& source);
  WriteResult WriteIso(const ExportRecord& record, FieldSource& source, OutBuffer& out);
  WriteResult WriteJson(const ExportRecord& record, FieldSource& source, OutBuffer& out);
  bool AppendJsonField(FieldSource& source, size_t field, OutBuffer& out, WriteResult& result);
  bool AppendJsonPieces(FieldSource& source, size_t field, OutBuffer& out, WriteResult& result);
  bool FlushIfFull(OutBuffer& out, WriteResult& result);
  WriteResult NotText(size_t field, FieldSource& source);

  FormatOptions options_;
  OutputFlush flush_;
  bool wrote_record_ = false;  // the isis2json array's first record is behind
  std::string mfn_digits_;
  std::vector<ExportField> fields_;  // the record's, with the MFN's field
  std::vector<std::string> data_;    // ISO: each field's text, converted
  std::string record_;               // ISO: the record before it is cut into lines
  std::string lines_;                // ISO: the record cut into lines
  std::vector<uint16_t> tags_;
  std::vector<int64_t> lengths_;
  std::vector<size_t> order_;                      // isis2json: the fields grouped by tag
  std::vector<std::pair<size_t, size_t>> groups_;  // (the tag's first field, the field)
  std::string text_;
  Utf8Conversion conversion_;
};

}  // namespace sonda
