// Every byte-level reading of a base that the scan does: integers in either
// byte order, the leader and directory entry of each leader kind, the
// control record, cross-reference entries with a shift, and the detection
// of a base's layout by probing its first records. The scan reaches the
// bytes of a base only through this header, in terms of the ScanLayout
// value, so that the shared layout module of src/base can take its place.
#pragma once

#include <cstdint>
#include <string>

namespace sonda {

enum class LeaderKind : uint8_t { P18, A20, F22, F24 };
enum class ByteOrder : uint8_t { Little, Big };

// How a base is laid out; the default is the standard layout.
struct ScanLayout {
  LeaderKind leader = LeaderKind::P18;
  ByteOrder order = ByteOrder::Little;
  int shift = 0;  // 0 to 6
};

inline bool operator==(const ScanLayout& a, const ScanLayout& b) {
  return a.leader == b.leader && a.order == b.order && a.shift == b.shift;
}

constexpr int kBlockBytes = 512;
constexpr int kControlAreaBytes = 64;  // the first record starts after it
constexpr int kXrefEntriesPerBlock = 127;
constexpr int kMaxLeaderBytes = 24;

// Where each leader kind keeps its values: offsets from the record's
// start, and the width (2 or 4) of the length, the base and a field's
// position and length. Indexed by LeaderKind.
struct LeaderShape {
  int leader_bytes;
  int entry_bytes;
  int length_at, back_block_at, back_offset_at, base_at, fields_at, status_at;
  int wide;                          // bytes of length, base, position and field length
  int position_at, field_length_at;  // within a directory entry; the tag is at 0
};

inline constexpr LeaderShape kLeaderShapes[] = {
    /* P18 */ {18, 6, 4, 6, 10, 12, 14, 16, 2, 2, 4},
    /* A20 */ {20, 6, 4, 8, 12, 14, 16, 18, 2, 2, 4},
    /* F22 */ {22, 10, 4, 8, 12, 14, 18, 20, 4, 2, 6},
    /* F24 */ {24, 12, 4, 8, 12, 16, 20, 22, 4, 4, 8},
};

// Bytes of a leader (L) and of a directory entry (D).
inline int LeaderBytes(LeaderKind kind) { return kLeaderShapes[int(kind)].leader_bytes; }
inline int EntryBytes(LeaderKind kind) { return kLeaderShapes[int(kind)].entry_bytes; }

// Integers at p in the given order. Unchecked: the caller owns the bytes.
// Inline, like the decoders below: they run for every record and field.
inline uint16_t Read16(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::Little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[1] | p[0] << 8);
}
inline uint32_t Read32(const uint8_t* p, ByteOrder order) {
  if (order == ByteOrder::Little) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline uint32_t ReadWide(const uint8_t* p, int wide, ByteOrder order) {
  return wide == 4 ? Read32(p, order) : Read16(p, order);
}

// A leader as its layout stores it. Record length is signed 16-bit for the
// 18- and 20-byte leaders and signed 32-bit for the others; a negative one
// is a lock left set.
struct ScanLeader {
  int32_t mfn = 0;
  int32_t length = 0;
  int32_t back_block = 0;
  uint16_t back_offset = 0;
  uint32_t base = 0;  // where the field data start, from the record's start
  int16_t fields = 0;  // nvf
  int16_t status = 0;
};
// REQUIRES: LeaderBytes(layout.leader) bytes at p.
inline ScanLeader DecodeLeader(const uint8_t* p, const ScanLayout& layout) {
  const LeaderShape& shape = kLeaderShapes[int(layout.leader)];
  const ByteOrder order = layout.order;
  ScanLeader leader;
  leader.mfn = int32_t(Read32(p, order));
  const uint32_t length = ReadWide(p + shape.length_at, shape.wide, order);
  leader.length = shape.wide == 4 ? int32_t(length) : int32_t(int16_t(uint16_t(length)));
  leader.back_block = int32_t(Read32(p + shape.back_block_at, order));
  leader.back_offset = Read16(p + shape.back_offset_at, order);
  leader.base = ReadWide(p + shape.base_at, shape.wide, order);
  leader.fields = int16_t(Read16(p + shape.fields_at, order));
  leader.status = int16_t(Read16(p + shape.status_at, order));
  return leader;
}

struct ScanField {
  uint16_t tag = 0;
  uint32_t position = 0;  // from the record's base
  uint32_t length = 0;
};
// REQUIRES: EntryBytes(layout.leader) bytes at p.
inline ScanField DecodeField(const uint8_t* p, const ScanLayout& layout) {
  const LeaderShape& shape = kLeaderShapes[int(layout.leader)];
  ScanField field;
  field.tag = Read16(p, layout.order);
  field.position = ReadWide(p + shape.position_at, shape.wide, layout.order);
  field.length = ReadWide(p + shape.field_length_at, shape.wide, layout.order);
  return field;
}

// base = L + D x nvf, with nvf >= 0.
inline bool BaseMatchesFields(const ScanLeader& leader, LeaderKind kind) {
  const LeaderShape& shape = kLeaderShapes[int(kind)];
  return leader.fields >= 0 &&
         int64_t(leader.base) == shape.leader_bytes + int64_t(shape.entry_bytes) * leader.fields;
}
// |length|, which a negative (locked) length keeps.
inline int64_t LengthMagnitude(const ScanLeader& leader) {
  return leader.length < 0 ? -int64_t(leader.length) : int64_t(leader.length);
}

// The first 16 bytes of the master file.
struct ControlRecord {
  int32_t control_mfn = 0;
  int32_t next_mfn = 0;
  int32_t next_block = 0;
  uint16_t next_offset = 0;  // counted from 1
  uint8_t base_type = 0;
  uint8_t stored_shift = 0;  // the high byte of the word at bytes 14-15
};
// REQUIRES: 16 bytes at p.
ControlRecord DecodeControl(const uint8_t* p, ByteOrder order);

// What a cross-reference entry says about its MFN. BlockZero is an entry of
// block part 0 with a non-zero offset part, which no writer makes.
enum class EntryState : uint8_t { Active, Inactive, Deleted, Unused, BlockZero };

struct EntryPlace {
  EntryState state = EntryState::Unused;
  int32_t block = 0;   // positive for a record; -1 deleted; 0 unused or BlockZero
  int32_t offset = 0;  // byte offset of the record's start in the block
};

// Decodes an entry with shift s (d = 2048 >> s): the block part e / d
// toward zero, the offset part |e| mod d; -d is deleted, -(b x d) for b >= 2
// an inactive record at offset 0 of block b. With shift 0 the flag bits of
// an offset part of 512 or more are taken off once (1024, else 512); with a
// shift the offset is ((|e| & (0x1FF >> s)) << s).
inline EntryPlace DecodeEntry(int32_t entry, int shift) {
  // d = 2048 >> s is a power of two: e / d toward zero and |e| mod d by
  // shifts and masks on the magnitude.
  const int bits = 11 - shift;
  const int64_t magnitude = entry < 0 ? -int64_t(entry) : int64_t(entry);
  const int32_t quotient = int32_t(magnitude >> bits);
  const int32_t part = int32_t(magnitude & ((int64_t(1) << bits) - 1));
  EntryPlace place;
  place.offset = shift == 0 ? (part >= 1024 ? part - 1024 : part >= 512 ? part - 512 : part)
                            : (part & (0x1FF >> shift)) << shift;
  if (entry > 0 && quotient > 0) {
    place.state = EntryState::Active;
    place.block = quotient;
  } else if (entry < 0 && quotient >= 1 && (part > 0 || quotient >= 2)) {
    place.state = EntryState::Inactive;  // -(b x d), b >= 2: offset 0 of block b
    place.block = quotient;
  } else if (entry < 0 && quotient == 1) {
    place.state = EntryState::Deleted;
    place.block = -1;
    place.offset = 0;
  } else {
    place.state = part == 0 ? EntryState::Unused : EntryState::BlockZero;
    place.block = 0;
  }
  return place;
}

inline bool HasRecord(const EntryPlace& place) {
  return place.state == EntryState::Active || place.state == EntryState::Inactive;
}

// Byte offset in the master file of a record's start. REQUIRES: HasRecord.
inline int64_t StartOf(const EntryPlace& place) {
  return (int64_t(place.block) - 1) * kBlockBytes + place.offset;
}

// The entry of a deleted MFN written without the shift: -2048.
constexpr int32_t kUnshiftedDeleted = -2048;

// Layout detection ------------------------------------------------------------

// Reads `size` bytes at `offset` of a file into `out`; bytes past its end
// read as zeros. Returns false on a read error.
struct ByteSource {
  bool (*read)(void* context, int64_t offset, uint8_t* out, int64_t size) = nullptr;
  void* context = nullptr;
  int64_t size = 0;  // bytes in the file
};

constexpr int kProbeRecords = 20;

// One candidate and how it fared.
struct LayoutTrial {
  ScanLayout layout;
  int probes = 0;  // records probed: active or inactive entries, at most 20
  int fits = 0;
};

struct LayoutChoice {
  ScanLayout layout;    // the standard layout when nothing fits
  bool unknown = false;  // records were probed and none fitted any layout
  int probes = 0;        // of the chosen candidate (of the standard one when unknown)
  bool read_error = false;
};

// A probe fits when the leader lies inside the master file, carries the
// probed MFN, nvf >= 0, base = L + D x nvf, |length| >= base, and its status
// is 0 exactly when the entry is active. `leader` holds L bytes of it.
bool ProbeFits(const uint8_t* leader, int64_t start, int64_t master_bytes,
               const ScanLayout& layout, int32_t mfn, bool entry_active);

// The candidate with the most fits; with no fit at all, or when the
// standard little-endian layout ties the best, the standard layout; other
// ties go to little-endian, then P18, A20, F22, F24, then the stored shift
// before 0. `trials` are in that order of preference.
LayoutChoice ChooseLayout(const LayoutTrial* trials, int count);

// Tries every candidate (either byte order, every leader kind, the shift
// stored in the control record in that order when it is 0 to 6, and 0) on
// the first 20 MFNs below next_mfn whose entry is active or inactive.
LayoutChoice DetectLayout(const ByteSource& master, const ByteSource& xref);

// "P18", "A20", "F22", "F24"; "little", "big".
const char* LeaderCode(LeaderKind kind);
const char* ByteOrderWord(ByteOrder order);
// The layout in words: "aligned 20-byte leaders, little-endian, shift 0".
std::string LayoutWords(const ScanLayout& layout);

}  // namespace sonda
