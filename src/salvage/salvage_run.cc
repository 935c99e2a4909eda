#include "salvage/salvage_run.h"

#include "discovery/base_discovery.h"
#include "files/files.h"
#include "platform/interrupt.h"
#include "platform/stop_signals.h"
#include "recovery/source_reading.h"
#include "writer/base_files.h"

namespace sonda {
namespace {

// Bits of SalvageReport::outcome_of below kOldCopyRemains.
constexpr uint8_t kInactiveRecord = 0x40;  // written as an inactive record

bool Fail(SalvageReport& report, int status, std::string message) {
  report.status = status;
  report.message = std::move(message);
  return false;
}

bool Stopped(const SalvageOptions& options) {
  return options.stop != nullptr && options.stop->load(std::memory_order_relaxed);
}

bool FailStopped(SalvageReport& report) {
  const int signal_number = PendingStop();
  return Fail(report, signal_number != 0 ? 128 + signal_number : kSalvageInterrupted, "");
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The system's separators: on Windows a backslash too, and a drive's ':'.
std::string LastComponent(const std::string& path) { return path.substr(LastComponentStart(path)); }

// The folder part of a path, for messages: "." for a bare name; a root's
// separator ("/", "C:\") kept.
std::string DirectoryOf(const std::string& path) {
  std::string dir = path.substr(0, LastComponentStart(path));
  if (dir.empty()) return ".";
  if (dir.size() > 1 && dir.back() != ':' && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir;
}

// The extension of a file's name as it is spelt, after its last dot.
std::string ExtensionOf(const std::string& path) {
  const std::string name = LastComponent(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

bool EndsInBaseExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = Lower(c);
  return tail == ".mst" || tail == ".xrf";
}

bool FindSource(const SalvageOptions& options, SalvageReport& report) {
  if (KindOfPath(options.base) == PathKind::Directory) {
    return Fail(report, kSalvageUsage,
                options.base + " is a directory: name one base (a path without extension)");
  }
  std::vector<FoundBase> bases;
  FindBases(options.base, bases);
  if (bases.size() != 1) {
    return Fail(report, kSalvageUsage, options.base + " names no single base");
  }
  if (!bases[0].problem.empty()) return Fail(report, kSalvageFailed, bases[0].problem);
  report.source = bases[0].files;
  return true;
}

// The copy's files: NEWBASE with the extensions of the source's files, in
// their letter case.
bool NameCopy(const SalvageOptions& options, SalvageReport& report) {
  const std::string& newbase = options.newbase;
  const std::string last = LastComponent(newbase);
  if (last.empty()) {
    return Fail(report, kSalvageUsage,
                "NEWBASE '" + newbase + "' names a directory: add the copy's name to it");
  }
  if (EndsInBaseExtension(last)) {
    return Fail(report, kSalvageUsage, "name NEWBASE without its extension, not '" + newbase + "'");
  }
  if (KindOfPath(newbase) == PathKind::Directory) {
    return Fail(report, kSalvageUsage,
                "NEWBASE '" + newbase + "' is a directory: add the copy's name to it");
  }
  report.copy_master = newbase + "." + ExtensionOf(report.source.master);
  report.copy_xref = newbase + "." + ExtensionOf(report.source.xref);
  return true;
}

// A copy's file that would be one of the source's, that exists (unless
// --force), or that exists in another letter case.
bool RefuseName(const SalvageOptions& options, const SalvageReport& report, const std::string& name,
                std::string& why) {
  for (const std::string* source : {&report.source.master, &report.source.xref}) {
    if (SameFileEntry(name, *source)) {
      why = name + " would be the source's file " + *source + ": name another NEWBASE";
      return true;
    }
  }
  const PathKind kind = KindOfPath(SlashedName(name));
  if (kind == PathKind::Directory || kind == PathKind::Other) {
    why = name + " exists and is not a plain file";
    return true;
  }
  if (kind == PathKind::File && !options.force) {
    why = name + " exists: --force replaces it once the copy is complete";
    return true;
  }
  const std::string resolved = ResolveName(name);
  if (kind == PathKind::Missing && resolved != SlashedName(name) &&
      KindOfPath(resolved) != PathKind::Missing) {
    why = resolved + " exists, in another letter case than " + name +
          ": remove it or name another NEWBASE";
    return true;
  }
  return false;
}

bool RefuseNames(const SalvageOptions& options, SalvageReport& report) {
  std::string why;
  for (const std::string* name : {&report.copy_master, &report.copy_xref}) {
    if (RefuseName(options, report, *name, why)) return Fail(report, kSalvageUsage, why);
  }
  return true;
}

WriterLayout CopyLayout(const SalvageOptions& options, const BaseLayout& source) {
  WriterLayout layout;
  layout.leader = options.set_leader ? options.leader : source.leader;
  layout.order = options.set_order ? options.order : source.order;
  layout.shift = options.shift >= 0 ? options.shift : source.shift;
  return layout;
}

// The copy's two files, without names until the commit.
struct CopyFiles {
  ReplacementSink master;
  ReplacementSink xref;
};

bool OpenCopy(const SalvageOptions& options, SalvageReport& report, CopyFiles& copy) {
  for (auto [sink, name] :
       {std::pair{&copy.master, &report.copy_master}, std::pair{&copy.xref, &report.copy_xref}}) {
    if (const int error = sink->Open(*name); error != 0) {
      return Fail(report, kSalvageUsage,
                  "cannot write the copy in " + DirectoryOf(*name) + ": " +
                      FailureWords(error, LastSystemError()));
    }
  }
  if (options.dry_run) {
    copy.master.Abandon();
    copy.xref.Abandon();
  }
  copy.master.write_behind = true;
  return true;
}

// The fixed buffers of the run's audits, taken once for all of them.
struct AuditRun {
  const SalvageOptions& options;
  AuditBuffers buffers;
};

// The copy's audit, in the run's buffers.
bool AuditCopy(const BaseFiles& files, AuditRun& run, BaseAudit& audit, std::string& why,
               bool& stopped) {
  AuditSettings settings;
  settings.stop = run.options.stop;
  settings.buffers = &run.buffers;
  stopped = false;
  if (AuditBase(files, settings, audit)) return true;
  stopped = audit.interrupted;
  why = audit.error_text;
  return false;
}

// The source read (recovery/source_reading.h), a file with the transfer
// undone made beside the copy and synced: the copy's directory is the one
// the user gave room for.
bool ReadTheSource(AuditRun& run, SalvageReport& report, SourceReading& source) {
  SourceReadingSettings settings;
  settings.audit.stop = run.options.stop;
  settings.audit.buffers = &run.buffers;
  settings.undone_beside = report.copy_master;
  settings.sync_undone = true;
  ReadingFailure failure;
  const bool read = ReadSource(report.source, settings, source, failure);
  report.undone = source.undone;
  if (read) return true;
  if (failure.stopped) return FailStopped(report);
  if (failure.error == 0) return Fail(report, kSalvageFailed, failure.text);
  return Fail(report, kSalvageFailed,
              failure.text + ": " + FailureWords(failure.error, failure.system_error));
}

// A record's data for the writer, from the choice the recovery made.
class ChoiceBytes final : public FieldBytes {
 public:
  ChoiceBytes(Recovery& r, const MfnChoice& c) : recovery_(r), choice_(c) {}
  bool Copy(size_t field, int64_t from, uint8_t* out, size_t count) override {
    return CopyFieldBytes(recovery_, choice_, field, from, out, count);
  }

 private:
  Recovery& recovery_;
  const MfnChoice& choice_;
};

WriterStatus StatusInCopy(const MfnChoice& choice) {
  switch (choice.outcome) {
    case Outcome::Kept:
    case Outcome::Recovered:
    case Outcome::Rebuilt:
    case Outcome::Partial:
      return choice.inactive ? WriterStatus::Inactive : WriterStatus::Active;
    case Outcome::Lost:
    case Outcome::Deleted:
      return WriterStatus::Deleted;
    case Outcome::Unused:
      return WriterStatus::Unused;
  }
  return WriterStatus::Unused;
}

void Tally(const Recovery& recovery, const MfnChoice& choice, SalvageReport& report) {
  ++report.outcomes[int(choice.outcome)];
  for (int bit = 0; choice.repairs != 0 && bit < kRepairs; ++bit) {
    if ((choice.repairs & RepairOfBit(bit)) != 0) ++report.repairs[bit];
  }
  uint8_t kept = uint8_t(choice.outcome);
  if (choice.outcome == Outcome::Deleted && choice.source_at >= 0) {
    kept |= kOldCopyRemains;
    ++report.old_copies;
  }
  if (StatusInCopy(choice) == WriterStatus::Inactive) kept |= kInactiveRecord;
  // Past the MFNs held every MFN is unused, without a repair, and is not
  // stored; one that is not after all is.
  const size_t i = size_t(choice.mfn - 1);
  const bool implied = kept == uint8_t(Outcome::Unused) && choice.repairs == 0;
  if (i >= report.outcome_of.size() && !implied) {
    report.outcome_of.resize(i + 1, uint8_t(Outcome::Unused));
    report.repairs_of.resize(i + 1, 0);
  }
  if (i < report.outcome_of.size()) {
    report.outcome_of[i] = kept;
    report.repairs_of[i] = choice.repairs;
  }
  const bool lost = choice.outcome == Outcome::Lost || choice.outcome == Outcome::Partial;
  if (lost && report.losses.size() < kLossDetails) {
    report.losses.push_back({choice.mfn, choice.outcome, ChoiceReason(recovery, choice)});
  }
}

// Every MFN chosen and written in order, then the control record.
bool WriteCopy(const SalvageOptions& options, SalvageReport& report, Recovery& recovery,
               BaseSink& master, BaseSink& xref, SalvageListener* listener) {
  BaseWriter w;
  // However the writing ends, the sinks are done with the writer's buffers
  // before they go.
  struct Settled {
    BaseSink& master;
    BaseSink& xref;
    ~Settled() {
      master.Settle();
      xref.Settle();
    }
  } settled{master, xref};
  if (!StartBase(w, report.copy_layout, LeaderCrossing::LastFourBytes, master, xref)) {
    return Fail(report, kSalvageFailed, "cannot write the copy: " + w.error);
  }
  report.outcome_of.assign(size_t(report.plan.highest_held), 0);
  report.repairs_of.assign(size_t(report.plan.highest_held), 0);
  MfnChoice choice;
  ChoiceBytes bytes(recovery, choice);
  std::vector<FieldSpan> spans;
  // A kept record of the copy's own leaders and byte order goes over as it
  // lies, not field by field.
  recovery.omit_kept_fields = report.copy_layout.leader == report.source_layout.leader &&
                              report.copy_layout.order == report.source_layout.order;
  while (ChooseNext(recovery, choice)) {
    if ((choice.mfn & 0x3FF) == 0 && Stopped(options)) return FailStopped(report);
    MasterPlace place;
    if (choice.fields_omitted) {
      if (!AddRecordAsItLies(w, KeptRecordBytes(recovery, choice), StatusInCopy(choice),
                             choice.xref_flags, &place)) {
        break;
      }
    } else {
      spans.clear();
      for (const FieldPlace& f : choice.fields) spans.push_back({f.tag, f.length});
      const SpanRecord record{StatusInCopy(choice), choice.xref_flags, spans.data(), spans.size()};
      if (!AddSpanRecord(w, record, bytes, &place)) break;
    }
    Tally(recovery, choice, report);
    if (listener != nullptr) listener->Chosen(recovery, choice, place);
  }
  if (recovery.error != 0) {
    return Fail(report, kSalvageFailed,
                report.source.shown + ": " + recovery.error_text + ": " +
                    FailureWords(recovery.error, LastSystemError()));
  }
  if (w.error.rfind("refused at MFN", 0) == 0) {
    return Fail(report, kSalvageUsage,
                "the copy's layout " + WriterLayoutLabel(report.copy_layout) +
                    " cannot hold the base: " + w.error);
  }
  if (!w.error.empty()) return Fail(report, kSalvageFailed, w.error);
  ControlRecord control = ControlAfter(w.mfns, w.fill, w.crossing, w.layout);
  control.control_word = int16_t(report.copy_layout.shift << 8 | report.plan.base_type);
  // When the highest MFN fills its cross-reference block, the ISIS C
  // library's writers add an empty block after it for the next MFN: so
  // does the copy.
  const int32_t highest = report.plan.highest;
  const int extra_block = highest > 0 && highest % kXrefEntriesPerBlock == 0 ? 1 : 0;
  if (!FinishBase(w, &control, extra_block)) return Fail(report, kSalvageFailed, w.error);
  return true;
}

// A finding of the copy's audit that is no fault of the copy: the entry
// -2048 of an inactive record the copy put at the start of block 2^s,
// which the reading of entries takes for a deleted MFN written without
// the shift.
bool IsInactiveRecordAtBlockOfShift(const SalvageReport& report, const Finding& f) {
  return f.code == FindingCode::PointerUnshiftedDeleted && f.mfn >= 1 &&
         (OutcomeByteOf(report, f.mfn) & kInactiveRecord) != 0;
}

// What is wrong with the copy's audit, "" when nothing is.
std::string CopyProblem(const SalvageReport& report, const BaseAudit& audit) {
  const int64_t records =
      report.outcomes[int(Outcome::Kept)] + report.outcomes[int(Outcome::Recovered)] +
      report.outcomes[int(Outcome::Rebuilt)] + report.outcomes[int(Outcome::Partial)];
  if (audit.mfns.count != report.plan.highest) {
    return "it holds " + std::to_string(audit.mfns.count) + " MFNs, not " +
           std::to_string(report.plan.highest);
  }
  if (records > 0 && audit.layout != BaseLayoutOf(report.copy_layout)) {
    return "it reads in another layout";
  }
  if (audit.counts.active + audit.counts.inactive != records ||
      audit.counts.deleted !=
          report.outcomes[int(Outcome::Lost)] + report.outcomes[int(Outcome::Deleted)] ||
      audit.counts.unused != report.outcomes[int(Outcome::Unused)]) {
    return "its counts of records differ from those written";
  }
  FindingReader reader;
  StartReading(audit.findings, reader);
  Finding f;
  while (NextFinding(reader, f)) {
    if (IsInactiveRecordAtBlockOfShift(report, f)) continue;
    return std::string(CodeName(f.code)) + (f.mfn > 0 ? " at MFN " + std::to_string(f.mfn) : "") +
           ": " + FindingMessage(f);
  }
  return "";
}

// The copy audited, and synced, before it is named: the system puts it on
// disk while the audit reads it.
bool CheckCopy(AuditRun& run, SalvageReport& report, CopyFiles& copy) {
  copy.master.StartSync();
  copy.xref.StartSync();
  const BaseFiles files{report.copy_master, copy.master.ReadPath(), copy.xref.ReadPath()};
  BaseAudit audit;
  std::string why;
  bool stopped = false;
  const bool read = AuditCopy(files, run, audit, why, stopped);
  const std::string problem = read ? CopyProblem(report, audit) : "it cannot be read: " + why;
  ReleaseAudit(audit);
  if (stopped) return FailStopped(report);
  if (!problem.empty()) {
    return Fail(report, kSalvageFailed,
                "the copy did not come out clean (" + problem +
                    ") and was not kept: a fault of sonda-salvage, the source is untouched");
  }
  for (ReplacementSink* sink : {&copy.master, &copy.xref}) {
    if (const int error = sink->Sync(); error != 0) {
      return Fail(report, kSalvageFailed,
                  std::string("cannot write the copy: ") + FailureWords(error, LastSystemError()));
    }
  }
  return true;
}

// The copy named: its master file, then its cross-reference file, no
// stop signal between the two. A stop that came before the hold leaves no
// name.
bool CommitCopy(const SalvageOptions& options, SalvageReport& report, CopyFiles& copy) {
  HoldStopSignals();
  if (Stopped(options)) {
    ReleaseStopSignals();
    return FailStopped(report);
  }
  int error = copy.master.Commit();
  const bool master_named = error == 0;
  if (error == 0) error = copy.xref.Commit();
  // The master file's name as committed: where its name's links ended.
  if (error != 0 && master_named) RemoveFile(copy.master.file.target);
  ReleaseStopSignals();
  if (error != 0) {
    return Fail(
        report, kSalvageFailed,
        std::string("cannot put the copy in place: ") + FailureWords(error, LastSystemError()));
  }
  report.written = true;
  return true;
}

}  // namespace

int StatusOfChoices(const SalvageReport& report) {
  if (report.outcomes[int(Outcome::Lost)] > 0 || report.outcomes[int(Outcome::Partial)] > 0) {
    return kSalvageLost;
  }
  bool repaired = report.plan.control_repairs != 0 || report.undone.master || report.undone.xref ||
                  report.outcomes[int(Outcome::Recovered)] > 0 ||
                  report.outcomes[int(Outcome::Rebuilt)] > 0;
  for (int64_t n : report.repairs) repaired = repaired || n > 0;
  return repaired ? kSalvageRepaired : kSalvageKept;
}

void RunSalvage(const SalvageOptions& options, SalvageListener* listener, SalvageReport& report) {
  report = SalvageReport{};
  if (!FindSource(options, report) || !NameCopy(options, report) || !RefuseNames(options, report)) {
    return;
  }
  CopyFiles copy;
  SourceReading source;
  AuditRun run{options, {}};
  if (!OpenCopy(options, report, copy) || !ReadTheSource(run, report, source)) return;
  const BaseAudit& audit = *source.audit;
  report.source_layout = audit.layout;
  report.layout_unknown = audit.layout_unknown;
  report.source_master_bytes = audit.master_bytes;
  report.source_xref_bytes = audit.xref_bytes;
  report.copy_layout = CopyLayout(options, audit.layout);
  Recovery recovery;
  if (const int error = StartRecovery(audit, source.files.master, recovery); error != 0) {
    Fail(report, kSalvageFailed,
         report.source.shown + ": " + recovery.error_text + ": " + FailureWords(error, 0));
    return;
  }
  report.plan = recovery.plan;
  report.planned = true;
  if (listener != nullptr) listener->Planned(report);
  DiscardSink discard_master, discard_xref;
  BaseSink& master = options.dry_run ? static_cast<BaseSink&>(discard_master) : copy.master;
  BaseSink& xref = options.dry_run ? static_cast<BaseSink&>(discard_xref) : copy.xref;
  if (!WriteCopy(options, report, recovery, master, xref, listener)) {
    // A write that failed is said with the file's name and the system's
    // words, rather than the writer's.
    for (auto [sink, name] :
         {std::pair{&copy.master, &report.copy_master}, std::pair{&copy.xref, &report.copy_xref}}) {
      if (report.status == kSalvageFailed && sink->error != 0) {
        report.message = "cannot write " + *name + ": " + FailureWords(sink->error, 0);
        break;
      }
    }
    return;
  }
  report.strays = StraysLeft(recovery);
  // The copy's audit takes a table of its own: the source's goes first.
  ReleaseAudit(*source.audit);
  if (!options.dry_run && (!CheckCopy(run, report, copy) || !CommitCopy(options, report, copy)))
    return;
  report.status = StatusOfChoices(report);
}

}  // namespace sonda
