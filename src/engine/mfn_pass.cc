// The MFNs in order once the master file has been read, for what only the
// whole pass shows: the copies the walk found of deleted and unused MFNs,
// and, with a baseline, what changed since it was written (both are read in
// MFN order, side by side).
#include "engine/audit_context.h"

namespace sonda {
namespace {

// What a copy found by the walk means for a deleted or unused MFN.
void CheckCopies(AuditContext& context, int32_t mfn, const EntryPlace& place) {
  const MfnTable& t = context.audit->mfns;
  const size_t i = size_t(mfn - 1);
  if ((t.flags[i] & kMfnCopySeen) == 0) return;
  const MasterPlace copy{t.lengths[i], t.fields[i]};
  if (place.state == EntryState::Deleted) {
    NoteFinding(context, MakeFinding(FindingCode::RecoverableDeleted, mfn, copy, {}));
  } else if (place.state == EntryState::Unused && t.entries[i] == 0) {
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

}  // namespace

bool CheckMfnsInOrder(AuditContext& context) {
  const BaseAudit& audit = *context.audit;
  BaselineWalk walk;
  walk.source = context.settings->baseline;
  Advance(walk);
  for (int32_t mfn = 1; mfn <= audit.mfns.count && !walk.broken; ++mfn) {
    if ((mfn & 0xFFFF) == 0 && StopAsked(context)) return StopAudit(context);
    CheckCopies(context, mfn, PlaceOfMfn(audit, mfn));
    if (walk.source != nullptr) CompareMfn(context, walk, mfn);
  }
  CompareMissing(context, walk, 0);
  if (!walk.broken) return true;
  std::string text;
  context.audit->error = walk.source->Problem(text);
  context.audit->error_text = text;
  return false;
}

}  // namespace sonda
