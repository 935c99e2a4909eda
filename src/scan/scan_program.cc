#include "scan/scan_program.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/base_discovery.h"
#include "engine/audit.h"
#include "files/files.h"
#include "outputs/baseline.h"
#include "outputs/code_explanation.h"
#include "outputs/html_page.h"
#include "outputs/json_line.h"
#include "outputs/scan_output.h"
#include "outputs/shown_text.h"
#include "platform/local_time.h"
#include "scan/job_window.h"
#include "scan/ordered_output.h"
#include "scan/page_file.h"
#include "scan/progress_bar.h"
#include "scan/scan_command_line.h"
#include "scan/stream_guard.h"

#ifndef SONDA_VERSION
#define SONDA_VERSION "unknown"
#endif

namespace sonda {
namespace {

constexpr int kMaxThreads = 256;
// How often the bar is drawn again while the base in turn is still scanned.
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr int kInterrupted = -1;  // a slot's status when the scan was stopped

// One base of the run: what its job makes, kept until its turn.
struct Slot {
  const BaselineSection* baseline = nullptr;  // its part of the baseline
  HeldOutput output;
  // Written by the base's job, read once the job is done.
  int status = 0;
  BaseVerdict verdict = BaseVerdict::Clean;
  int64_t by_severity[3] = {};
  std::string message;  // for standard error
  PagePart page_part;   // its part of the page, with --html
};

struct Run {
  const ProgramIo* io = nullptr;
  OutputOptions options;
  // What the run reports, in order: the bases found, then the bases of
  // the baseline that were not.
  std::vector<FoundBase> bases;
  std::vector<VanishedBase> vanished;
  bool with_baseline = false;
  bool totals_in_text = false;    // a directory or several bases
  std::unique_ptr<Slot[]> slots;  // one per base reported
  int64_t total_bytes = 0;
  ProgressBar bar;
  StreamWriter err;  // standard error, for the bar and the messages
  StandardOutput out;
  RunTotals totals;
  std::unique_ptr<AuditBuffers[]> buffers;  // one per worker
  // The scans stop once *stop is true: after Ctrl-C, or when the program
  // stops them itself (`ending` set first).
  std::atomic<bool> own_stop{false};
  std::atomic<bool>* stop = &own_stop;
  std::atomic<bool> ending{false};
  std::atomic<int64_t> progress{0};
  bool make_page = false;  // the scans make their sections of the page
  PageFile page;           // the writing thread's own
  JobWindow jobs;          // last: its workers use what is above
};

size_t Reported(const Run& run) { return run.bases.size() + run.vanished.size(); }

std::string ShownOf(const Run& run, size_t index) {
  return index < run.bases.size() ? run.bases[index].files.shown
                                  : run.vanished[index - run.bases.size()].base;
}

// A base's lines go to its held output, whole lines at a time.
struct SlotSink {
  LineSink sink;
  explicit SlotSink(Slot& slot) { sink.target = OutputTarget{WriteHeld, &slot.output}; }
  ~SlotSink() { FlushSink(sink); }
};

// A base that cannot be read: its section and its status.
int Unreadable(Run& run, size_t index, const std::string& why) {
  Slot& slot = run.slots[index];
  const std::string& shown = run.bases[index].files.shown;
  slot.verdict = BaseVerdict::Unreadable;
  {
    SlotSink out(slot);
    WriteUnreadableOutput(shown, run.bases[index].relative, why, run.options, out.sink);
  }
  if (run.make_page) AppendUnreadableSection(shown, why, int(index + 1), slot.page_part);
  return 3;
}

// What the page says of a base of the baseline that is gone.
std::string VanishedWords(const VanishedBase& gone) {
  std::string what = FindingMessage(VanishedFinding()) + " (" +
                     CodeName(FindingCode::BaseVanished) + ", a warning). ";
  if (!gone.counted) return what + "The baseline could not read it either.";
  const MfnCounts& n = gone.counts;
  return what + "The baseline counts " + Grouped(n.active) + " active, " + Grouped(n.inactive) +
         " inactive, " + Grouped(n.deleted) + " deleted and " + Grouped(n.unused) +
         " unused MFNs in it.";
}

int Vanished(Run& run, size_t index) {
  Slot& slot = run.slots[index];
  const VanishedBase& gone = run.vanished[index - run.bases.size()];
  slot.verdict = BaseVerdict::Vanished;
  slot.by_severity[int(SeverityOf(FindingCode::BaseVanished))] = 1;
  {
    SlotSink out(slot);
    WriteVanishedOutput(gone, run.options, out.sink);
  }
  if (run.make_page)
    AppendVanishedSection(gone.base, VanishedWords(gone), int(index + 1), slot.page_part);
  return ExitStatusOfVerdict(BaseVerdict::Vanished);
}

// A finding about the base as a whole, made by the run: the verdict takes
// it in as the audit's own would be.
void AddRunFinding(BaseAudit& audit, const Finding& finding) {
  AddFinding(audit.findings, finding);
  const int64_t* n = audit.findings.by_severity;
  audit.verdict = n[int(Severity::Damage)] > 0    ? Verdict::Damaged
                  : n[int(Severity::Warning)] > 0 ? Verdict::Warnings
                                                  : Verdict::Clean;
}

// What the base is against its baseline as a whole: new to it (or not read
// by it), or read in another layout since.
void CompareAsAWhole(const BaselineSection* section, BaseAudit& audit) {
  if (section == nullptr || !section->counted) {
    AddRunFinding(audit, MakeFinding(FindingCode::BaseNew, 0, kNoPlace, {}));
    return;
  }
  if (!section->has_layout || section->layout == audit.layout) return;
  const BaseLayout& was = section->layout;
  const MessageForm form =
      was.order == ByteOrder::Big ? MessageForm::WasBig : MessageForm::WasLittle;
  AddRunFinding(audit, MakeFinding(FindingCode::LayoutChanged, form, 0, kNoPlace,
                                   {{FindingValue::LeaderBefore, ShapeOf(was.leader).leader_bytes},
                                    {FindingValue::ShiftBefore, was.shift}}));
}

// Scans one base and makes its output; returns its status.
int ScanSlot(Run& run, size_t index, AuditBuffers& buffers, std::string& message) {
  if (index >= run.bases.size()) return Vanished(run, index);
  const FoundBase& found = run.bases[index];
  Slot& slot = run.slots[index];
  if (!found.problem.empty()) {
    message = found.problem;
    return Unreadable(run, index, found.problem);
  }
  if (run.stop->load()) return kInterrupted;
  BaseAudit result;
  AuditSettings settings;
  std::optional<SectionRecords> baseline;
  if (slot.baseline != nullptr && slot.baseline->counted) {
    settings.baseline = &baseline.emplace(*slot.baseline);
  }
  settings.stop = run.stop;
  settings.progress = &run.progress;
  settings.buffers = &buffers;
  if (!AuditBase(found.files, settings, result)) {
    ReleaseAudit(result);
    if (result.interrupted) return kInterrupted;
    message = found.files.shown + ": " + result.error_text;
    return Unreadable(run, index, result.error_text);
  }
  if (run.with_baseline) CompareAsAWhole(slot.baseline, result);
  {
    SlotSink out(slot);
    WriteBaseOutput(result, found.relative, run.options, out.sink, run.stop);
  }
  if (run.make_page && !run.stop->load()) {
    AppendBaseSection(result, int(index + 1), run.page.clean_as_row, slot.page_part);
  }
  slot.verdict = VerdictOfAudit(result);
  for (int s = 0; s < 3; ++s) slot.by_severity[s] = result.findings.by_severity[s];
  int status = ExitStatusOf(result);
  ReleaseAudit(result);
  if (run.stop->load()) return kInterrupted;
  if (const int error = HoldingError(slot.output); error != 0) {
    message =
        found.files.shown + ": cannot keep the output in a scratch file: " + DosErrorText(error);
    status = 3;
  }
  return status;
}

void RunSlotJob(void* context, int worker, size_t index) {
  Run& run = *static_cast<Run*>(context);
  std::string message;
  const int status = ScanSlot(run, index, run.buffers[size_t(worker)], message);
  run.slots[index].status = status;
  run.slots[index].message = std::move(message);
}

bool Interrupted(const Run& run) { return run.stop->load() && !run.ending.load(); }

// Stops the scans still running, for a reason of the program's own.
void StopScans(Run& run) {
  run.ending.store(true);
  run.stop->store(true);
  StopJobs(run.jobs);
}

Progress ProgressOf(const Run& run, size_t done_bases) {
  Progress progress;
  progress.done_bytes = run.progress.load();
  progress.total_bytes = run.total_bytes;
  progress.done_bases = done_bases;
  progress.total_bases = Reported(run);
  return progress;
}

// A message on standard error, with what a name could do to a terminal
// escaped.
void Tell(Run& run, const std::string& text) {
  WriteMessage(run.bar, "sonda-scan: " + TerminalText(text) + "\n");
}

// Lines of the run as a whole, straight onto standard output.
void WriteRunLines(Run& run, const std::string& lines) {
  WriteOutput(run.out, lines.data(), lines.size());
}

// Writes the slots out in order; returns the worst status, or
// kExitInterrupted.
int WriteInOrder(Run& run) {
  run.bar.started = std::chrono::steady_clock::now();
  int worst = 0;
  for (size_t i = 0; i < Reported(run); ++i) {
    Slot& slot = run.slots[i];
    const int read_back = StartTurn(slot.output);
    while (!WaitForHeadJob(run.jobs, kTick)) ShowProgress(run.bar, ProgressOf(run, i));
    if (slot.status == kInterrupted || Interrupted(run)) return kExitInterrupted;
    if (OutputError(run.out) != 0) {  // nothing more can be written out
      StopScans(run);
      return 3;
    }
    if (read_back != 0) {  // its output would go out in part: stop here
      Tell(run, ShownOf(run, i) + ": cannot read back the output kept in a scratch file: " +
                    DosErrorText(read_back));
      StopScans(run);
      return 3;
    }
    if (!slot.message.empty()) Tell(run, slot.message);
    if (run.page.open) WritePageSection(run.page, slot.page_part);
    CountBase(run.totals, slot.verdict, slot.by_severity);
    if (slot.status > worst) worst = slot.status;
    ReleaseHeadJob(run.jobs);
  }
  return worst;
}

// A command line that cannot be read: the one kind of error --help helps.
int UsageError(const ProgramIo& io, const std::string& problem) {
  const std::string text =
      "sonda-scan: " + TerminalText(problem) + "\nTry 'sonda-scan --help' for more information.\n";
  WriteToDescriptor(io.err_fd, text.data(), text.size());
  return kExitUsage;
}

// A command line that reads but names what cannot be used (a baseline, a
// page's name): status 4 without the hint.
int Refused(const ProgramIo& io, const std::string& problem) {
  const std::string text = "sonda-scan: " + TerminalText(problem) + "\n";
  WriteToDescriptor(io.err_fd, text.data(), text.size());
  return kExitUsage;
}

int64_t FileBytes(const std::string& path) {
  PlainFile file;
  if (OpenPlainFile(path, file) != 0) return 0;
  const int64_t size = file.size;
  ClosePlainFile(file);
  return size;
}

// The bases the operands name.
void FindRunBases(const ScanCommand& command, Run& run) {
  for (const std::string& operand : command.operands) {
    if (KindOfPath(operand) == PathKind::Directory) run.totals_in_text = true;
    FindBases(operand, run.bases);
  }
}

// Each base's slot, once every base to report is known.
void MakeSlots(Run& run) {
  run.slots = std::make_unique<Slot[]>(Reported(run));
  for (size_t i = 0; i < Reported(run); ++i) run.slots[i].output.out = &run.out;
  for (const FoundBase& found : run.bases) {
    if (found.problem.empty()) {  // for the progress bar
      run.total_bytes += FileBytes(found.files.master) + FileBytes(found.files.xref);
    }
  }
  if (Reported(run) > 1) run.totals_in_text = true;
}

// The baseline's part of each base, and the bases of the baseline the run
// did not find; "" or why the baseline cannot serve.
std::string MatchWithBaseline(const Baseline& baseline, bool renamed, Run& run,
                              std::vector<const BaselineSection*>& sections) {
  std::vector<ScannedName> names;
  for (const FoundBase& found : run.bases) names.push_back({found.files.shown, found.relative});
  const BaselineMatch match = MatchBaseline(baseline, names, renamed);
  if (!match.problem.empty()) return match.problem;
  sections.assign(run.bases.size(), nullptr);
  for (size_t i = 0; i < run.bases.size(); ++i) {
    if (match.section_of[i] >= 0) sections[i] = &baseline.sections[size_t(match.section_of[i])];
  }
  for (int s : match.vanished) {
    const BaselineSection& section = baseline.sections[size_t(s)];
    VanishedBase gone;
    gone.base = section.name;
    gone.name = NameOfSection(section);
    gone.counted = section.counted;
    gone.counts = section.counts;
    run.vanished.push_back(std::move(gone));
  }
  return "";
}

PageHeading HeadingOf(const Run& run) {
  PageHeading heading;
  heading.version = SONDA_VERSION;
  heading.when = LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M %Z");
  if (heading.when.empty()) heading.when = "a day unknown";
  heading.bases = Reported(run);
  return heading;
}

// Threads for the scans: -j or the processors, no more than the bases.
size_t ThreadsFor(const ScanCommand& command, const Run& run) {
  const int asked = command.jobs > 0 ? command.jobs : run.io->processors;
  const size_t threads = size_t(std::clamp(asked, 1, kMaxThreads));
  return std::min(threads, Reported(run));
}

// The totals of the run, once every base is out: in JSON always, in the
// text after a directory or several bases.
void WriteRunTotals(Run& run) {
  if (!run.options.json && !run.totals_in_text) return;
  LineSink sink;
  sink.target = OutputTarget{[](void* out, const char* data, size_t size) {
                               return WriteOutput(*static_cast<StandardOutput*>(out), data, size);
                             },
                             &run.out};
  WriteTotals(run.totals, run.options, sink);
  FlushSink(sink);
}

// Scans every base on `threads` and writes their output; returns the exit
// status before the page is finished.
int ScanAll(Run& run, size_t threads) {
  run.buffers = std::make_unique<AuditBuffers[]>(threads);
  if (run.options.json) WriteRunLines(run, JsonScanLine(SONDA_VERSION, Reported(run)) + "\n");
  // Bases scanned ahead of the one written out keep their output, and a
  // scratch file each: so many and no more.
  const size_t window = threads * 2 + 8;
  StartJobs(run.jobs, int(threads), Reported(run), window, Job{RunSlotJob, &run}, run.stop);
  int status = WriteInOrder(run);
  // Before the scans are stopped: once the stop is set, standard output
  // begins no new line.
  if (status != kExitInterrupted && OutputError(run.out) == 0) WriteRunTotals(run);
  if (status != kExitInterrupted) StopScans(run);
  StopJobs(run.jobs);
  JoinJobs(run.jobs);
  for (size_t i = 0; i < Reported(run); ++i) DiscardHeld(run.slots[i].output);
  ClearProgressBar(run.bar);
  if (const int error = OutputError(run.out); error != 0 && status != kExitInterrupted) {
    if (error == kWriteReaderGone) return kExitReaderGone;
    Tell(run, "cannot write the output: " + OutputFailureWords(run.out));
    if (status < 3) status = 3;
  }
  return status;
}

// Puts the page in place when the run went to its end and every write
// went through; else the file of that name stays as it was. Returns the
// exit status.
int EndPage(Run& run, int status) {
  if (!run.page.open) return status;
  if (status == kExitInterrupted) {
    AbandonPage(run.page);
    return status;
  }
  const std::string problem = FinishPage(run.page, Reported(run), status);
  if (problem.empty()) return status;
  Tell(run, problem);
  return status < 3 ? 3 : status;
}

// --explain: the codes named, or every code.
int Explain(const ScanCommand& command, const ProgramIo& io) {
  std::vector<FindingCode> codes;
  for (const std::string& name : command.operands) {
    FindingCode code;
    if (!CodeOfName(name, code)) return UsageError(io, "no finding code '" + name + "'");
    codes.push_back(code);
  }
  if (command.operands.empty()) {
    for (int c = 0; c < kFindingCodes; ++c) codes.push_back(FindingCode(c));
  }
  std::string text;
  for (FindingCode code : codes) {
    for (const std::string& line : ExplainCode(code)) text += line + "\n";
  }
  return WriteToDescriptor(io.out_fd, text.data(), text.size()) == 0 ? 0 : 3;
}

// Standard output and error as the scans write them (OpenStreamWriter).
void OpenRunStreams(Run& run, const ProgramIo& io) {
  OpenStreamWriter(io.err_fd, run.err);
  run.bar.fd = run.err.fd;
  OpenStandardOutput(run.out, io.out_fd, run.stop);
}

void CloseRunStreams(Run& run) {
  CloseStandardOutput(run.out);
  CloseStreamWriter(run.err);
  run.bar.fd = run.io->err_fd;
}

}  // namespace

int RunScanProgram(int argc, const char* const* argv, const ProgramIo& io) {
  ScanCommand command;
  const std::string problem = ParseScanCommand(argc, argv, command);
  if (!problem.empty() || command.help || command.version) {
    if (int status = RefuseStreamsIntoArguments(io.out_fd, io.err_fd, argc, argv); status != 0) {
      return status;
    }
  }
  if (!problem.empty()) return UsageError(io, problem);
  if (command.help) {
    WriteToDescriptor(io.out_fd, kScanUsage, std::strlen(kScanUsage));
    return 0;
  }
  if (command.version) {
    const std::string text = std::string("sonda-scan ") + SONDA_VERSION + "\n";
    WriteToDescriptor(io.out_fd, text.data(), text.size());
    return 0;
  }
  if (command.explain) return Explain(command, io);
  Run run;
  run.io = &io;
  if (io.interrupt != nullptr) run.stop = io.interrupt;
  run.bar.fd = io.err_fd;
  run.bar.wanted = io.progress_bar;
  run.bar.delay = std::chrono::milliseconds(io.bar_delay_ms);
  if (io.out_is_terminal) run.out.bar = &run.bar;
  run.options.json = command.json;
  run.options.records = command.records;
  run.options.quiet = command.quiet;
  FindRunBases(command, run);
  if (int status = RefuseStreamsIntoBases(io.out_fd, io.err_fd, run.bases); status != 0) {
    return status;
  }
  Baseline baseline;
  std::vector<const BaselineSection*> sections;
  if (!command.baseline.empty()) {
    if (std::string problem = LoadBaseline(command.baseline, baseline); !problem.empty()) {
      return Refused(io, problem);
    }
    if (std::string problem = MatchWithBaseline(baseline, command.baseline_renamed, run, sections);
        !problem.empty()) {
      return Refused(io, problem);
    }
    run.with_baseline = true;
  }
  MakeSlots(run);
  for (size_t i = 0; i < sections.size(); ++i) run.slots[i].baseline = sections[i];
  if (!command.html.empty()) {
    if (std::string problem =
            PageNameProblem(command.html, run.bases, command.baseline, io.out_fd, io.err_fd);
        !problem.empty()) {
      return Refused(io, problem);
    }
    if (int error = StartPage(run.page, command.html, HeadingOf(run)); error != 0) {
      const std::string text = "sonda-scan: cannot write the page " + TerminalText(command.html) +
                               ": " + FailureWords(error, LastSystemError()) + "\n";
      WriteToDescriptor(io.err_fd, text.data(), text.size());
      return 3;
    }
    run.make_page = true;
  }
  OpenRunStreams(run, io);
  const int status = EndPage(run, ScanAll(run, ThreadsFor(command, run)));
  CloseRunStreams(run);
  return status;
}

}  // namespace sonda
