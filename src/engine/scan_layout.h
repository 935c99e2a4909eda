// The scan's own view of a base's bytes, on the layout reading that sonda
// reads with (base/layout.h: byte readers, leaders, directories, the control
// record, cross-reference entries with a shift, detection): the states of an
// entry as the scan counts and reports them, where an entry that meets no
// status rule stays apart from the records, and the words its output names
// a layout with.
#pragma once

#include <cstdint>
#include <string>

#include "base/layout.h"

namespace sonda {


// What a cross-reference entry says about its MFN. BlockZero is an entry
// that meets no status rule (block part 0 with an offset part): the classic
// reading takes it for an active or inactive record at block 0, the scan
// counts its MFN unused and reports the entry.
enum class EntryState : uint8_t { Active, Inactive, Deleted, Unused, BlockZero };

struct EntryPlace {
  EntryState state = EntryState::Unused;
  int32_t block = 0;   // positive for a record; -1 deleted; 0 unused or BlockZero
  int32_t offset = 0;  // byte offset of the record's start in the block
};

// An entry of a base of `shift`, by the rules of DecodeXrefEntry: the
// block, the offset (the window position less 1) and the state.
// REQUIRES: shift <= kMaxShift.
inline EntryPlace DecodeEntry(int32_t entry, uint8_t shift) {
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

// The entry of a deleted MFN written without the shift: -2048.
constexpr int32_t kUnshiftedDeleted = -kXrefBlockFactor;

// "P18", "A20", "F22", "F24"; "little", "big".
inline const char* LeaderCode(LeaderKind kind) { return ShapeOf(kind).code; }
inline const char* ByteOrderWord(ByteOrder order) {
  return order == ByteOrder::Little ? "little" : "big";
}
// The layout in the words sonda's note uses: "aligned 20-byte leaders,
// little-endian, shift 0".
std::string LayoutWords(const BaseLayout& layout);

}  // namespace sonda
