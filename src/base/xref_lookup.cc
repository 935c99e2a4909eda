// From an MFN to its cross-reference entry, and from the entry to the
// record's place and state.
#include <cstdlib>

#include "base/base_internal.h"
#include "platform/fatal.h"

namespace sonda {
namespace {

constexpr int32_t kBlockFactor = 2048;  // entry = block * 2048 + offset

int32_t EntryOfSlot(const BaseHandle& base, uint8_t slot) {
  if (slot < 1 || slot > kXrefSlots) return 0;
  const uint8_t* p = base.xref_buffer + 4 * slot;
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// The status rules, in their order, on the entry's block and offset parts
// (the block made positive for an inactive record). Returns false when the
// entry meets none of them.
bool ApplyStatusRules(int32_t& block, int32_t offset, RecordStatus& status) {
  bool matched = false;
  if (block < 0 && offset > 0) {
    status = RecordStatus::Inactive;
    block = -block;
    matched = true;
  } else if (block > 0) {
    status = RecordStatus::Active;
    matched = true;
  }
  if (block == -1 && offset == 0) {
    status = RecordStatus::Deleted;
    matched = true;
  }
  if (block == 0 && offset == 0) {
    status = RecordStatus::NotInBase;
    matched = true;
  }
  return matched;
}

// An offset part of 1024 or more carries the flag bits that mark a new or
// changed record; only one of the two amounts is taken off, so an offset
// part of 1536 or more keeps 512 of it.
void FoldOffset(BaseHandle& base) {
  if (base.mst_offset > 1024) {
    base.mst_offset = int16_t(base.mst_offset - 1024);
    base.offset_fold = 2;
  } else if (base.mst_offset > 512) {
    base.mst_offset = int16_t(base.mst_offset - 512);
    base.offset_fold = 1;
  } else {
    base.offset_fold = 0;
  }
}

}  // namespace

int32_t LocateXref(int32_t mfn, BaseHandle& base) {
  if (mfn < 1) {
    base.xref_slot = 0;
    base.slot_copy = 0;
    return 0;
  }
  int32_t quotient = mfn / kXrefSlots;
  int32_t remainder = mfn % kXrefSlots;
  int32_t block = quotient;
  int32_t slot = kXrefSlots;
  if (remainder != 0) {
    if (__builtin_add_overflow(quotient, 1, &block)) BaseFault(kErrOverflow, kBaseMfnArithmetic);
    slot = remainder;
  }
  base.xref_slot = uint8_t(slot);
  base.slot_copy = int16_t(slot);
  return block;
}

void DecodeXref(uint8_t slot, BaseHandle& base) {
  const int32_t entry = EntryOfSlot(base, slot);
  // |entry / 2048| <= 2^20 and |entry % 2048| <= 2047: both fit their fields.
  int32_t block = entry / kBlockFactor;
  const int32_t offset = std::abs(entry % kBlockFactor);
  RecordStatus status = base.record_status;
  if (!ApplyStatusRules(block, offset, status)) {
    // Entries 1..2047 and -1..-2047 (block part 0 with an offset), and -4096,
    // -6144, ... (block part -2 or below without one) meet no rule. The
    // state is fixed by the sign, rather than inherited from whatever MFN
    // was looked up before: the report of an MFN then depends on its own
    // entry alone. The record is then read from block 0 or below, which
    // holds zeros.
    status = entry > 0 ? RecordStatus::Active : RecordStatus::Inactive;
  }
  base.mst_block = block;
  base.record_status = status;
  base.mst_offset = int16_t(offset + 1);  // a window position from here on
  FoldOffset(base);
}

}  // namespace sonda
