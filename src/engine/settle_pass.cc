// The last pass, once every record has been read: the control record's
// next block and offset against the master file and the records in it, the
// superseded copies the walk counted, and the verdict from the findings.
#include "engine/audit_context.h"

namespace sonda {
namespace {

// Where the control record says the next record goes, against the file.
void CheckNextPosition(AuditContext& context) {
  const BaseAudit& audit = *context.audit;
  const int64_t block = audit.control.next_block;
  const int64_t offset = NextOffsetOf(audit);
  if (block < 1 || offset < 1 || offset > kBlockBytes) {
    NoteFinding(
        context,
        MakeFinding(FindingCode::ControlNextPosition, MessageForm::NotAPlace, 0, kNoPlace,
                    {{FindingValue::NextBlock, block}, {FindingValue::NextOffset, offset}}));
    return;
  }
  const int64_t next = (block - 1) * kBlockBytes + offset - 1;
  const MasterPlace place{int32_t(block), int32_t(offset - 1)};
  const int64_t size = context.master.size;
  if (next > size) {
    NoteFinding(context,
                MakeFinding(FindingCode::ControlNextPosition, MessageForm::PastEnd, 0, place,
                            {{FindingValue::NextByte, next}, {FindingValue::FileEnd, size}}));
  } else if (next < kControlAreaBytes) {
    NoteFinding(context, MakeFinding(FindingCode::ControlNextPosition, MessageForm::InsideControl,
                                     0, place, {{FindingValue::NextByte, next}}));
  } else if (next < context.records_end) {
    NoteFinding(context,
                MakeFinding(FindingCode::ControlNextPosition, MessageForm::InsideRecord, 0, place,
                            {{FindingValue::RecordEnd, context.records_end},
                             {FindingValue::OtherMfn, context.records_end_mfn}}));
  }
}

void NoteOldVersions(AuditContext& context) {
  const int64_t copies = context.audit->walk.old_versions;
  if (copies == 0) return;
  const MasterPlace place = PlaceOfByte(context.first_old_copy);
  if (copies == 1) {
    NoteFinding(context, MakeFinding(FindingCode::OldVersions, MessageForm::One, 0, place, {}));
  } else {
    NoteFinding(context, MakeFinding(FindingCode::OldVersions, MessageForm::Many, 0, place,
                                     {{FindingValue::Copies, copies}}));
  }
}

Verdict VerdictOf(const FindingStore& findings) {
  const int64_t* n = findings.by_severity;
  return n[int(Severity::Damage)] > 0    ? Verdict::Damaged
         : n[int(Severity::Warning)] > 0 ? Verdict::Warnings
                                         : Verdict::Clean;
}

}  // namespace

void SettleControlAndVerdict(AuditContext& context) {
  CheckNextPosition(context);
  NoteOldVersions(context);
  context.audit->verdict = VerdictOf(context.audit->findings);
}

}  // namespace sonda
