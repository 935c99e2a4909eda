#include "scan/scan_program.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audit.h"
#include "files/files.h"
#include "outputs/baseline.h"
#include "outputs/html_page.h"
#include "outputs/json_line.h"
#include "outputs/scan_output.h"
#include "platform/local_time.h"
#include "scan/base_discovery.h"
#include "scan/scan_command_line.h"

#ifndef SONDA_VERSION
#define SONDA_VERSION "unknown"
#endif

namespace sonda {
namespace {

// Output of a base waiting for its turn: this much in memory, the rest in a
// scratch file.
constexpr size_t kHeldBytes = 64 * 1024;
constexpr int kMaxThreads = 256;
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;
constexpr int kInterrupted = -1;  // a slot's status when the scan was stopped

// Standard output and standard error, and the progress bar on the latter.
// A write to standard output may wait long (a pipe read slowly), so it
// holds a lock of its own, and takes the bar's only when standard output
// is a terminal and the bar must be put out of the way first.
struct Console {
  const ProgramIo* io = nullptr;
  std::mutex out_mutex;  // taken before bar_mutex when both are
  std::mutex bar_mutex;
  bool bar_shown = false;  // under bar_mutex
  int out_error = 0;       // the first failed write to standard output, under out_mutex
};

void EraseBarLocked(Console& console) {
  if (!console.bar_shown) return;
  WriteToDescriptor(console.io->err_fd, "\r\033[K", 4);
  console.bar_shown = false;
}

int WriteOut(Console& console, const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(console.out_mutex);
  if (console.out_error != 0) return console.out_error;
  if (console.io->out_is_terminal) {
    std::lock_guard<std::mutex> bar(console.bar_mutex);
    EraseBarLocked(console);
    console.out_error = WriteToDescriptor(console.io->out_fd, data, size);
  } else {
    console.out_error = WriteToDescriptor(console.io->out_fd, data, size);
  }
  return console.out_error;
}

int OutError(Console& console) {
  std::lock_guard<std::mutex> lock(console.out_mutex);
  return console.out_error;
}

void WriteErr(Console& console, const std::string& text) {
  std::lock_guard<std::mutex> lock(console.bar_mutex);
  EraseBarLocked(console);
  WriteToDescriptor(console.io->err_fd, text.data(), text.size());
}

void DrawBar(Console& console, int64_t done_bytes, int64_t total_bytes, size_t done_bases,
             size_t total_bases) {
  const double fraction =
      total_bytes > 0 ? double(done_bytes < total_bytes ? done_bytes : total_bytes) / total_bytes
                      : 0.0;
  const int cells = int(fraction * kBarCells);
  std::string bar = "\rsonda-scan: [" + std::string(size_t(cells), '#') +
                    std::string(size_t(kBarCells - cells), '.') + "] ";
  char tail[64];
  std::snprintf(tail, sizeof tail, "%3d%%  %zu of %zu bases", int(fraction * 100), done_bases,
                total_bases);
  bar += tail;
  bar += "\033[K";
  std::lock_guard<std::mutex> lock(console.bar_mutex);
  WriteToDescriptor(console.io->err_fd, bar.data(), bar.size());
  console.bar_shown = true;
}

// One base of the run and its output on the way out.
struct Slot {
  FoundBase found;
  int number = 0;  // from 1, in the order of the run
  const BaselineSection* baseline = nullptr;
  int64_t bytes = 0;    // of its two files, for the progress bar
  std::mutex mutex;     // the output fields below
  bool direct = false;  // its turn has come: output goes straight out
  std::string held;
  ScratchFile spill;
  int spill_error = 0;
  // Under Run::order_mutex.
  bool done = false;
  int status = 0;
  std::string message;    // for standard error
  std::string page_part;  // its section of the page, with --html
};

// The page of --html, written out by the thread that writes the output, in
// the same order, as each base's turn comes.
struct PageOutput {
  bool wanted = false;
  ReplacementFile file;
  int error = 0;       // the first failed write
  size_t written = 0;  // sections written
  PageEnding ending;
};

struct Run {
  const ProgramIo* io = nullptr;
  Console console;
  OutputOptions options;
  std::vector<std::unique_ptr<Slot>> slots;
  std::atomic<size_t> next{0};
  // The scans stop once *stop is true: after Ctrl-C, or when the program
  // stops them itself (`ending` set first).
  std::atomic<bool> own_stop{false};
  std::atomic<bool>* stop = &own_stop;
  std::atomic<bool> ending{false};
  std::atomic<int64_t> progress{0};
  std::mutex order_mutex;
  std::condition_variable order_changed;
  size_t head = 0;       // the slot being written out, under order_mutex
  size_t lookahead = 1;  // how many slots may be started from the head on
  PageOutput page;       // the page fields are the writing thread's own
};

struct SlotTarget {
  Run* run;
  Slot* slot;
};

// The sink of a base's output: straight out in its turn, else kept.
int WriteSlot(void* context, const char* data, size_t size) {
  SlotTarget& target = *static_cast<SlotTarget*>(context);
  Slot& slot = *target.slot;
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.direct) return WriteOut(target.run->console, data, size);
  if (slot.spill.fd < 0 && slot.held.size() + size <= kHeldBytes) {
    slot.held.append(data, size);
    return 0;
  }
  if (slot.spill.fd < 0) {
    slot.spill_error = OpenScratchFile(slot.spill);
    if (slot.spill_error == 0) {
      slot.spill_error = AppendScratch(slot.spill, slot.held.data(), slot.held.size());
    }
    slot.held.clear();
  }
  if (slot.spill_error == 0) slot.spill_error = AppendScratch(slot.spill, data, size);
  return slot.spill_error;
}

// Scans one base and makes its output; returns its status.
int ScanSlot(Run& run, Slot& slot, AuditBuffers& buffers, std::string& message) {
  if (!slot.found.problem.empty()) {
    message = slot.found.problem;
    if (run.page.wanted) {
      AppendUnreadableSection(slot.found.files.shown, message, slot.number, slot.page_part);
    }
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
  if (!AuditBase(slot.found.files, settings, result)) {
    ReleaseAudit(result);
    if (result.interrupted) return kInterrupted;
    message = slot.found.files.shown + ": " + result.error_text;
    if (run.page.wanted) {
      AppendUnreadableSection(slot.found.files.shown, result.error_text, slot.number,
                              slot.page_part);
    }
    return 3;
  }
  SlotTarget target{&run, &slot};
  LineSink sink;
  sink.target = OutputTarget{WriteSlot, &target};
  WriteBaseOutput(result, run.options, sink, run.stop);
  FlushSink(sink);
  if (run.page.wanted && !run.stop->load()) AppendBaseSection(result, slot.number, slot.page_part);
  int status = ExitStatusOf(result);
  ReleaseAudit(result);
  if (run.stop->load()) return kInterrupted;
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.spill_error != 0) {
    message = slot.found.files.shown +
              ": cannot keep the output in a scratch file: " + DosErrorText(slot.spill_error);
    status = 3;
  }
  return status;
}

void Work(Run& run) {
  AuditBuffers buffers;
  for (;;) {
    const size_t i = run.next.fetch_add(1);
    if (i >= run.slots.size()) return;
    {
      std::unique_lock<std::mutex> lock(run.order_mutex);
      run.order_changed.wait(lock,
                             [&] { return i < run.head + run.lookahead || run.stop->load(); });
    }
    Slot& slot = *run.slots[i];
    std::string message;
    const int status = ScanSlot(run, slot, buffers, message);
    {
      std::lock_guard<std::mutex> lock(run.order_mutex);
      slot.status = status;
      slot.message = message;
      slot.done = true;
    }
    run.order_changed.notify_all();
  }
}

// What a slot made before its turn, written out; from now on its output
// goes straight out.
void StartDirect(Run& run, Slot& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.held.empty()) WriteOut(run.console, slot.held.data(), slot.held.size());
  slot.held.clear();
  slot.held.shrink_to_fit();
  if (slot.spill.fd >= 0) {
    std::vector<char> piece(kHeldBytes);
    for (int64_t at = 0; at < slot.spill.size;) {
      size_t got = 0;
      if (ReadScratchAt(slot.spill, at, piece.data(), piece.size(), &got) != 0 || got == 0) {
        slot.spill_error = kErrDiskRead;
        break;
      }
      WriteOut(run.console, piece.data(), got);
      at += int64_t(got);
    }
    CloseScratchFile(slot.spill);
  }
  slot.direct = true;
}

bool Interrupted(const Run& run) { return run.stop->load() && !run.ending.load(); }

// Stops the scans still running, for a reason of the program's own.
void StopScans(Run& run) {
  run.ending.store(true);
  run.stop->store(true);
  run.order_changed.notify_all();
}

// Waits until the slot is done, drawing the progress bar meanwhile.
void AwaitSlot(Run& run, Slot& slot, int64_t total_bytes,
               std::chrono::steady_clock::time_point started) {
  std::unique_lock<std::mutex> lock(run.order_mutex);
  while (!slot.done) {
    run.order_changed.wait_for(lock, kTick);
    if (Interrupted(run)) run.order_changed.notify_all();  // workers waiting for their turn
    if (run.io->progress_bar && !slot.done &&
        std::chrono::steady_clock::now() - started >=
            std::chrono::milliseconds(run.io->bar_delay_ms)) {
      const size_t head = run.head;
      lock.unlock();
      DrawBar(run.console, run.progress.load(), total_bytes, head, run.slots.size());
      lock.lock();
    }
  }
}

void WritePage(PageOutput& page, const std::string& text) {
  if (page.error == 0) page.error = AppendReplacement(page.file, text.data(), text.size());
}

// A slot's section of the page, and what it adds to the page's ending.
void WritePagePart(Run& run, Slot& slot) {
  PageOutput& page = run.page;
  if (!page.wanted) return;
  WritePage(page, slot.page_part);
  slot.page_part = std::string();
  ++page.written;
  int* tally[] = {&page.ending.clean, &page.ending.warnings, &page.ending.damaged,
                  &page.ending.unreadable};
  ++*tally[slot.status >= 0 && slot.status <= 3 ? slot.status : 3];
}

// Writes the slots out in order; returns the worst status, or
// kExitInterrupted.
int WriteInOrder(Run& run, int64_t total_bytes) {
  const auto started = std::chrono::steady_clock::now();
  int worst = 0;
  for (size_t i = 0; i < run.slots.size(); ++i) {
    Slot& slot = *run.slots[i];
    StartDirect(run, slot);
    AwaitSlot(run, slot, total_bytes, started);
    if (slot.status == kInterrupted || Interrupted(run)) return kExitInterrupted;
    if (OutError(run.console) != 0) {  // nothing more can be written out
      StopScans(run);
      return 3;
    }
    if (!slot.message.empty()) WriteErr(run.console, "sonda-scan: " + slot.message + "\n");
    WritePagePart(run, slot);
    if (slot.status > worst) worst = slot.status;
    {
      std::lock_guard<std::mutex> lock(run.order_mutex);
      run.head = i + 1;
    }
    run.order_changed.notify_all();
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

// The baseline section of every base; "" or why one has none.
std::string MatchBaseline(const Baseline& baseline, Run& run) {
  size_t scannable = 0;
  for (const auto& slot : run.slots) scannable += slot->found.problem.empty() ? 1 : 0;
  for (auto& slot : run.slots) {
    if (!slot->found.problem.empty()) continue;
    std::string name;
    AppendJsonString(name, slot->found.files.shown);
    slot->baseline = FindSection(baseline, name, scannable == 1);
    if (slot->baseline == nullptr) {
      return baseline.file + " holds no records of the base " + slot->found.files.shown;
    }
  }
  return "";
}

bool EndsInBaseExtension(const std::string& file) {
  if (file.size() < 4 || file[file.size() - 4] != '.') return false;
  std::string ext = file.substr(file.size() - 3);
  for (char& c : ext) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return ext == "mst" || ext == "xrf";
}

// Why `file` cannot be the page, or "": the page never takes the place of
// a file the run reads, of a directory or anything else but a regular file,
// or of a name a base's file has.
std::string PageTargetProblem(const std::string& file, const Run& run,
                              const std::string& baseline) {
  const std::string option = "--html " + file + ": ";
  const PathKind kind = KindOfPath(file);
  if (kind == PathKind::Directory) return option + "a directory, not a file";
  // A device, a pipe or a socket (/dev/stdout, say) is not replaced by a
  // file of the page.
  if (kind == PathKind::Other) return option + "not a regular file";
  if (EndsInBaseExtension(file)) return option + "a page is not named like a base's file";
  for (const auto& slot : run.slots) {
    const BaseFiles& files = slot->found.files;
    for (const std::string* path : {&files.master, &files.xref}) {
      if (!path->empty() && SameFileEntry(file, *path)) {
        return option + "that is " + *path + ", a file of the base " + files.shown +
               ", which is only read";
      }
    }
  }
  if (!baseline.empty() && SameFileEntry(file, baseline)) {
    return option + "that is the baseline, which is only read";
  }
  return "";
}

std::string TimeOfRun() {
  const std::string text = LocalTimeText(time(nullptr), "%Y-%m-%d %H:%M %Z");
  return text.empty() ? "a day unknown" : text;
}

// Opens the page and writes its head; returns 0 or the DOS error.
int StartPage(Run& run, const std::string& file) {
  PageOutput& page = run.page;
  if (int error = OpenReplacement(file, page.file); error != 0) return error;
  page.wanted = true;
  PageHeading heading;
  heading.version = SONDA_VERSION;
  heading.when = TimeOfRun();
  for (const auto& slot : run.slots) heading.bases.push_back(slot->found.files.shown);
  std::string head;
  AppendPageHead(heading, head);
  WritePage(page, head);
  if (page.error != 0) AbandonReplacement(page.file);
  return page.error;
}

// Puts the page in place when the run went to its end and every write
// went through; else the file of that name stays as it was. Returns the
// exit status.
int FinishPage(Run& run, int status) {
  PageOutput& page = run.page;
  if (!page.wanted) return status;
  if (status == kExitInterrupted) {
    AbandonReplacement(page.file);
    return status;
  }
  const std::string name = page.file.target;
  if (page.written < run.slots.size()) {
    AbandonReplacement(page.file);
    WriteErr(run.console, "sonda-scan: the page " + name + " was not written: the run stopped\n");
    return status < 3 ? 3 : status;
  }
  page.ending.exit_status = status;
  std::string tail;
  AppendPageTail(page.ending, tail);
  WritePage(page, tail);
  int error = page.error;
  if (error == 0) {
    error = CommitReplacement(page.file);
  } else {
    AbandonReplacement(page.file);
  }
  if (error == 0) return status;
  WriteErr(run.console,
           "sonda-scan: cannot write the page " + name + ": " + DosErrorText(error) + "\n");
  return status < 3 ? 3 : status;
}

}  // namespace

int RunScanProgram(int argc, const char* const* argv, const ProgramIo& io) {
  ScanCommand command;
  if (const std::string problem = ParseScanCommand(argc, argv, command); !problem.empty()) {
    return UsageError(io, problem);
  }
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
  run.console.io = &io;
  run.options.json = command.json;
  run.options.records = command.records;
  std::vector<FoundBase> found;
  for (const std::string& operand : command.operands) FindBases(operand, found);
  int64_t total_bytes = 0;
  for (FoundBase& base : found) {
    auto slot = std::make_unique<Slot>();
    slot->found = std::move(base);
    slot->number = int(run.slots.size() + 1);
    if (slot->found.problem.empty()) {
      slot->bytes = FileBytes(slot->found.files.master) + FileBytes(slot->found.files.xref);
      total_bytes += slot->bytes;
    }
    run.slots.push_back(std::move(slot));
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
    if (std::string problem = PageTargetProblem(command.html, run, command.baseline);
        !problem.empty()) {
      return UsageError(io, problem);
    }
    if (int error = StartPage(run, command.html); error != 0) {
      const std::string text =
          "sonda-scan: cannot write the page " + command.html + ": " + DosErrorText(error) + "\n";
      WriteToDescriptor(io.err_fd, text.data(), text.size());
      return 3;
    }
  }
  int threads = command.jobs > 0 ? command.jobs : io.processors;
  if (threads < 1) threads = 1;
  if (threads > kMaxThreads) threads = kMaxThreads;
  if (size_t(threads) > run.slots.size()) threads = int(run.slots.size());
  // Bases scanned ahead of the one written out keep their output, and a
  // scratch file each: so many and no more.
  run.lookahead = size_t(threads) * 2 + 8;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back(Work, std::ref(run));
  int status = WriteInOrder(run, total_bytes);
  if (status != kExitInterrupted) StopScans(run);
  run.order_changed.notify_all();
  for (std::thread& worker : workers) worker.join();
  for (auto& slot : run.slots) {
    if (slot->spill.fd >= 0) CloseScratchFile(slot->spill);
  }
  {
    std::lock_guard<std::mutex> lock(run.console.bar_mutex);
    EraseBarLocked(run.console);
  }
  if (const int error = OutError(run.console); error != 0 && status != kExitInterrupted) {
    if (error == kWriteReaderGone) return kExitReaderGone;
    WriteErr(run.console,
             std::string("sonda-scan: cannot write the output: ") + DosErrorText(error) + "\n");
    if (status < 3) status = 3;
  }
  return FinishPage(run, status);
}

}  // namespace sonda
