// The project's own writer of CDS/ISIS master (.MST) and cross-reference
// (.XRF) files, for tests, the demo and the benchmark. It knows the layouts
// on its own, apart from the reader's tables, so that the two check each
// other.
//
// Layout written (every integer in the layout's byte order):
// - Master file: 512-byte blocks, numbered from 1. Block 1 begins with a
//   64-byte control area: the control record in its first 16 bytes
//   (control_number, next_mfn, next_block, next_offset, control_word =
//   256 * shift), the rest zeros. Records follow one another from offset 64
//   of block 1. A record of n fields is a leader of L bytes (mfn,
//   record_length, leader_number 0, leader_word 0, stored_base = L + D * n,
//   field_count n, status 0 active / 1 inactive), n directory entries of D
//   bytes (tag, position within the field data, length) and the field data;
//   padding bytes (zeros unless told) follow up to an even length, and with a shift s up to a
//   multiple of 2^s, counted in record_length, as in real bases. The
//   leaders (WriterLeader):
//     P18  L 18, D 6:  mfn 0,4; length 4,2; back 6,4 and 10,2; base 12,2;
//                      fields 14,2; status 16,2; entry: tag, position, length, 2 bytes each
//     A20  L 20, D 6:  the same with 2 zero bytes at 6, so back 8 and 12, base 14,
//                      fields 16, status 18
//     F22  L 22, D 10: length 4,4; back 8 and 12; base 14,4; fields 18; status 20;
//                      entry: tag 0,2; position 2,4; length 6,4
//     F24  L 24, D 12: length 4,4; back 8 and 12; 2 zero bytes; base 16,4;
//                      fields 20; status 22; entry: tag 0,2; 2 zero bytes;
//                      position 4,4; length 8,4
//   By default a leader never crosses a block end: when fewer than L bytes
//   remain in a block the record starts at the next one. The file is padded
//   with zeros to whole blocks.
// - next_block / next_offset: where the next record would start, by the same
//   rule; next_offset counts from 1 within its block (65 for an empty base).
// - Cross-reference file: 512-byte blocks; bytes 0-3 the block number
//   (negative on the last block), then 127 entries, one per MFN:
//   block * d + ((offset + 1024 / 512 flag bits) >> s), d = 2048 >> s,
//   negative for an inactive record, -d for a deleted one, 0 for an unused
//   MFN. As many blocks as next_mfn - 1 MFNs need (at least one), plus any
//   extra.
// - Limits, refused rather than written wrong: a record start whose entry
//   would pass 2^31 - 1 (a master file past 512 MiB * 2^s), a record of
//   a 16-bit layout (P18, A20) longer than 32767 bytes, a record place that
//   is not a multiple of 2^s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonda {

constexpr int kWriterBlockBytes = 512;
constexpr int kWriterControlArea = 64;  // first record offset in block 1
constexpr int kWriterLeaderBytes = 18;  // of the standard leader
constexpr int kWriterEntryBytes = 6;
constexpr int kWriterSlots = 127;
constexpr int kWriterMaxShift = 6;
constexpr int32_t kXrefDeletedEntry = -2048;
constexpr uint16_t kXrefNewFlag = 1024;
constexpr uint16_t kXrefChangedFlag = 512;

enum class WriterStatus { Active, Inactive, Deleted, Unused };

enum class WriterLeader { P18, A20, F22, F24 };
enum class WriterByteOrder { Little, Big };

// How a base is written: leader, byte order, shift (0 to kWriterMaxShift).
struct WriterLayout {
  WriterLeader leader = WriterLeader::P18;
  WriterByteOrder order = WriterByteOrder::Little;
  int shift = 0;
  char padding = '\0';  // what records are padded with: zeros, or blanks as the C library pads
};

int WriterLeaderBytes(WriterLeader leader);  // L
// "P18", "A20", "F22", "F24".
const char* WriterLeaderCode(WriterLeader leader);
// The layout in a few letters: the leader's code, then "-be" for big-endian
// and "-sN" for shift N ("P18", "F24-be-s3"). Tests print it for a case.
std::string WriterLayoutLabel(const WriterLayout& layout);
std::ostream& operator<<(std::ostream& out, const WriterLayout& layout);
// The leader whose code is `code`; false when there is none.
bool WriterLeaderFromCode(std::string_view code, WriterLeader& leader);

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
  std::optional<int32_t> leader_record_length;  // its low 16 bits in P18, A20
  std::optional<int16_t> leader_field_count;
  std::optional<int16_t> leader_status;
  // The length the first field's directory entry gives instead of its data's.
  std::optional<int32_t> first_field_length;
};

struct WriterControl {
  int32_t control_number = 0;
  int32_t next_mfn = 1;
  int32_t next_block = 1;
  int16_t next_offset = 65;
  int16_t control_word = 0;
};

struct BasePlan {
  WriterLayout layout;
  std::vector<WriterRecord> records;  // records[i] is MFN i + 1
  bool cross_leaders = false;         // let leaders cross block ends
  int extra_xref_blocks = 0;
  std::optional<WriterControl> control;  // default: computed from the records
};

struct BaseImage {
  WriterLayout layout;
  std::string error;  // "" or why the plan was refused (the files are then incomplete)
  std::string mst;
  std::string xrf;
  std::vector<WriterPlace> places;  // places[i]: MFN i + 1's record (block 0: none)
  WriterControl control;            // as written
};

// The files of `plan`, or the refusal in `error`.
BaseImage BuildBase(const BasePlan& plan);

// Writes dir/name.MST and dir/name.XRF. Returns false on any failure.
bool SaveBase(const std::string& dir, const std::string& name, const BaseImage& image);

// A record of fields with these tags and data, for short fixtures.
WriterRecord MakeRecord(std::vector<WriterField> fields,
                        WriterStatus status = WriterStatus::Active);

// The bytes record_length gives for `r` written in `layout`.
int64_t WrittenRecordLength(const WriterLayout& layout, const WriterRecord& r);

// Damage and hand-made values -------------------------------------------------

// The cross-reference entry of a record starting at `place` in a base of
// shift `shift`; taken modulo 2^32 when it does not fit (BuildBase refuses
// such a base).
int32_t XrefEntryAt(WriterPlace place, bool inactive = false, uint16_t flags = 0, int shift = 0);
// The entry of a deleted MFN: -(2048 >> shift).
int32_t DeletedEntry(int shift);
// Byte offset of `place` in the master file.
size_t MasterOffset(WriterPlace place);
// MFN `mfn`'s entry, in the image's byte order.
int32_t XrefEntryOf(const BaseImage& image, int32_t mfn);
// Replaces MFN `mfn`'s entry (an entry aimed at another record, past the end
// of the file, or any value), in the image's byte order; the file grows by
// whole blocks when needed.
void SetXrefEntry(BaseImage& image, int32_t mfn, int32_t entry);
// Replaces the 16 bytes of the control record, in the image's byte order.
void SetControl(BaseImage& image, const WriterControl& control);
// Writes `bytes` at `offset`, growing the file with zeros when needed.
void PatchBytes(std::string& file, size_t offset, std::string_view bytes);
void PatchInt16(std::string& file, size_t offset, int16_t value,
                WriterByteOrder order = WriterByteOrder::Little);
void PatchInt32(std::string& file, size_t offset, int32_t value,
                WriterByteOrder order = WriterByteOrder::Little);
// Cuts the file to `length` bytes (a partial last block) or pads it with zeros.
void ResizeFile(std::string& file, size_t length);

// Big bases ------------------------------------------------------------------

struct GeneratorOptions {
  WriterLayout layout;
  int32_t records = 0;
  int32_t field_bytes = 200;  // field data bytes of every record
  double inactive_percent = 0;
  double deleted_percent = 0;
  double unused_percent = 0;
  uint64_t seed = 1;
  bool cross_leaders = false;
  // After MFN gap_after_mfn (and its record, when it has one) the master
  // file jumps on by gap_bytes, left as a hole: sparse where the file
  // system allows. For bases far larger than their records.
  int32_t gap_after_mfn = 0;
  int64_t gap_bytes = 0;
};

// The record of MFN `mfn` as the generator makes it (the same for the same
// options and MFN, whatever else was generated).
WriterRecord GeneratedRecord(const GeneratorOptions& options, int32_t mfn);

// Streams the generated base to dir/name.MST and dir/name.XRF, in memory
// that does not grow with the number of records. Returns "" or what failed
// (a refusal, or a file that could not be written); the files are then
// removed.
std::string GenerateBase(const GeneratorOptions& options, const std::string& dir,
                         const std::string& name);

}  // namespace sonda
