// The project's own writer of CDS/ISIS master (.MST) and cross-reference
// (.XRF) files, for tests, the demo and the benchmark.
//
// Layout written (all integers little-endian):
// - Master file: 512-byte blocks, numbered from 1. Block 1 begins with a
//   64-byte control area: the control record in its first 16 bytes
//   (control_number, next_mfn, next_block, next_offset, control_word), the
//   rest zeros. Records follow one another from offset 64 of block 1. A
//   record of n fields is an 18-byte leader (mfn, record_length,
//   leader_number 0, leader_word 0, stored_base = 18 + 6n, field_count n,
//   status 0 active / 1 inactive), n 6-byte directory entries (tag, position
//   within the field data, length) and the field data; a zero byte follows
//   when that makes the length odd, so record_length = 18 + 6n + data bytes,
//   rounded up to even, as in real bases. By default a leader never crosses
//   a block end: when fewer than 18 bytes remain in a block the record
//   starts at the next one. The file is padded with zeros to whole blocks.
// - next_block / next_offset: where the next record would start, by the same
//   rule; next_offset counts from 1 within its block (65 for an empty base).
// - Cross-reference file: 512-byte blocks; bytes 0-3 the block number
//   (negative on the last block), then 127 entries, one per MFN:
//   block * 2048 + offset (+ 1024 / 512 flag bits), negative for an
//   inactive record, -2048 for a deleted one, 0 for an unused MFN. As many
//   blocks as next_mfn - 1 MFNs need (at least one), plus any extra.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonda {

constexpr int kWriterBlockBytes = 512;
constexpr int kWriterControlArea = 64;  // first record offset in block 1
constexpr int kWriterLeaderBytes = 18;
constexpr int kWriterEntryBytes = 6;
constexpr int kWriterSlots = 127;
constexpr int32_t kXrefDeletedEntry = -2048;
constexpr uint16_t kXrefNewFlag = 1024;
constexpr uint16_t kXrefChangedFlag = 512;

enum class WriterStatus { Active, Inactive, Deleted, Unused };

struct WriterField {
  int16_t tag = 0;
  std::string data;
};

// A place in the master file: block from 1, offset 0 to 511 within it.
struct WriterPlace {
  int32_t block = 0;
  int32_t offset = 0;
};

struct WriterRecord {
  WriterStatus status = WriterStatus::Active;
  std::vector<WriterField> fields;
  // A deleted MFN normally has no record; with this its old record stays.
  bool keep_deleted_record = false;
  uint16_t xref_flags = 0;  // kXrefNewFlag / kXrefChangedFlag, added to the offset
  // Where the record starts; default: after the previous one. Records placed
  // later continue after it. A place may overlap earlier bytes.
  std::optional<WriterPlace> place;
  // Leader values instead of the computed ones.
  std::optional<int32_t> leader_mfn;
  std::optional<int16_t> leader_record_length;
  std::optional<int16_t> leader_field_count;
  std::optional<int16_t> leader_status;
};

struct WriterControl {
  int32_t control_number = 0;
  int32_t next_mfn = 1;
  int32_t next_block = 1;
  int16_t next_offset = 65;
  int16_t control_word = 0;
};

struct BaseSpec {
  std::vector<WriterRecord> records;  // records[i] is MFN i + 1
  bool cross_leaders = false;         // let leaders cross block ends
  int extra_xref_blocks = 0;
  std::optional<WriterControl> control;  // default: computed from the records
};

struct BaseImage {
  std::string mst;
  std::string xrf;
  std::vector<WriterPlace> places;  // places[i]: MFN i + 1's record (block 0: none)
  WriterControl control;            // as written
};

// The files of `spec`.
BaseImage BuildBase(const BaseSpec& spec);

// Writes dir/name.MST and dir/name.XRF. Returns false on any failure.
bool SaveBase(const std::string& dir, const std::string& name, const BaseImage& image);

// A record of fields with these tags and data, for short fixtures.
WriterRecord MakeRecord(std::vector<WriterField> fields,
                        WriterStatus status = WriterStatus::Active);

// Damage and hand-made values -------------------------------------------------

// The cross-reference entry of a record starting at `place`.
int32_t XrefEntryAt(WriterPlace place, bool inactive = false, uint16_t flags = 0);
// Byte offset of `place` in the master file.
size_t MasterOffset(WriterPlace place);
// Replaces MFN `mfn`'s entry (an entry aimed at another record, past the end
// of the file, or any value); the file grows by whole blocks when needed.
void SetXrefEntry(BaseImage& image, int32_t mfn, int32_t entry);
// Replaces the 16 bytes of the control record.
void SetControl(BaseImage& image, const WriterControl& control);
// Writes `bytes` at `offset`, growing the file with zeros when needed.
void PatchBytes(std::string& file, size_t offset, std::string_view bytes);
void PatchInt16(std::string& file, size_t offset, int16_t value);
void PatchInt32(std::string& file, size_t offset, int32_t value);
// Cuts the file to `length` bytes (a partial last block) or pads it with zeros.
void ResizeFile(std::string& file, size_t length);

// Big bases ------------------------------------------------------------------

struct GeneratorSpec {
  int32_t records = 0;
  int32_t field_bytes = 200;  // field data bytes of every record
  double inactive_percent = 0;
  double deleted_percent = 0;
  double unused_percent = 0;
  uint64_t seed = 1;
  bool cross_leaders = false;
};

// The record of MFN `mfn` as the generator makes it (the same for the same
// spec and MFN, whatever else was generated).
WriterRecord GeneratedRecord(const GeneratorSpec& spec, int32_t mfn);

// Streams the generated base to dir/name.MST and dir/name.XRF, in memory
// that does not grow with the number of records. Returns "" or what failed.
std::string GenerateBase(const GeneratorSpec& spec, const std::string& dir,
                         const std::string& name);

}  // namespace sonda
