// The layouts a CDS/ISIS base comes in, and the pieces that read one: byte
// readers, the table of leader layouts, leader, directory and
// cross-reference entry decoding, and the detection of a base's layout from
// a few of its records.
//
// Everything here is a pure function of its arguments: no globals, no
// fatal errors, no file opened. Detection takes its bytes from a
// LayoutSource that the caller gives, so that any reader of bases (the
// classic run, or a program that scans several bases on threads through
// its own non-fatal file path) comes to the same choice on the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/blocks.h"

namespace sonda {

// Byte readers ----------------------------------------------------------------
// Unchecked: REQUIRES `p` points at 2 (16-bit) or 4 (32-bit) readable bytes.
// Every bound is the caller's to check before it reads.

constexpr uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint16_t LoadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
constexpr uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
constexpr uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The order of the bytes of every number of a base: the control record,
// leaders, directories and cross-reference entries.
enum class ByteOrder : uint8_t { Little = 0, Big = 1 };

constexpr uint16_t Load16(ByteOrder order, const uint8_t* p) {
  return order == ByteOrder::Little ? LoadLe16(p) : LoadBe16(p);
}
constexpr uint32_t Load32(ByteOrder order, const uint8_t* p) {
  return order == ByteOrder::Little ? LoadLe32(p) : LoadBe32(p);
}
// A number of `width` bytes (2 or 4), zero-extended.
constexpr uint32_t LoadWidth(ByteOrder order, const uint8_t* p, int width) {
  return width == 4 ? Load32(order, p) : Load16(order, p);
}
// The same, sign-extended from its width.
constexpr int32_t LoadSignedWidth(ByteOrder order, const uint8_t* p, int width) {
  return width == 4 ? int32_t(Load32(order, p)) : int32_t(int16_t(Load16(order, p)));
}

// The layout table --------------------------------------------------------------

// The four leader layouts: the standard packed 18-byte leader, the 4-byte
// aligned 20-byte one, and the two large-record leaders with 32-bit
// lengths, packed (22 bytes) and aligned (24 bytes).
enum class LeaderKind : uint8_t { P18 = 0, A20 = 1, F22 = 2, F24 = 3 };
constexpr int kLeaderKinds = 4;

// One row of the layout table: where each number of a leader and of a
// directory entry lies (byte offsets) and how wide it is. The MFN is 4
// bytes at 0 in every layout; the back pointer 4 bytes and 2 bytes, the
// field count, status and tag 2 bytes each.
struct LeaderShape {
  const char* code;         // "P18"
  const char* description;  // "aligned 20-byte leaders"
  uint8_t leader_bytes;     // L
  uint8_t entry_bytes;      // D, one directory entry
  uint8_t length_at, length_width;  // record length (signed)
  uint8_t back_block_at, back_position_at;
  uint8_t base_at, base_width;      // where the field data begin (unsigned)
  uint8_t field_count_at, status_at;
  uint8_t tag_at, position_at, entry_length_at, entry_width;  // position and length: signed
};

inline constexpr LeaderShape kLeaderShapes[kLeaderKinds] = {
    {"P18", "standard 18-byte leaders", 18, 6, 4, 2, 6, 10, 12, 2, 14, 16, 0, 2, 4, 2},
    {"A20", "aligned 20-byte leaders", 20, 6, 4, 2, 8, 12, 14, 2, 16, 18, 0, 2, 4, 2},
    {"F22", "large-record packed 22-byte leaders", 22, 10, 4, 4, 8, 12, 14, 4, 18, 20, 0, 2, 6, 4},
    {"F24", "large-record aligned 24-byte leaders", 24, 12, 4, 4, 8, 12, 16, 4, 20, 22, 0, 4, 8, 4},
};
constexpr int kLongestLeader = 24;
constexpr int kLongestEntry = 12;

constexpr const LeaderShape& ShapeOf(LeaderKind kind) { return kLeaderShapes[int(kind)]; }

// The highest shift a base may declare and be read with.
constexpr int kMaxShift = 6;

// How one base is laid out: leader layout, byte order and shift.
struct BaseLayout {
  LeaderKind leader = LeaderKind::P18;
  ByteOrder order = ByteOrder::Little;
  uint8_t shift = 0;  // 0 to kMaxShift
  bool operator==(const BaseLayout&) const = default;
};

// The standard layout: 18-byte leaders, little-endian, no shift.
constexpr BaseLayout kStandardLayout{};

// "aligned 20-byte leaders, little-endian, shift 0" into `out`, which has
// room for 64 bytes; returns its length (no terminating zero counted).
size_t DescribeLayout(BaseLayout layout, char* out);

// Control record -----------------------------------------------------------------

constexpr int kControlBytes = 16;  // the part of it that is read

struct ControlRecord {
  int32_t control_number = 0;
  int32_t next_mfn = 0;
  int32_t next_block = 0;
  int16_t next_offset = 0;
  int16_t control_word = 0;  // base type in the low byte, shift in the high byte
};

// REQUIRES: `p` points at the kControlBytes bytes of the control record.
ControlRecord DecodeControl(ByteOrder order, const uint8_t* p);
// The shift the control record stores: the high byte of its 16-bit word at
// bytes 14-15 (byte 15 of a little-endian file, byte 14 of a big-endian
// one). It may be any value; only 0 to kMaxShift can be read with.
inline uint8_t StoredShift(ByteOrder order, const uint8_t* control) {
  return uint8_t(Load16(order, control + 14) >> 8);
}

// Leaders and directories ----------------------------------------------------------

// A master record's leader in plain wide values, whatever its layout.
struct RecordLeader {
  int32_t mfn = 0;
  int32_t record_length = 0;  // signed: a negative one is a lock left set
  int32_t leader_number = 0;  // back pointer: block
  int16_t leader_word = 0;    // back pointer: offset
  uint32_t stored_base = 0;   // where the field data begin, as stored
  int16_t field_count = 0;    // directory entries
  int16_t status = 0;         // 0 active, anything else inactive
};

struct DirectoryEntry {
  int16_t tag = 0;
  int32_t position = 0;
  int32_t length = 0;  // a length below 0 stands for no bytes
};

// Decodes the leader at `p` by row `shape` of the table. The one decoding
// of every layout: called with a row and an order the compiler knows (as
// the record reader does), it compiles to loads at fixed offsets.
// REQUIRES: shape.leader_bytes readable bytes at `p`.
[[gnu::always_inline]] inline void DecodeLeaderFields(const LeaderShape& shape, ByteOrder order,
                                                      const uint8_t* p, RecordLeader& leader) {
  leader.mfn = int32_t(Load32(order, p));
  leader.record_length = LoadSignedWidth(order, p + shape.length_at, shape.length_width);
  leader.leader_number = int32_t(Load32(order, p + shape.back_block_at));
  leader.leader_word = int16_t(Load16(order, p + shape.back_position_at));
  leader.stored_base = LoadWidth(order, p + shape.base_at, shape.base_width);
  leader.field_count = int16_t(Load16(order, p + shape.field_count_at));
  leader.status = int16_t(Load16(order, p + shape.status_at));
}

// The same for one directory entry. REQUIRES: shape.entry_bytes at `p`.
[[gnu::always_inline]] inline void DecodeEntryFields(const LeaderShape& shape, ByteOrder order,
                                                     const uint8_t* p, DirectoryEntry& entry) {
  entry.tag = int16_t(Load16(order, p + shape.tag_at));
  entry.position = LoadSignedWidth(order, p + shape.position_at, shape.entry_width);
  entry.length = LoadSignedWidth(order, p + shape.entry_length_at, shape.entry_width);
}

// Both for a layout known only at run time.
void DecodeLeader(BaseLayout layout, const uint8_t* p, RecordLeader& leader);
void DecodeEntry(BaseLayout layout, const uint8_t* p, DirectoryEntry& entry);

// L + D x field_count: where the field data of a sound record begin, in
// 64 bits (no field count makes it overflow).
constexpr int64_t DataStart(LeaderKind kind, int16_t field_count) {
  return ShapeOf(kind).leader_bytes + int64_t(ShapeOf(kind).entry_bytes) * field_count;
}

// True when the leader's stored base is where the field data of its field
// count begin: a field count of 0 or more, and a stored base of
// L + D x field count.
constexpr bool BaseFitsFieldCount(LeaderKind kind, const RecordLeader& leader) {
  return leader.field_count >= 0 &&
         int64_t(leader.stored_base) == DataStart(kind, leader.field_count);
}

// The record length without its sign, in 64 bits: a lock left set (a
// negative length) keeps the record's extent.
constexpr int64_t RecordExtent(const RecordLeader& leader) {
  return leader.record_length < 0 ? -int64_t(leader.record_length) : leader.record_length;
}

// Cross-reference entries ------------------------------------------------------------

// The state of an MFN. Held in 8 bits; a value outside the four names is
// possible in principle and is reported without a word.
enum class RecordStatus : uint8_t { Active = 0, Inactive = 1, Deleted = 2, NotInBase = 3 };

constexpr int32_t kXrefBlockFactor = 2048;  // d for shift 0
constexpr int kControlAreaBytes = 64;      // of block 1: the first record starts after it

// The parts of an entry, before any status rule: block part, offset part
// and, within it, the record's byte offset in its block and the flags.
struct XrefParts {
  int32_t block_part = 0;   // entry / d, truncated toward zero
  int32_t offset_part = 0;  // |entry| mod d
  int32_t byte_offset = 0;  // (offset_part & (0x1FF >> s)) << s: 0 to 511
  bool new_flag = false;      // offset_part & (0x400 >> s): not yet in the inverted file
  bool changed_flag = false;  // offset_part & (0x200 >> s): its update is pending there
};

// REQUIRES: shift <= kMaxShift.
constexpr XrefParts SplitXrefEntry(int32_t entry, uint8_t shift) {
  // d is a power of two: the division and the remainder are shifts and
  // masks of the magnitude, which truncates toward zero.
  const uint32_t magnitude = entry < 0 ? 0u - uint32_t(entry) : uint32_t(entry);
  const int32_t quotient = int32_t(magnitude >> (11 - shift));  // below 2^26 + 1
  XrefParts parts;
  parts.block_part = entry < 0 ? -quotient : quotient;
  parts.offset_part = int32_t(magnitude & ((2048u >> shift) - 1));
  parts.byte_offset = (parts.offset_part & (0x1FF >> shift)) << shift;
  parts.new_flag = (parts.offset_part & (0x400 >> shift)) != 0;
  parts.changed_flag = (parts.offset_part & (0x200 >> shift)) != 0;
  return parts;
}

// Where an entry says an MFN's record begins, and in what state it is.
struct XrefPlace {
  int32_t block = 0;     // master block; made positive for an inactive record
  int16_t position = 0;  // window position, 1 to 1024, of its first byte
  uint8_t fold = 0;      // 0, 1 or 2: offset part without flags, changed, new
  RecordStatus status = RecordStatus::NotInBase;
};

// An entry of a base whose entries are block x d + offset part, d = 2048 >> s,
// negated for an inactive record:
// - the block part is entry / d truncated toward zero, the offset part
//   |entry| mod d;
// - block part above 0: Active; below 0 with an offset part: Inactive at the
//   block made positive; -1 without one (the entry -d): Deleted; 0 without
//   one (the entry 0): NotInBase; -b, b >= 2, without one (the entry
//   -(b x d), a record at the start of block b): Inactive at block b;
// - any other entry (block part 0 with an offset part) meets no rule: Active
//   when it is above 0, Inactive below, at block 0, which lies outside the
//   master file;
// - shift 0: the window position is the offset part + 1, less 1024 when it
//   is above 1024 (fold 2), else less 512 when above 512 (fold 1), so that
//   an offset part of 1536 or more keeps 512 of it;
// - shift s > 0: the window position is ((|entry| & (0x1FF >> s)) << s) + 1,
//   and the fold is 2 when the new-record flag (0x400 >> s) is set, else 1
//   when the changed-record flag (0x200 >> s) is.
// REQUIRES: shift <= kMaxShift.
XrefPlace DecodeUnusualXrefEntry(int32_t entry, uint8_t shift);

// The window position and fold of an entry whose offset part is `low`
// (|entry| mod d), by the rules of DecodeUnusualXrefEntry.
inline void PlaceInWindow(int32_t low, uint8_t shift, XrefPlace& place) {
  if (shift == 0) {
    const int32_t position = low + 1;
    if (position > 1024) {
      place.position = int16_t(position - 1024);
      place.fold = 2;
    } else if (position > 512) {
      place.position = int16_t(position - 512);
      place.fold = 1;
    } else {
      place.position = int16_t(position);
      place.fold = 0;
    }
  } else {
    place.position = int16_t(((low & (0x1FF >> shift)) << shift) + 1);
    place.fold = uint8_t(low & (0x400 >> shift) ? 2 : low & (0x200 >> shift) ? 1 : 0);
  }
}

// Any entry: DecodeUnusualXrefEntry, inline for the entries that are plain
// active records (block part 1 or more), which nearly all are. Shift 0
// first, where the compiler knows d.
inline XrefPlace DecodeXrefEntry(int32_t entry, uint8_t shift) {
  XrefPlace place;
  if (shift == 0) {
    if (entry < kXrefBlockFactor) return DecodeUnusualXrefEntry(entry, 0);
    place.block = entry >> 11;
    PlaceInWindow(entry & (kXrefBlockFactor - 1), 0, place);
  } else {
    const int32_t d = kXrefBlockFactor >> shift;
    if (entry < d) return DecodeUnusualXrefEntry(entry, shift);
    place.block = entry >> (11 - shift);  // entry / d, entry being positive
    PlaceInWindow(entry & (d - 1), shift, place);
  }
  place.status = RecordStatus::Active;
  return place;
}

// True for the place of an entry that meets no status rule (block part 0
// with an offset part), which no writer makes: DecodeXrefEntry reads it as
// Active or Inactive at block 0, outside the master file. A reader that
// reports damage tells it apart from a record by this.
constexpr bool MeetsNoStatusRule(const XrefPlace& place) {
  return place.block == 0 &&
         (place.status == RecordStatus::Active || place.status == RecordStatus::Inactive);
}

// Byte offset in the master file of window position `position` of the window
// that begins at block `block`: (block - 1) x 512 + position - 1, in 64
// bits (below 0 for a block below 1).
constexpr int64_t MasterByteOffset(int32_t block, int32_t position) {
  return (int64_t(block) - 1) * kBlockBytes + (int64_t(position) - 1);
}

// A place in the master file: block from 1, byte offset 0 to 511 within it.
// {0, 0} stands for no place.
struct MasterPlace {
  int32_t block = 0;
  int32_t offset = 0;
  bool operator==(const MasterPlace&) const = default;
};
constexpr MasterPlace kNoPlace{};

// The place of byte `at` of the master file: none for a negative `at`, the
// block held at INT32_MAX for one past what 32 bits count. Out of line:
// inlined, the compiler hoists it out of the audit's branches that make
// findings into every record's checks.
MasterPlace PlaceOfByte(int64_t at);

// Detection ---------------------------------------------------------------------------

// Where detection takes a base's bytes from. No read may end the program:
// one that cannot be served gives fewer bytes, or none.
class LayoutSource {
 public:
  // Copies up to `count` bytes of the master file from byte `offset` on into
  // `out`; returns how many it copied: fewer when the file ends first, 0
  // when `offset` lies outside the file or the read fails.
  virtual size_t ReadMaster(int64_t offset, uint8_t* out, size_t count) = 0;
  // The same for the cross-reference file.
  virtual size_t ReadXref(int64_t offset, uint8_t* out, size_t count) = 0;

 protected:
  ~LayoutSource() = default;
};

constexpr int kProbeRecords = 20;  // entries probed per byte order and shift
// The cross-reference blocks searched for entries to probe, at most: a base
// whose first million MFNs hold no active or inactive entry is read as the
// standard layout.
constexpr int32_t kProbeXrefBlocks = 8192;

// True when the leader at `leader` (`available` bytes of it readable) fits
// layout `kind` in byte order `order` as the record that an entry of MFN
// `mfn` points at: all L bytes of it are there, its MFN is `mfn`, its
// field count is 0 or more, its stored base is L + D x field count, its
// record length is at least that base in absolute value, and its status is
// 0 exactly when `entry_active` (the entry decodes as Active rather than
// Inactive).
bool LeaderFits(const uint8_t* leader, size_t available, LeaderKind kind, ByteOrder order,
                int32_t mfn, bool entry_active);

// One candidate layout and how it did on its probes.
struct LayoutCandidate {
  BaseLayout layout;
  int32_t probes = 0;    // entries probed
  int32_t in_file = 0;   // of them, leaders that lie inside the master file
  int32_t fits = 0;      // of those, leaders that fit
};

// Byte order (little, big) x leader layout (P18, A20, F22, F24) x shift (the
// stored one when it is 1 to kMaxShift, then 0): at most 16.
constexpr int kMaxCandidates = 16;

// The candidates of a base whose control record's first kControlBytes are
// `control`, in the order of preference of a tie: little-endian first, then
// P18, A20, F22, F24, then the stored shift before 0. Returns their number.
int ListCandidates(const uint8_t* control, LayoutCandidate out[kMaxCandidates]);

enum class DetectionOutcome : uint8_t {
  NoRecord,  // no probed entry led to a leader inside the master file
  Fitted,    // a layout fitted at least one probe
  NoFit,     // leaders were found, and none fitted any layout
};

struct LayoutChoice {
  BaseLayout layout;  // what the base is read as
  DetectionOutcome outcome = DetectionOutcome::NoRecord;
  int32_t probes = 0;  // of the chosen candidate
  int32_t fits = 0;
};

// The candidate with the most fits. The standard layout when none fitted
// (NoFit when some probe found a leader inside the master file, else
// NoRecord) or when it ties the best; any other tie goes to the candidate
// listed first.
// REQUIRES: `candidates` in ListCandidates order.
LayoutChoice ChooseLayout(const LayoutCandidate* candidates, int count);

// Probes the base: for each byte order and shift, the first kProbeRecords
// MFNs below the control record's next MFN (read in that order) whose entry
// decodes as Active or Inactive, each against the four leader layouts; then
// ChooseLayout. Reads the control record, cross-reference blocks (whole ones
// only, at most kProbeXrefBlocks) and one leader's bytes per probe.
LayoutChoice DetectLayout(LayoutSource& source);

}  // namespace sonda
