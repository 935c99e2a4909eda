// The numbers of a base written in its layout: byte writers, and the
// encoders of leaders, directory entries, the control record and
// cross-reference entries. Each encoder stores at the places that the row of
// the layout table (base/layout.h) gives, the same row the decoders read, so
// that what is written and what is read cannot drift apart.
//
// Pure functions of their arguments, like the decoders: no globals, no
// files, no fatal path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace sonda {

// Byte writers ----------------------------------------------------------------
// Unchecked: REQUIRES `p` points at 2 (16-bit) or 4 (32-bit) writable bytes.

// One branch on the order, then the bytes in it: the compiler makes each
// branch one store.
constexpr void Store16(ByteOrder order, uint8_t* p, uint16_t value) {
  if (order == ByteOrder::Little) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
  } else {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
  }
}
constexpr void Store32(ByteOrder order, uint8_t* p, uint32_t value) {
  if (order == ByteOrder::Little) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
  } else {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
  }
}
// The low `width` bytes (2 or 4) of `value`.
constexpr void StoreWidth(ByteOrder order, uint8_t* p, int width, uint32_t value) {
  if (width == 4) {
    Store32(order, p, value);
  } else {
    Store16(order, p, uint16_t(value));
  }
}

// Leaders, directories and the control record ---------------------------------

// Stores the numbers of `leader` by row `shape`, each in its width (the low
// 16 bits of a record length or base in a 2-byte place); the slack bytes
// between them are left as they are. REQUIRES: shape.leader_bytes at `p`.
// Inline, as the decoders are: called with a row and an order the compiler
// knows, it compiles to stores at fixed offsets (a copy of a base encodes
// every record).
[[gnu::always_inline]] inline void EncodeLeaderFields(const LeaderShape& shape, ByteOrder order,
                                                      const RecordLeader& leader, uint8_t* p) {
  Store32(order, p, uint32_t(leader.mfn));
  StoreWidth(order, p + shape.length_at, shape.length_width, uint32_t(leader.record_length));
  Store32(order, p + shape.back_block_at, uint32_t(leader.leader_number));
  Store16(order, p + shape.back_position_at, uint16_t(leader.leader_word));
  StoreWidth(order, p + shape.base_at, shape.base_width, leader.stored_base);
  Store16(order, p + shape.field_count_at, uint16_t(leader.field_count));
  Store16(order, p + shape.status_at, uint16_t(leader.status));
}
// The same for one directory entry. REQUIRES: shape.entry_bytes at `p`.
[[gnu::always_inline]] inline void EncodeEntryFields(const LeaderShape& shape, ByteOrder order,
                                                     const DirectoryEntry& entry, uint8_t* p) {
  Store16(order, p + shape.tag_at, uint16_t(entry.tag));
  StoreWidth(order, p + shape.position_at, shape.entry_width, uint32_t(entry.position));
  StoreWidth(order, p + shape.entry_length_at, shape.entry_width, uint32_t(entry.length));
}
// REQUIRES: kControlBytes at `p`.
void EncodeControl(ByteOrder order, const ControlRecord& control, uint8_t* p);

// The control word of a user base of shift `shift`: 256 x shift.
constexpr int16_t ControlWordOf(int shift) { return int16_t(shift << 8); }

// Places and cross-reference entries --------------------------------------------

// The flags an entry's offset part carries, at shift 0 (a shift s moves
// them s bits down with the offset): the record is new and not yet in the
// inverted file, or it was changed and its update there is pending. The
// ISIS C library refuses to write a base whose entry has both.
constexpr uint16_t kXrefNewFlag = 0x400;
constexpr uint16_t kXrefChangedFlag = 0x200;

// Byte offset of `place` in the master file. REQUIRES: place.block >= 1.
constexpr size_t MasterOffset(MasterPlace place) {
  return size_t(place.block - 1) * kBlockBytes + size_t(place.offset);
}

// The entry of a record at `place` in a base of shift `shift`:
// block x (2048 >> shift) + ((offset + flags) >> shift), negated for an
// inactive record (sign and magnitude of the whole word). Taken modulo 2^32
// when it does not fit, so that a test can aim an entry anywhere; the
// writer refuses a record whose entry would not fit.
int32_t XrefEntryAt(MasterPlace place, bool inactive = false, uint16_t flags = 0, int shift = 0);
// The entry of a deleted MFN: -(2048 >> shift).
constexpr int32_t DeletedEntry(int shift) { return -(kXrefBlockFactor >> shift); }

}  // namespace sonda
