// The audit of one base from start to end: the files opened, the layout
// chosen and the control record read, then the passes in order over one
// context (audit_context.h), then the files closed.
#include <algorithm>
#include <string>

#include "engine/audit_context.h"

namespace sonda {
namespace {

// Detection's bytes, read through the audit's own files: a read that fails
// ends nothing; it gives no bytes, and the audit learns of it afterwards.
class OpenFilesSource final : public LayoutSource {
 public:
  OpenFilesSource(const PlainFile& master, const PlainFile& xref) : master_(master), xref_(xref) {}
  size_t ReadMaster(int64_t offset, uint8_t* out, size_t count) override {
    return Read(master_, offset, out, count);
  }
  size_t ReadXref(int64_t offset, uint8_t* out, size_t count) override {
    return Read(xref_, offset, out, count);
  }
  bool failed = false;

 private:
  size_t Read(const PlainFile& file, int64_t offset, uint8_t* out, size_t count) {
    int64_t got = 0;
    if (offset < 0) return 0;
    if (ReadPlainAt(file, offset, out, int64_t(count), &got) != 0) {
      if (!failed) system_error = LastSystemError();
      failed = true;
      return 0;
    }
    return size_t(got);
  }
  const PlainFile& master_;
  const PlainFile& xref_;

 public:
  int system_error = 0;  // of the first read that failed
};

bool OpenFiles(AuditContext& context) {
  const BaseFiles& files = *context.files;
  if (int error = OpenPlainFile(files.master, context.master); error != 0) {
    return FailAudit(context, error, LastSystemError(), "cannot open the master file " + files.master);
  }
  if (int error = OpenPlainFile(files.xref, context.xref); error != 0) {
    return FailAudit(context, error, LastSystemError(),
                     "cannot open the cross-reference file " + files.xref);
  }
  BaseAudit& audit = *context.audit;
  audit.master_bytes = context.master.size;
  audit.xref_bytes = context.xref.size;
  if (context.master.size < kControlBytes) {
    audit.error = kErrDiskRead;
    audit.error_text = "the master file " + files.master + " holds no control record (" +
                       std::to_string(context.master.size) + " bytes)";
    return false;
  }
  return true;
}

// The control record's findings: its own MFN, the shift it stores against
// the one the records fit, and the locks left set.
void CheckControlRecord(AuditContext& context, const LayoutChoice& choice) {
  const BaseAudit& audit = *context.audit;
  if (audit.control.control_number != 0) {
    NoteFinding(context, MakeFinding(FindingCode::ControlMfn, 0, kNoPlace,
                                     {{FindingValue::ControlMfn, audit.control.control_number}}));
  }
  // Detection tries the stored shift first: a base read with another one
  // has records that fit it and not the stored one (or a stored one that
  // no reader can read with). A base without records tells nothing.
  if (choice.outcome == DetectionOutcome::Fitted && audit.stored_shift != audit.layout.shift) {
    NoteFinding(context, MakeFinding(FindingCode::ControlShift, 0, kNoPlace,
                                     {{FindingValue::StoredShift, audit.stored_shift},
                                      {FindingValue::Shift, audit.layout.shift}}));
  }
  if (audit.data_entry_lock != 0 || audit.exclusive_write_lock != 0) {
    NoteFinding(context,
                MakeFinding(FindingCode::ControlLocked, 0, kNoPlace,
                            {{FindingValue::DataEntryLock, audit.data_entry_lock},
                             {FindingValue::ExclusiveWriteLock, audit.exclusive_write_lock}}));
  }
}

// The layout from a few records, the control record in it, and what the
// files' sizes and the probes show of the base as a whole.
bool ChooseBaseLayout(AuditContext& context) {
  BaseAudit& audit = *context.audit;
  const std::string& master = context.files->master;
  OpenFilesSource source(context.master, context.xref);
  const LayoutChoice choice = DetectLayout(source);
  if (source.failed) return FailAudit(context, kErrDiskRead, source.system_error, "cannot read " + master);
  audit.layout = choice.layout;
  audit.layout_unknown = choice.outcome == DetectionOutcome::NoFit;
  uint8_t head[kControlRecordBytes] = {};  // bytes a short file lacks stay 0
  int64_t got = 0;
  if (int error = ReadPlainAt(context.master, 0, head,
                              std::min<int64_t>(sizeof head, context.master.size), &got);
      error != 0) {
    return FailAudit(context, error, LastSystemError(), "cannot read " + master);
  }
  if (choice.outcome != DetectionOutcome::Fitted) {
    std::string why;
    if (!SeemsABase(context, head, why)) {
      audit.error = kErrNotABase;
      audit.error_text = std::string(DosErrorText(kErrNotABase)) + ": " + why;
      return false;
    }
  }
  const ByteOrder order = audit.layout.order;
  audit.control = DecodeControl(order, head);
  audit.stored_shift = StoredShift(order, head);
  audit.data_entry_lock = int32_t(Load32(order, head + 24));
  audit.exclusive_write_lock = int32_t(Load32(order, head + 28));
  CheckControlRecord(context, choice);
  if (audit.layout_unknown) {
    NoteFinding(context, MakeFinding(FindingCode::LayoutUnknown, 0, kNoPlace,
                                     {{FindingValue::Probed, choice.probes}}));
  }
  if (const int64_t size = context.master.size; size % kBlockBytes != 0) {
    NoteFinding(context, MakeFinding(FindingCode::MasterPartialBlock, 0, PlaceOfByte(size),
                                     {{FindingValue::FileBytes, size},
                                      {FindingValue::BytesIntoBlock, size % kBlockBytes},
                                      {FindingValue::LastBlock, size / kBlockBytes + 1}}));
  }
  return true;
}

bool RunPasses(AuditContext& context) {
  if (!ChooseBaseLayout(context) || !ReadXrefFile(context)) return false;
  CheckEntries(context);
  if (!ReadMasterFile(context) || !CheckMfnsInOrder(context)) return false;
  SettleControlAndVerdict(context);
  if (const int error = context.audit->findings.error; error != 0) {
    return FailAudit(context, error, context.audit->findings.system_error,
                     "cannot keep the findings in a scratch file");
  }
  return true;
}

}  // namespace

bool AuditBase(const BaseFiles& files, const AuditSettings& settings, BaseAudit& audit) {
  audit.base = files.shown;
  OpenFindingStore(audit.findings);
  AuditContext context;
  context.settings = &settings;
  context.files = &files;
  context.audit = &audit;
  AuditBuffers own;
  context.buffers = settings.buffers != nullptr ? settings.buffers : &own;
  bool ok = false;
  if (!TakeBuffers(*context.buffers)) {
    FailAudit(context, kErrHeapOverflow, 0, "no memory for the buffers of a scan");
  } else if (OpenFiles(context)) {
    ok = RunPasses(context);
  }
  ClosePlainFile(context.master);
  ClosePlainFile(context.xref);
  return ok;
}

void ReleaseAudit(BaseAudit& audit) {
  audit.mfns = MfnTable{};
  audit.beyond = BeyondTable{};
  CloseFindingStore(audit.findings);
}

MfnAudit AuditOfMfn(const BaseAudit& audit, int32_t mfn) {
  MfnAudit m;
  const MfnTable& t = audit.mfns;
  if (mfn < 1 || mfn > t.count) return m;
  const size_t i = size_t(mfn - 1);
  m.entry = PlaceOfMfn(audit, mfn);
  m.status = MfnStatusOf(m.entry);
  if (HasRecord(m.entry)) m.record_at = StartOf(m.entry);
  const uint8_t flags = t.flags[i];
  m.leader_read = (flags & kMfnLeaderRead) != 0;
  if (m.leader_read) {
    m.record_length = t.lengths[i];
    m.field_count = t.fields[i];
  }
  m.damaged = (flags & kMfnDamaged) != 0;
  m.warned = (flags & kMfnWarned) != 0;
  const MfnCopies copies = CopiesOfIndex(t, i);
  m.newest_copy_at = CopyOffset(t, copies.newest);
  m.other_copies = copies.others;
  return m;
}

}  // namespace sonda
