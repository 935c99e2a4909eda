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
void CheckRecordPlace(AuditContext& context, int32_t mfn, int32_t entry, const EntryPlace& place,
                      uint8_t& flags) {
  const uint8_t shift = context.audit->layout.shift;
  const int64_t start = StartOf(place);
  const int64_t size = context.master.size;
  // Read as the record at the start of block 2048 >> s, it is probably a
  // deleted MFN. Whether it is one shows only where the entry puts it: an
  // inactive record of the MFN there is what the entry says (the master
  // pass tells, record_checks.cc); past the end of the file there is none,
  // and the warning says so without the damage of a place past the end.
  if (entry == kUnshiftedDeleted && shift > 0) {
    flags |= kMfnUnshiftedDeleted;
    if (start >= size) {
      NoteFinding(context, MakeFinding(FindingCode::PointerUnshiftedDeleted, mfn,
                                       PlaceOfByte(start), {{FindingValue::Shift, shift}}));
    }
    return;
  }
  if (start >= size) {
    NoteFinding(context,
                MakeFinding(FindingCode::PointerPastEnd, mfn, PlaceOfByte(start),
                            {{FindingValue::Start, start}, {FindingValue::FileEnd, size}}));
  } else if (start < kControlAreaBytes) {
    NoteFinding(context, MakeFinding(FindingCode::PointerIntoControl, mfn, PlaceOfByte(start),
                                     {{FindingValue::Start, start}}));
  } else if (const int64_t last = LastRecordStart(context.audit->layout.leader);
             start % kBlockBytes > last) {
    // The ISIS C library refuses the entry before it reads a byte of the
    // record (its leader's first L - 4 bytes would cross the block's end).
    NoteFinding(context, MakeFinding(FindingCode::LeaderSplit, mfn, PlaceOfByte(start),
                                     {{FindingValue::StartOffset, start % kBlockBytes},
                                      {FindingValue::LastStart, last}}));
  }
}

}  // namespace

void CheckEntries(AuditContext& context) {
  BaseAudit& audit = *context.audit;
  MfnTable& t = audit.mfns;
  const uint8_t shift = audit.layout.shift;
  // The MFNs of the pages not taken have the entry 0.
  audit.counts.unused += t.count - MfnsInPages(t);
  for (const int32_t p : t.store->taken) {
    MfnPage& page = *t.store->pages[size_t(p)];
    const int32_t last = LastMfnOfPage(t, p);
    for (int32_t mfn = FirstMfnOfPage(p); mfn <= last; ++mfn) {
      const size_t k = size_t(mfn - 1) & kMfnPageMask;
      const int32_t entry = page.entries[k];
      const EntryPlace place = PlaceOfEntry(entry, shift);
      Count(place.state, audit.counts);
      if (place.state == EntryState::BlockZero) {
        NoteFinding(
            context,
            MakeFinding(FindingCode::PointerBlockZero, mfn, MasterPlace{0, place.offset},
                        {{FindingValue::Entry, entry},
                         {FindingValue::OffsetPart, SplitXrefEntry(entry, shift).offset_part}}));
      } else if (HasRecord(place)) {
        CheckRecordPlace(context, mfn, entry, place, page.flags[k]);
      }
    }
  }
}

}  // namespace sonda
