// The project's writer of CDS/ISIS bases: a master file (.MST) and its
// cross-reference file (.XRF), in any layout, byte order and shift, every
// number encoded by the layout table that the readers decode with
// (writer/encoding.h).
//
// What it writes (every integer in the layout's byte order):
// - Master file: 512-byte blocks, numbered from 1. Block 1 begins with a
//   64-byte control area: the control record in its first 16 bytes
//   (control_number 0, next_mfn, next_block, next_offset, control word
//   256 x shift), the rest zeros. Records follow one another from byte 64,
//   in MFN order. A record of n fields is its leader (mfn, record_length,
//   back pointer 0/0, stored_base = L + D x n, field_count n, status 0
//   active / 1 inactive; slack bytes 0), n directory entries (tag, position
//   within the field data, length; slack 0) and the field data, padded
//   (with zeros unless told) to an even length, and with a shift s to a
//   multiple of 2^s, the padding counted in record_length, as real writers
//   pad. The file ends padded with zeros to whole blocks.
// - Where a leader may lie across a block end is the base's LeaderCrossing;
//   a record that may not start where the previous one ended starts at the
//   next block, after zeros.
// - next_block / next_offset: where the next record would start by the same
//   rule; next_offset counts from 1 within its block (65 for an empty base).
// - Cross-reference file: 512-byte blocks; bytes 0-3 the block's number
//   (negative on the last block), then 127 entries, one per MFN (XrefEntryAt:
//   negative for an inactive record), -(2048 >> s) for a deleted MFN, 0 for
//   an unused one. As many blocks as the MFNs need (at least one), plus any
//   extra asked for.
// - Refused, with the reason, rather than written wrong: a record of more
//   than 32,767 fields, a record of a 16-bit layout (P18, A20) longer than
//   32,767 bytes, a record start whose entry would pass 2^31 - 1 (a master
//   file past 512 MiB x 2^s), a record start that is not a multiple of 2^s.
//
// Two forms: a streaming one (BaseWriter) that takes records in MFN order
// and writes both files through sinks of the caller's choosing in fixed
// buffers, and BuildBase, which writes a whole small base into memory.
// Neither touches a file itself (writer/base_files.h saves to files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/layout.h"
#include "writer/encoding.h"

namespace sonda {

// Layouts -----------------------------------------------------------------------

// How a base is written: leader, byte order, shift (0 to kMaxShift), and
// what records are padded with.
struct WriterLayout {
  LeaderKind leader = LeaderKind::P18;
  ByteOrder order = ByteOrder::Little;
  int shift = 0;
  char padding = '\0';  // zeros, or blanks as the ISIS C library pads
};

// The layout a reader reads the written base as.
constexpr BaseLayout BaseLayoutOf(const WriterLayout& layout) {
  return BaseLayout{layout.leader, layout.order, uint8_t(layout.shift)};
}
// The layout in a few letters: the leader's code, then "-be" for big-endian
// and "-sN" for shift N ("P18", "F24-be-s3"). Tests print it for a case.
std::string WriterLayoutLabel(const WriterLayout& layout);
std::ostream& operator<<(std::ostream& out, const WriterLayout& layout);
// The leader whose code ("P18", "A20", "F22", "F24") is `code`; false when
// there is none.
bool LeaderFromCode(std::string_view code, LeaderKind& leader);

// Where a leader may lie across a block end.
enum class LeaderCrossing : uint8_t {
  // Never: a record whose leader would not fit in what is left of the block
  // starts at the next one.
  Never,
  // As the ISIS C library places records: only a leader's last 4 bytes
  // (field count and status) may lie in the next block, so a record starts
  // at most at byte 512 - (L - 4) of a block (498, 496, 494, 492 for 18,
  // 20, 22 and 24-byte leaders).
  LastFourBytes,
  // Anywhere: every record starts where the previous one ended (up to byte
  // 510 of a block). Bases the C library refuses to read; a damage fixture.
  Anywhere,
};

// Records -----------------------------------------------------------------------

enum class WriterStatus { Active, Inactive, Deleted, Unused };

struct WriterField {
  int16_t tag = 0;
  std::string data;
};

struct WriterRecord {
  WriterStatus status = WriterStatus::Active;
  std::vector<WriterField> fields;
  // A deleted MFN normally has no record; with this its old record stays
  // in the master file (its entry still says deleted).
  bool keep_deleted_record = false;
  // kXrefNewFlag / kXrefChangedFlag, added to the entry's offset part: a
  // program that writes a base for the next inversion to pick up sets
  // kXrefNewFlag.
  uint16_t xref_flags = 0;
};

// A record of fields with these tags and data, for short fixtures.
WriterRecord MakeRecord(std::vector<WriterField> fields,
                        WriterStatus status = WriterStatus::Active);

// True when `r` has bytes in the master file: active, inactive, or deleted
// with its record kept.
bool HasMasterRecord(const WriterRecord& r);

// The bytes record_length gives for `r` written in `layout`.
int64_t WrittenRecordLength(const WriterLayout& layout, const WriterRecord& r);

// The pieces both forms are made of ------------------------------------------------

// "" when `layout` can be written, else why not.
std::string CheckWriterLayout(const WriterLayout& layout);

// Where a record starts when the master file holds `fill` bytes: at `fill`,
// or at the next block when `crossing` does not let its leader start there.
int64_t NextRecordStart(int64_t fill, LeaderCrossing crossing, LeaderKind leader);

// "" when a record of `field_count` fields and `length` bytes, with entry
// flags `flags`, may start at byte `start` of a master file of `layout`;
// else why not.
std::string CheckRecordPlace(const WriterLayout& layout, int64_t start, int64_t length,
                             size_t field_count, uint16_t flags);

// The record of MFN `mfn` as written in `layout`: leader, directory, data
// and padding. REQUIRES: `out` holds WrittenRecordLength(layout, r) bytes,
// and CheckRecordPlace accepted the record.
void EncodeRecord(const WriterLayout& layout, int32_t mfn, const WriterRecord& r, uint8_t* out);

// The cross-reference entry of `r` when its record lies at `place` (unused
// for an MFN without a record) in a base of shift `shift`.
int32_t XrefEntryFor(const WriterRecord& r, MasterPlace place, int shift);

// The control record of a base of `mfns` MFNs whose master file holds
// `fill` bytes of records: next MFN mfns + 1, and the place where the next
// record would start.
ControlRecord ControlAfter(int32_t mfns, int64_t fill, LeaderCrossing crossing,
                           const WriterLayout& layout);

// Sinks --------------------------------------------------------------------------

// Where the writer puts the bytes of one file. Each call returns false when
// the bytes could not be taken; the writer then stops.
class BaseSink {
 public:
  // Adds `size` bytes at the end of the file. A sink may write them behind
  // the caller: they stay the caller's to keep unchanged until the sink's
  // next call returns.
  virtual bool Append(const uint8_t* data, size_t size) = 0;
  // Done with every byte given to Append: after it the caller's buffers
  // are free.
  virtual bool Settle() { return true; }
  // Adds `size` zero bytes at the end: a hole where the sink can make one.
  virtual bool AppendZeros(int64_t size) = 0;
  // Writes `size` bytes over bytes already added, from byte `offset` on
  // (the control record, once the records are written).
  virtual bool WriteAt(int64_t offset, const uint8_t* data, size_t size) = 0;

 protected:
  ~BaseSink() = default;
};

// A file held in memory.
class MemorySink final : public BaseSink {
 public:
  std::string bytes;
  // A file larger than this is refused rather than grown.
  static constexpr int64_t kMaxBytes = int64_t(1) << 31;
  bool Append(const uint8_t* data, size_t size) override;
  bool AppendZeros(int64_t size) override;
  bool WriteAt(int64_t offset, const uint8_t* data, size_t size) override;
};

// Takes every byte and keeps none: a dry run finds what the writer would
// refuse and where each record would go, writing nothing.
class DiscardSink final : public BaseSink {
 public:
  bool Append(const uint8_t*, size_t) override { return true; }
  bool AppendZeros(int64_t) override { return true; }
  bool WriteAt(int64_t, const uint8_t*, size_t) override { return true; }
};

// The streaming writer ------------------------------------------------------------

// Bytes the writer gathers before it hands them to a sink.
constexpr size_t kMasterBufferBytes = 256 * 1024;
constexpr int kXrefBufferBlocks = 64;

// The cross-reference file being written, entries in MFN order. Each block
// is held until the next one is begun: only then is it known that it is not
// the last, whose number is negative.
struct XrefWriter {
  ByteOrder order = ByteOrder::Little;
  BaseSink* sink = nullptr;
  int32_t entries = 0;       // added so far
  int32_t block_number = 1;  // of the block being filled, from 1
  uint8_t block[kBlockBytes] = {};
  std::unique_ptr<uint8_t[]> out;  // whole blocks not yet given to the sink
  int out_blocks = 0;
  bool failed = false;
};

// REQUIRES: `sink` outlives the writer. False when there is no memory.
bool StartXref(XrefWriter& x, ByteOrder order, BaseSink& sink);
// Adds the entry of MFN x.entries + 1. False once the sink has failed.
bool AddXrefEntry(XrefWriter& x, int32_t entry);
// Ends the file: the block being filled, then `extra_blocks` blocks of zero
// entries; the last has a negative number. False when the sink failed.
bool FinishXref(XrefWriter& x, int extra_blocks = 0);

// A base being written, records in MFN order. The fields are for reading.
struct BaseWriter {
  WriterLayout layout;
  LeaderCrossing crossing = LeaderCrossing::Never;
  BaseSink* mst = nullptr;
  XrefWriter xrf;
  int32_t mfns = 0;                   // MFNs added so far
  int64_t fill = 0;                   // bytes of the master file so far, after the last record
  std::unique_ptr<uint8_t[]> buffer;  // the master file's bytes from byte `flushed` on
  std::unique_ptr<uint8_t[]> spare;   // the buffer given to the sink before, maybe still in use
  size_t buffered = 0;
  int64_t flushed = 0;
  ControlRecord control;  // as written, once finished
  std::string error;      // "" or why the writer stopped; the files are then incomplete
};

// Begins a base of `layout` whose files go to `mst` and `xrf`: the master
// file's control area is its first bytes. REQUIRES: both sinks outlive the
// writer. False, with the reason in w.error, when the layout cannot be
// written or there is no memory for the buffers.
bool StartBase(BaseWriter& w, const WriterLayout& layout, LeaderCrossing crossing, BaseSink& mst,
               BaseSink& xrf);
// Adds MFN w.mfns + 1: its record, when it has one, where the crossing rule
// lets it start after the previous one, and its entry. *place (when given)
// is where the record starts, block 0 for an MFN without one. False, with
// the reason in w.error, for a record the layout cannot hold or a sink that
// failed; every later call is then refused too.
bool AddRecord(BaseWriter& w, const WriterRecord& r, MasterPlace* place = nullptr);

// A record given by its fields' tags and lengths, whose data a source
// hands over piece by piece: a record as long as a layout holds (2^31 - 1
// bytes in the large-record layouts) goes through the writer's buffer, a
// piece at a time, never whole in memory.
struct FieldSpan {
  int16_t tag = 0;
  int64_t length = 0;
};

// Where the data of a SpanRecord come from.
class FieldBytes {
 public:
  // Copies `count` bytes of field `field`'s data, from its byte `from` on,
  // to `out`. False when they cannot be had; the writer then stops.
  virtual bool Copy(size_t field, int64_t from, uint8_t* out, size_t count) = 0;

 protected:
  ~FieldBytes() = default;
};

struct SpanRecord {
  WriterStatus status = WriterStatus::Active;  // a deleted one has no record
  uint16_t xref_flags = 0;                     // as WriterRecord::xref_flags
  const FieldSpan* fields = nullptr;
  size_t count = 0;
};

// The bytes record_length gives for `r` written in `layout`.
int64_t WrittenSpanLength(const WriterLayout& layout, const SpanRecord& r);
// AddRecord for a record given by spans: its data copied from `bytes` into
// place. False, with the reason in w.error, as AddRecord, or when `bytes`
// could not give them.
bool AddSpanRecord(BaseWriter& w, const SpanRecord& r, FieldBytes& bytes,
                   MasterPlace* place = nullptr);
// AddRecord for a record of the writer's own leader layout and byte order
// as it lies in a master file, at `record`: its fields' data in directory
// order, the leader (but its MFN, which is the writer's next one) and the
// positions and padding worked out again, the back pointer cleared.
// `status` Active or Inactive. REQUIRES: the record checks out as the
// layout reads it (its base fits its field count, every field lies inside
// its extent, all of which lie at `record`).
bool AddRecordAsItLies(BaseWriter& w, const uint8_t* record, WriterStatus status,
                       uint16_t xref_flags, MasterPlace* place = nullptr);
// Leaves `bytes` zero bytes after the last record, a hole where the sink
// makes one: for bases far larger than their records.
bool AddGap(BaseWriter& w, int64_t bytes);
// Ends both files: the master file padded to whole blocks and its control
// record (`control`, or ControlAfter the records), the cross-reference file
// with `extra_xref_blocks` blocks of zero entries after those the MFNs need.
// w.control is then what was written.
bool FinishBase(BaseWriter& w, const ControlRecord* control = nullptr, int extra_xref_blocks = 0);

// A whole base in memory -----------------------------------------------------------

struct BasePlan {
  WriterLayout layout;
  std::vector<WriterRecord> records;  // records[i] is MFN i + 1
  LeaderCrossing crossing = LeaderCrossing::Never;
  int extra_xref_blocks = 0;
  std::optional<ControlRecord> control;  // default: ControlAfter the records
};

struct BaseImage {
  WriterLayout layout;
  std::string error;  // "" or why the plan was refused (the files are then incomplete)
  std::string mst;
  std::string xrf;
  std::vector<MasterPlace> places;  // places[i]: MFN i + 1's record (block 0: none)
  ControlRecord control;            // as written
};

// The files of `plan`, or the refusal in `error`.
BaseImage BuildBase(const BasePlan& plan);

}  // namespace sonda
