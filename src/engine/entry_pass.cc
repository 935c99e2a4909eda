// The entries one by one, before the master file is read: the counts of
// the statuses, and what an entry shows alone (a place that meets no status
// rule, lies past the master file's end or inside the control record).
#include "engine/audit_context.h"

namespace sonda {
namespace {

void Count(EntryState state, MfnCounts& counts) {
  switch (state) {
    case EntryState::Active:
      ++counts.active;
      break;
    case EntryState::Inactive:
      ++counts.inactive;
      break;
    case EntryState::Deleted:
      ++counts.deleted;
      break;
    case EntryState::Unused:
    case EntryState::BlockZero:
      ++counts.unused;
      break;
  }
}

// An entry that puts a record somewhere: where is it?
void CheckRecordPlace(AuditContext& context, int32_t mfn, int32_t entry, const EntryPlace& place) {
  const uint8_t shift = context.audit->layout.shift;
  const int64_t start = StartOf(place);
  // Read as the record at the start of block 2048 >> s, it is probably a
  // deleted MFN: the warning says so, and none of the damage that reading
  // would give follows (here a place past the end, in the master pass a
  // leader of another MFN).
  const bool unshifted_deleted = entry == kUnshiftedDeleted && shift > 0;
  if (unshifted_deleted) {
    context.audit->mfns.flags[size_t(mfn - 1)] |= kMfnUnshiftedDeleted;
    NoteFinding(context, MakeFinding(FindingCode::PointerUnshiftedDeleted, mfn, PlaceOfByte(start),
                                     {{FindingValue::Shift, shift}}));
  }
  const int64_t size = context.master.size;
  if (start >= size) {
    if (unshifted_deleted) return;
    NoteFinding(context,
                MakeFinding(FindingCode::PointerPastEnd, mfn, PlaceOfByte(start),
                            {{FindingValue::Start, start}, {FindingValue::FileEnd, size}}));
  } else if (start < kControlAreaBytes) {
    NoteFinding(context, MakeFinding(FindingCode::PointerIntoControl, mfn, PlaceOfByte(start),
                                     {{FindingValue::Start, start}}));
  }
}

}  // namespace

void CheckEntries(AuditContext& context) {
  BaseAudit& audit = *context.audit;
  const uint8_t shift = audit.layout.shift;
  for (int32_t mfn = 1; mfn <= audit.mfns.count; ++mfn) {
    const int32_t entry = audit.mfns.entries[size_t(mfn - 1)];
    const EntryPlace place = PlaceOfEntry(entry, shift);
    Count(place.state, audit.counts);
    if (place.state == EntryState::BlockZero) {
      NoteFinding(
          context,
          MakeFinding(FindingCode::PointerBlockZero, mfn, MasterPlace{0, place.offset},
                      {{FindingValue::Entry, entry},
                       {FindingValue::OffsetPart, SplitXrefEntry(entry, shift).offset_part}}));
    } else if (HasRecord(place)) {
      CheckRecordPlace(context, mfn, entry, place);
    }
  }
}

}  // namespace sonda
