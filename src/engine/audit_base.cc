// The audit of one base from start to end: the files opened, the layout
// chosen and the control record read, then the passes in order over one
// context (audit_context.h), then the files closed.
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
  uint8_t head[kControlBytes];
  int64_t got = 0;
  if (int error = ReadPlainAt(context.master, 0, head, sizeof head, &got); error != 0) {
    return FailAudit(context, error, LastSystemError(), "cannot read " + master);
  }
  audit.control = DecodeControl(audit.layout.order, head);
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
  if (t.copies != nullptr) m.newest_copy_at = CopyOffset(t, t.copies[i]);
  if (t.other_copies != nullptr) m.other_copies = t.other_copies[i];
  return m;
}

}  // namespace sonda
