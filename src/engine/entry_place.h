// What a cross-reference entry says about its MFN, in the engine's terms,
// on the layout reading that sonda reads with (base/layout.h): the state of
// the entry as the audit counts and reports it, where an entry that meets
// no status rule stays apart from the records, and where it puts the
// record.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "engine/mfn_status.h"

namespace sonda {

// BlockZero is an entry that meets no status rule (block part 0 with an
// offset part): the classic reading takes it for an active or inactive
// record at block 0, the audit counts its MFN unused and reports the entry.
enum class EntryState : uint8_t { Active, Inactive, Deleted, Unused, BlockZero };

struct EntryPlace {
  EntryState state = EntryState::Unused;
  int32_t block = 0;   // positive for a record; -1 deleted; 0 unused or BlockZero
  int32_t offset = 0;  // byte offset of the record's start in the block
};

// An entry of a base of `shift`, by the rules of DecodeXrefEntry: the
// block, the offset (the window position less 1) and the state.
// REQUIRES: shift <= kMaxShift.
inline EntryPlace PlaceOfEntry(int32_t entry, uint8_t shift) {
  static_assert(int(EntryState::Active) == int(RecordStatus::Active) &&
                int(EntryState::Inactive) == int(RecordStatus::Inactive) &&
                int(EntryState::Deleted) == int(RecordStatus::Deleted) &&
                int(EntryState::Unused) == int(RecordStatus::NotInBase));
  const XrefPlace x = DecodeXrefEntry(entry, shift);
  EntryPlace place;
  place.state = MeetsNoStatusRule(x) ? EntryState::BlockZero : EntryState(x.status);
  place.block = x.block;
  place.offset = x.position - 1;
  return place;
}

inline bool HasRecord(const EntryPlace& place) {
  return place.state == EntryState::Active || place.state == EntryState::Inactive;
}

// Byte offset in the master file of a record's start. REQUIRES: HasRecord.
inline int64_t StartOf(const EntryPlace& place) {
  return MasterByteOffset(place.block, place.offset + 1);
}

// The status an entry's place gives: BlockZero counts as unused.
inline MfnStatus MfnStatusOf(const EntryPlace& place) {
  switch (place.state) {
    case EntryState::Active:
      return MfnStatus::Active;
    case EntryState::Inactive:
      return MfnStatus::Inactive;
    case EntryState::Deleted:
      return MfnStatus::Deleted;
    case EntryState::Unused:
    case EntryState::BlockZero:
      return MfnStatus::Unused;
  }
  return MfnStatus::Unused;
}

// The last byte of a block at which a record of leader `kind` may start:
// its leader's first L - 4 bytes (up to its base) never cross the block's
// end (498, 496, 494 and 492 for 18-, 20-, 22- and 24-byte leaders).
constexpr int64_t LastRecordStart(LeaderKind kind) {
  return kBlockBytes - (ShapeOf(kind).leader_bytes - 4);
}

// The entry of a deleted MFN written without the shift: -2048.
constexpr int32_t kUnshiftedDeleted = -kXrefBlockFactor;

}  // namespace sonda
