#include "scan/scan_program.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audit.h"
#include "files/files.h"
#include "outputs/baseline.h"
#include "outputs/html_page.h"
#include "outputs/json_line.h"
#include "outputs/scan_output.h"
#include "platform/local_time.h"
#include "discovery/base_discovery.h"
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
  const BaselineSection* baseline = nullptr;
  HeldOutput output;
  // Written by the base's job, read once the job is done.
  int status = 0;
  std::string message;    // for standard error
  PagePart page_part;     // its part of the page, with --html
};

struct Run {
  const ProgramIo* io = nullptr;
  OutputOptions options;
  std::vector<FoundBase> bases;
  std::unique_ptr<Slot[]> slots;  // one per base
  int64_t total_bytes = 0;
  ProgressBar bar;
  StreamWriter err;  // standard error, for the bar and the messages
  StandardOutput out;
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

// The section of the page for a base that cannot be read.
void NoteUnreadable(Run& run, size_t index, const std::string& why) {
  if (run.make_page) {
    AppendUnreadableSection(run.bases[index].files.shown, why, int(index + 1),
                            run.slots[index].page_part);
  }
}

// Scans one base and makes its output; returns its status.
int ScanSlot(Run& run, size_t index, AuditBuffers& buffers, std::string& message) {
  const FoundBase& found = run.bases[index];
  Slot& slot = run.slots[index];
  if (!found.problem.empty()) {
    message = found.problem;
    NoteUnreadable(run, index, message);
    return 3;
  }
  if (run.stop->load()) return kInterrupted;
  BaseAudit result;
  AuditSettings settings;
  std::optional<SectionRecords> baseline;
  if (slot.baseline != nullptr) settings.baseline = &baseline.emplace(*slot.baseline);
  settings.stop = run.stop;
  settings.progress = &run.progress;
  settings.buffers = &buffers;
  if (!AuditBase(found.files, settings, result)) {
    ReleaseAudit(result);
    if (result.interrupted) return kInterrupted;
    message = found.files.shown + ": " + result.error_text;
    NoteUnreadable(run, index, result.error_text);
    return 3;
  }
  LineSink sink;
  sink.target = OutputTarget{WriteHeld, &slot.output};
  WriteBaseOutput(result, run.options, sink, run.stop);
  FlushSink(sink);
  if (run.make_page && !run.stop->load()) {
    AppendBaseSection(result, int(index + 1), run.page.clean_as_row, slot.page_part);
  }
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
  progress.total_bases = run.bases.size();
  return progress;
}

// Writes the slots out in order; returns the worst status, or
// kExitInterrupted.
int WriteInOrder(Run& run) {
  run.bar.started = std::chrono::steady_clock::now();
  int worst = 0;
  for (size_t i = 0; i < run.bases.size(); ++i) {
    Slot& slot = run.slots[i];
    const int read_back = StartTurn(slot.output);
    while (!WaitForHeadJob(run.jobs, kTick)) ShowProgress(run.bar, ProgressOf(run, i));
    if (slot.status == kInterrupted || Interrupted(run)) return kExitInterrupted;
    if (OutputError(run.out) != 0) {  // nothing more can be written out
      StopScans(run);
      return 3;
    }
    if (read_back != 0) {  // its output would go out in part: stop here
      WriteMessage(run.bar, "sonda-scan: " + run.bases[i].files.shown +
                                ": cannot read back the output kept in a scratch file: " +
                                DosErrorText(read_back) + "\n");
      StopScans(run);
      return 3;
    }
    if (!slot.message.empty()) WriteMessage(run.bar, "sonda-scan: " + slot.message + "\n");
    if (run.page.open) WritePageSection(run.page, slot.page_part);
    if (slot.status > worst) worst = slot.status;
    ReleaseHeadJob(run.jobs);
  }
  return worst;
}

int UsageError(const ProgramIo& io, const std::string& problem) {
  const std::string text =
      "sonda-scan: " + problem + "\nTry 'sonda-scan --help' for more information.\n";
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

// The bases the operands name, each with its slot.
void FindRunBases(const ScanCommand& command, Run& run) {
  for (const std::string& operand : command.operands) FindBases(operand, run.bases);
  run.slots = std::make_unique<Slot[]>(run.bases.size());
  for (size_t i = 0; i < run.bases.size(); ++i) {
    const FoundBase& found = run.bases[i];
    run.slots[i].output.out = &run.out;
    if (found.problem.empty()) {  // for the progress bar
      run.total_bytes += FileBytes(found.files.master) + FileBytes(found.files.xref);
    }
  }
}

// The baseline section of every base; "" or why one has none.
std::string MatchBaseline(const Baseline& baseline, Run& run) {
  size_t scannable = 0;
  for (const FoundBase& found : run.bases) scannable += found.problem.empty() ? 1 : 0;
  for (size_t i = 0; i < run.bases.size(); ++i) {
    const FoundBase& found = run.bases[i];
    if (!found.problem.empty()) continue;
    std::string name;
    AppendJsonString(name, found.files.shown);
    run.slots[i].baseline = FindSection(baseline, name, scannable == 1);
    if (run.slots[i].baseline == nullptr) {
      return baseline.file + " holds no records of the base " + found.files.shown;
    }
  }
  return "";
}

PageHeading HeadingOf(const Run& run) {
  PageHeading heading;
  heading.version = SONDA_VERSION;
  heading.when = LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M %Z");
  if (heading.when.empty()) heading.when = "a day unknown";
  heading.bases = run.bases.size();
  return heading;
}

// Threads for the scans: -j or the processors, no more than the bases.
size_t ThreadsFor(const ScanCommand& command, const Run& run) {
  const int asked = command.jobs > 0 ? command.jobs : run.io->processors;
  const size_t threads = size_t(std::clamp(asked, 1, kMaxThreads));
  return std::min(threads, run.bases.size());
}

// Scans every base on `threads` and writes their output; returns the exit
// status before the page is finished.
int ScanAll(Run& run, size_t threads) {
  run.buffers = std::make_unique<AuditBuffers[]>(threads);
  // Bases scanned ahead of the one written out keep their output, and a
  // scratch file each: so many and no more.
  const size_t window = threads * 2 + 8;
  StartJobs(run.jobs, int(threads), run.bases.size(), window, Job{RunSlotJob, &run}, run.stop);
  int status = WriteInOrder(run);
  if (status != kExitInterrupted) StopScans(run);
  StopJobs(run.jobs);
  JoinJobs(run.jobs);
  for (size_t i = 0; i < run.bases.size(); ++i) DiscardHeld(run.slots[i].output);
  ClearProgressBar(run.bar);
  if (const int error = OutputError(run.out); error != 0 && status != kExitInterrupted) {
    if (error == kWriteReaderGone) return kExitReaderGone;
    WriteMessage(run.bar,
                 "sonda-scan: cannot write the output: " + OutputFailureWords(run.out) + "\n");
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
  const std::string problem = FinishPage(run.page, run.bases.size(), status);
  if (problem.empty()) return status;
  WriteMessage(run.bar, "sonda-scan: " + problem + "\n");
  return status < 3 ? 3 : status;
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
  Run run;
  run.io = &io;
  if (io.interrupt != nullptr) run.stop = io.interrupt;
  run.bar.fd = io.err_fd;
  run.bar.wanted = io.progress_bar;
  run.bar.delay = std::chrono::milliseconds(io.bar_delay_ms);
  if (io.out_is_terminal) run.out.bar = &run.bar;
  run.options.json = command.json;
  run.options.records = command.records;
  FindRunBases(command, run);
  if (int status = RefuseStreamsIntoBases(io.out_fd, io.err_fd, run.bases); status != 0) {
    return status;
  }
  Baseline baseline;
  if (!command.baseline.empty()) {
    if (std::string problem = LoadBaseline(command.baseline, baseline); !problem.empty()) {
      return UsageError(io, problem);
    }
    if (std::string problem = MatchBaseline(baseline, run); !problem.empty()) {
      return UsageError(io, problem);
    }
  }
  if (!command.html.empty()) {
    if (std::string problem =
            PageNameProblem(command.html, run.bases, command.baseline, io.out_fd, io.err_fd);
        !problem.empty()) {
      return UsageError(io, problem);
    }
    if (int error = StartPage(run.page, command.html, HeadingOf(run)); error != 0) {
      const std::string text =
          "sonda-scan: cannot write the page " + command.html + ": " + DosErrorText(error) + "\n";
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
