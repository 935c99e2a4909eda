#include "recovery/source_reading.h"

#include <tuple>
#include <utility>

#include "recovery/text_transfer.h"

namespace sonda {
namespace {

// False with `why` set, or `stopped` when the audit was stopped.
bool Audit(const BaseFiles& files, const SourceReadingSettings& settings, BaseAudit& audit,
           std::string& why, bool& stopped) {
  AuditSettings audit_settings = settings.audit;
  audit_settings.keep_beyond = true;
  stopped = false;
  if (AuditBase(files, audit_settings, audit)) return true;
  stopped = audit.interrupted;
  why = audit.error_text;
  return false;
}

bool FailFile(ReadingFailure& failure, std::string text, int error) {
  failure.system_error = LastSystemError();
  failure.error = error;
  failure.text = std::move(text);
  return false;
}

bool AuditOwn(const BaseFiles& base, const SourceReadingSettings& settings, SourceReading& reading,
              ReadingFailure& failure) {
  reading.files = base;
  reading.audit = std::make_unique<BaseAudit>();
  std::string why;
  if (Audit(reading.files, settings, *reading.audit, why, failure.stopped)) return true;
  if (!failure.stopped) failure.text = base.shown + ": " + why;
  return false;
}

// Writes `path` with its CR LF pairs made LF into `out`.
bool Undo(const SourceReadingSettings& settings, const std::string& path, ReplacementFile& out,
          int64_t& pairs, ReadingFailure& failure) {
  int error = OpenReplacement(settings.undone_beside, out);
  if (error == 0) error = UndoCrLf(path, out, pairs);
  if (error == 0 && settings.sync_undone) error = SyncReplacement(out);
  if (error == 0) return true;
  return FailFile(failure, "cannot undo the text-mode transfer of " + path, error);
}

// The files of the damaged base searched for pairs, each only when a
// transfer may have been through it, and those that hold some undone.
bool UndoFiles(const SourceReadingSettings& settings, SourceReading& reading, bool& in_master,
               bool& in_xref, ReadingFailure& failure) {
  const BaseAudit& audit = *reading.audit;
  for (auto [path, holds, bytes] :
       {std::tuple{&reading.files.master, &in_master, audit.master_bytes},
        std::tuple{&reading.files.xref, &in_xref, audit.xref_bytes}}) {
    if (!TransferMayHaveReached(audit, bytes)) continue;
    if (const int error = HoldsCrLf(*path, *holds); error != 0) {
      return FailFile(failure, "cannot read " + *path, error);
    }
  }
  TransferUndo& undone = reading.undone;
  if (in_master &&
      !Undo(settings, reading.files.master, reading.undone_master, undone.master_pairs, failure)) {
    return false;
  }
  return !in_xref ||
         Undo(settings, reading.files.xref, reading.undone_xref, undone.xref_pairs, failure);
}

// Trials 1 to 3 (the master file undone, the cross-reference file, both),
// each taken only when more records check out under it than under the
// best so far.
bool TakeBestReading(const SourceReadingSettings& settings, SourceReading& reading, bool in_master,
                     bool in_xref, ReadingFailure& failure) {
  int64_t best = RecordsThatCheckOut(*reading.audit);
  BaseFiles chosen = reading.files;
  for (int trial = 1; trial <= 3; ++trial) {
    const bool master = (trial & 1) != 0, xref = (trial & 2) != 0;
    if ((master && !in_master) || (xref && !in_xref)) continue;
    BaseFiles files = reading.files;
    if (master) files.master = ReplacementReadPath(reading.undone_master);
    if (xref) files.xref = ReplacementReadPath(reading.undone_xref);
    auto audit = std::make_unique<BaseAudit>();
    std::string why;
    const bool read = Audit(files, settings, *audit, why, failure.stopped);
    if (failure.stopped) {
      ReleaseAudit(*audit);
      return false;
    }
    const int64_t good = read ? RecordsThatCheckOut(*audit) : -1;
    if (good > best) {
      best = good;
      chosen = files;
      reading.undone.master = master;
      reading.undone.xref = xref;
      std::swap(audit, reading.audit);
    }
    ReleaseAudit(*audit);
  }
  reading.files = chosen;
  return true;
}

}  // namespace

SourceReading::~SourceReading() {
  if (audit != nullptr) ReleaseAudit(*audit);
  AbandonReplacement(undone_master);
  AbandonReplacement(undone_xref);
}

bool ReadSource(const BaseFiles& base, const SourceReadingSettings& settings,
                SourceReading& reading, ReadingFailure& failure) {
  failure = ReadingFailure{};
  if (!AuditOwn(base, settings, reading, failure)) return false;
  if (reading.audit->verdict != Verdict::Damaged) return true;
  bool in_master = false, in_xref = false;
  return UndoFiles(settings, reading, in_master, in_xref, failure) &&
         TakeBestReading(settings, reading, in_master, in_xref, failure);
}

}  // namespace sonda
