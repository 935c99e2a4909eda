// From a cross-reference entry to the record's place and state: the rules
// for every entry that is not a plain active record.
#include <cstdlib>

#include "base/base_internal.h"

namespace sonda {
namespace {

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

}  // namespace

void DecodeXrefEntry(int32_t entry, BaseHandle& base) {
  // |entry / 2048| <= 2^20 and |entry % 2048| <= 2047: both fit their fields.
  int32_t block = entry / kXrefBlockFactor;
  const int32_t offset = std::abs(entry % kXrefBlockFactor);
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
  SetRecordOffset(offset, base);
}

}  // namespace sonda
