// The MFNs in order once the master file has been read, for what only the
// whole pass shows: the copies the walk found of deleted and unused MFNs,
// and, with a baseline, what changed since it was written (both are read in
// MFN order, side by side).
#include <algorithm>

#include "engine/audit_context.h"

namespace sonda {
namespace {

// What a copy found by the walk means for a deleted or unused MFN.
[[gnu::noinline]] void CheckCopies(AuditContext& context, int32_t mfn) {
  const MfnTable& t = context.audit->mfns;
  const size_t i = size_t(mfn - 1);
  const MasterPlace copy{t.lengths[i], t.fields[i]};
  const int32_t entry = t.entries[i];
  const EntryState state = PlaceOfEntry(entry, context.audit->layout.shift).state;
  if (state == EntryState::Deleted) {
    NoteFinding(context, MakeFinding(FindingCode::RecoverableDeleted, mfn, copy, {}));
  } else if (state == EntryState::Unused && entry == 0) {
    NoteFinding(context, MakeFinding(FindingCode::XrefLostRecord, mfn, copy, {}));
  }
}

bool HasRecordStatus(MfnStatus s) { return s == MfnStatus::Active || s == MfnStatus::Inactive; }
bool NoRecordAtAll(MfnStatus s) { return s == MfnStatus::Unused || s == MfnStatus::Missing; }

// One MFN against the baseline.
void Compare(AuditContext& context, int32_t mfn, const BaselineRecord& before, MfnStatus now,
             int64_t now_length) {
  const BaseAudit& audit = *context.audit;
  MasterPlace place;
  if (mfn <= audit.mfns.count) {
    const EntryPlace entry = PlaceOfMfn(audit, mfn);
    place = MasterPlace{entry.block, entry.offset};
  }
  const std::initializer_list<NamedValue> statuses = {
      {FindingValue::Before, int64_t(before.status)}, {FindingValue::Now, int64_t(now)}};
  if (HasRecordStatus(before.status) && !HasRecordStatus(now)) {
    NoteFinding(context, MakeFinding(FindingCode::Vanished, mfn, place, statuses));
  } else if (before.status != now && !(NoRecordAtAll(before.status) && NoRecordAtAll(now))) {
    NoteFinding(context, MakeFinding(FindingCode::StatusChanged, mfn, place, statuses));
  }
  if (HasRecordStatus(before.status) && HasRecordStatus(now) && before.length != now_length) {
    NoteFinding(context, MakeFinding(FindingCode::LengthChanged, mfn, place,
                                     {{FindingValue::LengthBefore, before.length},
                                      {FindingValue::LengthNow, now_length}}));
  }
}

int64_t LengthOfMfn(const BaseAudit& audit, int32_t mfn) {
  const size_t i = size_t(mfn - 1);
  return (audit.mfns.flags[i] & kMfnLeaderRead) != 0 ? audit.mfns.lengths[i] : 0;
}

// The baseline's records one after another, beside the MFNs. A source that
// breaks ends the audit with its problem.
struct BaselineWalk {
  BaselineSource* source = nullptr;
  BaselineRecord record;
  bool have = false;
  bool broken = false;
};

void Advance(BaselineWalk& walk) {
  if (walk.source == nullptr || walk.broken) {
    walk.have = false;
    return;
  }
  const BaselineStep step = walk.source->Next(walk.record);
  walk.have = step == BaselineStep::Record;
  walk.broken = step == BaselineStep::Broken;
}

// The baseline's records below `mfn` (or all that are left, for `mfn` 0):
// MFNs the base no longer holds.
void CompareMissing(AuditContext& context, BaselineWalk& walk, int32_t mfn) {
  while (walk.have && (mfn == 0 || walk.record.mfn < mfn)) {
    Compare(context, walk.record.mfn, walk.record, MfnStatus::Missing, 0);
    Advance(walk);
  }
}

void CompareMfn(AuditContext& context, BaselineWalk& walk, int32_t mfn) {
  const BaseAudit& audit = *context.audit;
  CompareMissing(context, walk, mfn);
  if (walk.have && walk.record.mfn == mfn) {
    Compare(context, mfn, walk.record, StatusOfMfn(audit, mfn), LengthOfMfn(audit, mfn));
    Advance(walk);
  } else {
    Compare(context, mfn, BaselineRecord{mfn, MfnStatus::Missing, 0}, StatusOfMfn(audit, mfn),
            LengthOfMfn(audit, mfn));
  }
}

// The first MFN from `mfn` on that the table keeps anything about or the
// baseline has a record of. The MFNs before it are unused, without a copy,
// and new since the baseline if there is one: nothing to find about them.
int32_t NextMfnToCheck(const MfnTable& table, const BaselineWalk& walk, int32_t mfn) {
  int32_t next = NextKeptMfn(table, mfn);
  if (walk.have) next = std::min(next, std::max(mfn, walk.record.mfn));
  return next;
}

}  // namespace

bool CheckMfnsInOrder(AuditContext& context) {
  BaseAudit& audit = *context.audit;
  MfnTable& t = audit.mfns;
  SortStrays(t);
  BaselineWalk walk;
  walk.source = context.settings->baseline;
  Advance(walk);
  for (int32_t mfn = NextMfnToCheck(t, walk, 1); mfn <= t.count && !walk.broken;) {
    if (StopAsked(context)) return StopAudit(context);
    const size_t i = size_t(mfn - 1);
    if (const MfnPage* page = PageOfIndex(t, i); page != nullptr) {
      // The rest of the page, MFN by MFN.
      const int32_t last = LastMfnOfPage(t, int64_t(i >> kMfnPageBits));
      for (; mfn <= last && !walk.broken; ++mfn) {
        if ((page->flags[size_t(mfn - 1) & kMfnPageMask] & kMfnCopySeen) != 0) {
          CheckCopies(context, mfn);
        }
        if (walk.source != nullptr) CompareMfn(context, walk, mfn);
      }
    } else {
      if ((t.flags[i] & kMfnCopySeen) != 0) CheckCopies(context, mfn);
      if (walk.source != nullptr) CompareMfn(context, walk, mfn);
      ++mfn;
    }
    if (mfn <= t.count) mfn = NextMfnToCheck(t, walk, mfn);
  }
  CompareMissing(context, walk, 0);
  // The strays the comparison made (findings about MFNs without a page)
  // take their place in the order.
  SortStrays(audit.mfns);
  if (!walk.broken) return true;
  std::string text;
  context.audit->error = walk.source->Problem(text);
  context.audit->error_text = text;
  return false;
}

}  // namespace sonda
