/*
 * Turns one base into an export: the names are checked, the source is read, each MFN is chosen in
 * order, and its record goes through a writer into a sink that is a file or a stream.
 * CheckExportNames has to come first, because it clears the report and finds the source that
 * RunExport then reads. The steps share one ExportReport and return false once it holds a failure,
 * so a caller only has to stop. A file is put in place at the very end, while bytes sent to a
 * stream cannot be taken back, so a stream's text is checked before its first byte. Large bases
 * are checked and written by several threads, with the tallies and the output kept in MFN order by
 * the calling thread.
 */
#include "export/export_run.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "discovery/base_discovery.h"
#include "export/choice_records.h"
#include "export/export_chunks.h"
#include "export/export_sink.h"
#include "files/files.h"
#include "platform/processors.h"
#include "platform/runtime_errors.h"
#include "platform/stop_signals.h"
#include "recovery/source_reading.h"

namespace sonda {
namespace {

// The result is false in every case, so a step can set the status and message and leave in one
// return statement.
bool Fail(ExportReport& report, int status, std::string message) {
  report.status = status;
  report.message = std::move(message);
  return false;
}

// A null flag means the export cannot be stopped. Relaxed order is enough because no other data is
// handed over through the flag.
bool Stopped(const ExportOptions& options) {
  return options.stop != nullptr && options.stop->load(std::memory_order_relaxed);
}

// A stop by signal takes the shell's form of status, for instance 128 + 2 = 130 for SIGINT; a stop
// with no pending signal has a status of its own. The message stays empty in both cases.
bool FailStopped(ExportReport& report) {
  const int signal_number = PendingStop();
  return Fail(report, signal_number != 0 ? 128 + signal_number : kExportInterrupted, "");
}

bool Streams(const ExportOptions& options) { return options.file == "-"; }

// The folder part of a path, by the system's separators (on Windows a
// backslash too, and a drive's ':'): "." for a bare name; a root's
// separator ("/", "C:\\") kept.
std::string DirectoryOf(const std::string& path) {
  std::string dir = path.substr(0, LastComponentStart(path));
  if (dir.empty()) return ".";
  // A folder part "out/" becomes "out". A lone "C:" ends in the colon and has no separator to
  // drop, so it is kept whole.
  if (dir.size() > 1 && dir.back() != ':' && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir;
}

bool IsBaseFile(const ExportReport& report, const std::string& name) {
  return SameFileEntry(name, report.source.master) || SameFileEntry(name, report.source.xref);
}

bool IsBaseDescriptor(const ExportReport& report, int fd) {
  return DescriptorIsFile(fd, report.source.master) || DescriptorIsFile(fd, report.source.xref);
}

bool FindSource(const ExportOptions& options, ExportReport& report) {
  if (KindOfPath(options.base) == PathKind::Directory) {
    return Fail(report, kExportUsage,
                options.base + " is a directory: name one base (a path without extension)");
  }
  std::vector<FoundBase> bases;
  FindBases(options.base, bases);
  // Exactly one base must be found, which also makes bases[0] valid below. A wrong name is a usage
  // error, while a base found with a problem is a failed export.
  if (bases.size() != 1) return Fail(report, kExportUsage, options.base + " names no single base");
  if (!bases[0].problem.empty()) return Fail(report, kExportFailed, bases[0].problem);
  report.source = bases[0].files;
  return true;
}

// A name to write that is a file of the base, or that cannot be a file.
bool RefuseOutputName(const ExportReport& report, const std::string& name, const char* what,
                      std::string& why) {
  // This comes before the look at the kind of path, since a base's file is normally a plain file
  // and would pass that test.
  if (IsBaseFile(report, name)) {
    why = std::string(what) + " " + name + " would be the base's file: name another";
    return true;
  }
  const PathKind kind = KindOfPath(SlashedName(name));
  // A plain file already there is let through: the export is meant to replace it.
  if (kind == PathKind::Directory || kind == PathKind::Other) {
    why = std::string(what) + " " + name + " exists and is not a plain file";
    return true;
  }
  return false;
}

// The buffer argument can be ignored because WriteOne hands the writer this same sink's buffer.
// The context must be the ExportSink given to the writer in RunExport.
bool FlushOutput(void* sink, OutBuffer&) { return static_cast<ExportSink*>(sink)->Flush(); }

// What is said of the output depends on where it goes: a stream has already let bytes out and is
// incomplete, while a file is replaced only by the Commit in PutInPlace, so its old content still
// stands. Status 141 is 128 + 13, as for a program ended by SIGPIPE.
bool FailWrite(const ExportOptions& options, ExportReport& report, const ExportSink& sink) {
  report.file_bytes = sink.bytes();
  if (sink.streams() && sink.error() == kWriteReaderGone) {
    return Fail(report, 141,
                "standard output's reader went away after " + std::to_string(sink.bytes()) +
                    " bytes: the export is incomplete");
  }
  const std::string words = FailureWords(sink.error(), sink.system_error());
  if (sink.streams()) {
    return Fail(report, kExportFailed,
                "cannot write standard output after " + std::to_string(sink.bytes()) + " bytes (" +
                    words + "): the export is incomplete");
  }
  return Fail(report, kExportFailed,
              "cannot write " + options.file + " (" + words + "): it is as it was");
}

bool OpenDestination(const ExportOptions& options, ExportReport& report, ExportSink& sink) {
  if (Streams(options)) {
    sink.UseDescriptor(options.out_fd);
    return true;
  }
  // A file that cannot be opened counts as a usage error, unlike a write that fails later, because
  // the name or folder given is at fault.
  if (const int error = sink.OpenFile(options.file); error != 0) {
    return Fail(report, kExportUsage,
                "cannot write " + options.file + " in " + DirectoryOf(options.file) + ": " +
                    FailureWords(error, LastSystemError()));
  }
  return true;
}

// Where a file with the transfer undone is made: beside FILE, or in the
// temporary directory when the export streams.
std::string UndoPlace(const ExportOptions& options) {
  if (!Streams(options)) return options.file;
  const char* tmpdir = std::getenv("TMPDIR");
  // TMPDIR set but empty is treated as unset; the path is then /tmp/sonda-export.
  return std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/sonda-export";
}

// The base read (recovery/source_reading.h); a file with the transfer
// undone is only read back, never kept: it need not reach the disk.
bool ReadTheSource(const ExportOptions& options, ExportReport& report, SourceReading& source) {
  SourceReadingSettings settings;
  settings.audit.stop = options.stop;
  settings.undone_beside = UndoPlace(options);
  ReadingFailure failure;
  const bool read = ReadSource(report.source, settings, source, failure);
  // Copied before the outcome is looked at, so that the report tells of an undone transfer even
  // when the reading then failed.
  report.master_undone = source.undone.master;
  report.xref_undone = source.undone.xref;
  report.master_pairs = source.undone.master_pairs;
  report.xref_pairs = source.undone.xref_pairs;
  if (read) return true;
  // A stop is told apart first, so it does not pass for a read failure. An error of 0 means that
  // the text already says everything and no system words are added.
  if (failure.stopped) return FailStopped(report);
  if (failure.error == 0) return Fail(report, kExportFailed, failure.text);
  return Fail(report, kExportFailed,
              failure.text + ": " + FailureWords(failure.error, failure.system_error));
}

// The status is a usage error because the remedy is an option: the same base can be exported once
// its encoding is named. The likely encodings are added only when there are some.
bool RefuseText(ExportReport& report, int32_t mfn, const WriteResult& w) {
  report.refused_text = true;
  std::string why = "MFN " + std::to_string(mfn) + ", tag " + std::to_string(w.tag) +
                    ": the data are not UTF-8 (at byte " + std::to_string(w.at) +
                    " of the field); name the base's encoding with --from";
  if (!w.likely.empty()) why += ", likely " + w.likely;
  why += " (latin1 keeps every byte as it is)";
  return Fail(report, kExportUsage, why);
}

bool FailRecovery(ExportReport& report, const Recovery& recovery) {
  return Fail(report, kExportFailed,
              report.source.shown + ": " + recovery.error_text + ": " +
                  FailureWords(recovery.error, LastSystemError()));
}

bool StartChoosing(const SourceReading& source, ExportReport& report, Recovery& recovery) {
  if (const int error = StartRecovery(*source.audit, source.files.master, recovery); error != 0) {
    return Fail(report, kExportFailed,
                report.source.shown + ": " + recovery.error_text + ": " + FailureWords(error, 0));
  }
  return true;
}

// One part of the pass before a stream's first byte: MFNs first to last.
struct TextCheck {
  // The defaults make an empty range, so a part that was given no MFNs checks nothing.
  int32_t first = 1;
  int32_t last = 0;
  int32_t mfn = 0;  // the first MFN whose data are not UTF-8; 0: none
  WriteResult result;
  std::string error;  // a read error's words
  bool stopped = false;
};

// Each call has its own Recovery, writer and choice, and shares only the source, so several can
// run at once. The findings go into `part` alone, which DecideText reads after the threads are
// joined. The loop ends at the first MFN that is not UTF-8, which makes it the lowest of the part.
void CheckPart(const ExportOptions& options, const SourceReading& source, TextCheck& part) {
  Recovery recovery;
  if (const int error = StartRecovery(*source.audit, source.files.master, recovery); error != 0) {
    part.error = recovery.error_text + ": " + FailureWords(error, LastSystemError());
    return;
  }
  ChooseFrom(recovery, part.first);
  RecordWriter writer(options.format);
  MfnChoice choice;
  ChoiceSource bytes(recovery, choice);
  std::vector<ExportField> fields;
  while (recovery.next <= part.last && ChooseNext(recovery, choice)) {
    // The stop flag is looked at only when the MFN is a multiple of 1024.
    if ((choice.mfn & 0x3FF) == 0 && Stopped(options)) {
      part.stopped = true;
      return;
    }
    if (!HasRecord(choice.outcome)) continue;
    const WriteResult w = writer.Check(RecordOf(choice, fields), bytes);
    if (w.fate == RecordFate::NotText) {
      part.mfn = choice.mfn;
      part.result = w;
      return;
    }
    // The cause of an unreadable record is in recovery.error, as it is when ChooseNext fails; both
    // ways out of the loop are put into words below.
    if (w.fate == RecordFate::Unreadable) break;
  }
  if (recovery.error != 0) {
    part.error = recovery.error_text + ": " + FailureWords(recovery.error, LastSystemError());
  }
}

// The threads a large base is read by, at most `most`.
int Threads(const ExportOptions& options, int most) {
  // A count asked for wins over the number of processors, and both are held between 1 and `most`:
  // 32 threads asked for with a most of 9 give 9.
  return std::clamp(options.threads > 0 ? options.threads : ProcessorsAvailable(), 1, most);
}

// Bases this large are checked in parts at once, one per processor.
constexpr int32_t kPartedCheckMfns = 65536;
constexpr int kMostCheckParts = 8;

// Before the first byte of a stream: every record the format writes is
// read once to see that its data are UTF-8. The choice of each MFN stands
// alone, so a large base is read in parts, each on a thread of its own;
// the first MFN in MFN order that is not UTF-8 is the one named.
bool DecideText(const ExportOptions& options, ExportReport& report, const SourceReading& source) {
  const int32_t highest = report.plan.highest;
  const int count =
      highest < kPartedCheckMfns ? 1 : std::clamp(ProcessorsAvailable(), 1, kMostCheckParts);
  std::vector<TextCheck> parts(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    // The parts meet without gap or overlap: 100,000 MFNs in 3 parts give 1 to 33,333, 33,334 to
    // 66,666 and 66,667 to 100,000. The product is taken in 64 bits because a high MFN times the
    // part number can pass 32.
    parts[size_t(k)].first = int32_t(int64_t(highest) * k / count) + 1;
    parts[size_t(k)].last = int32_t(int64_t(highest) * (k + 1) / count);
  }
  std::vector<std::thread> threads;
  // The first part is done on the calling thread, so `count` parts need one thread fewer. Pointers
  // into `parts` are held from here on, so the vector must not change size.
  std::vector<TextCheck*> here = {&parts[0]};
  for (int k = 1; k < count; ++k) {
    TextCheck* part = &parts[size_t(k)];
    // Were this exception let through, the threads already started would be destroyed while still
    // joinable, and that ends the program.
    try {
      threads.emplace_back([&options, &source, part] { CheckPart(options, source, *part); });
    } catch (const std::system_error&) {
      here.push_back(part);  // no thread to be had: checked on this one
    }
  }
  for (TextCheck* part : here) CheckPart(options, source, *part);
  for (std::thread& t : threads) t.join();
  // Stops are looked for in all parts before anything else, since a part cut short may hide a
  // lower MFN that is not UTF-8.
  for (const TextCheck& part : parts) {
    if (part.stopped) return FailStopped(report);
  }
  // The parts are in MFN order, so the earliest finding decides: a read error in the second part
  // is told before a refusal in the third. A single part never has both, as CheckPart returns on a
  // refusal.
  for (const TextCheck& part : parts) {
    if (part.mfn > 0) return RefuseText(report, part.mfn, part.result);
    if (!part.error.empty())
      return Fail(report, kExportFailed, report.source.shown + ": " + part.error);
  }
  return true;
}

// Adds one chosen MFN to the report. It is called in MFN order from the calling thread alone, by
// WriteOne and WriteChunks, so the counts need no lock and the lists of details come out in order.
void Tally(const ExportOptions& options, const Recovery& recovery, const MfnChoice& choice,
           const WriteResult& w, ExportReport& report) {
  ++report.outcomes[int(choice.outcome)];
  for (int bit = 0; bit < kRepairs; ++bit) {
    if ((choice.repairs & RepairOfBit(bit)) != 0) ++report.repairs[bit];
  }
  // One byte holds the outcome, with flags added to it for an old copy and for what became of the
  // record.
  uint8_t fate = uint8_t(choice.outcome);
  if (choice.outcome == Outcome::Deleted && choice.source_at >= 0) {
    fate |= kFateOldCopy;
    ++report.old_copies;
  }
  switch (w.fate) {
    case RecordFate::Written:
      fate |= kFateWritten;
      ++(choice.inactive ? report.written_inactive : report.written_active);
      break;
    case RecordFate::NotInFormat:
      fate |= kFateNotInFormat;
      ++report.not_in_format;
      break;
    case RecordFate::NoRecord:
      // Only JSON lines with `all` set give an MFN without a record a line of its own, so only
      // then is a line counted.
      if (options.format.format == ExportFormat::Jsonl && options.format.all) {
        ++report.lines_without_record;
      }
      break;
    case RecordFate::LeftOut:
      fate |= kFateLeftOut;
      ++report.left_out;
      // The details stop at kExportDetails while the counter goes on, so the count may exceed the
      // list.
      if (report.left_outs.size() < kExportDetails) {
        report.left_outs.push_back({choice.mfn, choice.outcome, IsoRefusalText(w.check)});
      }
      break;
    default:
      break;
  }
  // Past the MFNs held every MFN is unused, without a repair, and is not
  // stored; one that is not after all is.
  const size_t i = size_t(choice.mfn - 1);
  const bool implied = fate == uint8_t(Outcome::Unused) && choice.repairs == 0;
  // With 100 entries held, an unused MFN 150 without repairs stores nothing. If MFN 151 then has a
  // record, the vectors grow to 151 entries, and 101 to 150 are filled as unused. Both vectors
  // must keep the same length, since one index serves them.
  if (i >= report.fate_of.size() && !implied) {
    report.fate_of.resize(i + 1, uint8_t(Outcome::Unused));
    report.repairs_of.resize(i + 1, 0);
  }
  if (i < report.fate_of.size()) {
    report.fate_of[i] = fate;
    report.repairs_of[i] = choice.repairs;
  }
  const bool lost = choice.outcome == Outcome::Lost || choice.outcome == Outcome::Partial;
  if (lost && report.losses.size() < kExportDetails) {
    report.losses.push_back({choice.mfn, choice.outcome, ChoiceReason(recovery, choice)});
  }
}

// How the writing of one MFN came out.
enum class Step : uint8_t { On, Failed, ReadError };

// MFN `choice` written as the format says, tallied and told.
Step WriteOne(const ExportOptions& options, ExportReport& report, Recovery& recovery,
              const MfnChoice& choice, RecordWriter& writer, ExportSink& sink,
              ExportListener* listener, std::vector<ExportField>& fields) {
  WriteResult w;
  if (HasRecord(choice.outcome)) {
    ChoiceSource bytes(recovery, choice);
    w = writer.Write(RecordOf(choice, fields), bytes, sink.buffer());
    // Left untallied and without a message here: WriteHere finds the cause in recovery.error and
    // reports it.
    if (w.fate == RecordFate::Unreadable) return Step::ReadError;
    if (w.fate == RecordFate::NotText) {
      RefuseText(report, choice.mfn, w);
      return Step::Failed;
    }
    if (w.fate == RecordFate::OutputFailed) {
      FailWrite(options, report, sink);
      return Step::Failed;
    }
  } else {
    w.fate = RecordFate::NoRecord;
    writer.WriteNoRecord(choice.mfn, NoRecordWord(choice.outcome), sink.buffer());
  }
  // Tallied only after the writing succeeded, so a record that ended the run is not counted as
  // written.
  Tally(options, recovery, choice, w, report);
  if (listener != nullptr) listener->Chosen(recovery, choice, w);
  // This flush is for many short records adding up. Within one long record the writer flushes by
  // itself through FlushOutput.
  if (sink.buffer().size() >= kOutputFlushBytes && !sink.Flush()) {
    FailWrite(options, report, sink);
    return Step::Failed;
  }
  return Step::On;
}

// MFNs from recovery.next to `last` chosen and written here, in order.
bool WriteHere(const ExportOptions& options, ExportReport& report, Recovery& recovery, int32_t last,
               RecordWriter& writer, ExportSink& sink, ExportListener* listener) {
  MfnChoice choice;
  std::vector<ExportField> fields;
  // The limit is tested before ChooseNext, which would otherwise move the recovery past `last`,
  // into MFNs that belong to the next chunk.
  while (recovery.next <= last && ChooseNext(recovery, choice)) {
    if ((choice.mfn & 0x3FF) == 0 && Stopped(options)) return FailStopped(report);
    const Step step = WriteOne(options, report, recovery, choice, writer, sink, listener, fields);
    if (step == Step::Failed) return false;
    if (step == Step::ReadError) break;
  }
  // The loop also ends when ChooseNext fails or a record cannot be read, so reaching this line is
  // no sign of success until the error is looked at.
  if (recovery.error != 0) return FailRecovery(report, recovery);
  return true;
}

// Bases this large are chosen and written in chunks by a thread per
// processor while this one puts the chunks out in order.
constexpr int32_t kChunkedMfns = 65536;
constexpr int kMostChunkWorkers = 8;

// The chunks of the workers, in order: their MFNs tallied and told, their
// output put out (the comma before the output's very first record taken
// off), and what a worker left of its chunk (a long record) done here.
bool WriteChunks(const ExportOptions& options, ExportReport& report, Recovery& recovery,
                 RecordWriter& writer, ExportSink& sink, ExportListener* listener,
                 ChunkedChoices& chunks) {
  // Whether any record has been written so far, in this chunk or an earlier one; the array's
  // commas depend on it.
  bool behind = false;
  while (Chunk* chunk = chunks.Next()) {
    // The MFNs are tallied before the chunk's stop or error is looked at, so the report covers
    // what the worker did finish.
    for (size_t k = 0; k < chunk->count; ++k) {
      const ChunkedMfn& m = chunk->mfns[k];
      if (m.result.fate == RecordFate::NotText) return RefuseText(report, m.choice.mfn, m.result);
      Tally(options, recovery, m.choice, m.result, report);
      if (listener != nullptr) listener->Chosen(recovery, m.choice, m.result);
    }
    if (chunk->stopped) return FailStopped(report);
    if (!chunk->error.empty()) {
      return Fail(report, kExportFailed, report.source.shown + ": " + chunk->error);
    }
    std::string_view bytes = chunk->out.view();
    // A worker cannot know whether records precede its chunk, so its first record starts with a
    // comma. If the first chunk wrote no record and the second did, the comma comes off the
    // second. Only the view is shortened, not the chunk's buffer.
    if (!behind && chunk->any_written && options.format.format == ExportFormat::Isis2json) {
      bytes.remove_prefix(1);
    }
    behind = behind || chunk->any_written;
    if (!sink.Write(bytes)) return FailWrite(options, report, sink);
    // If a chunk ends at 4096 and the worker got to 4000, MFNs 4001 to 4096 are done here. The
    // chunk's own bytes have to go out first to keep the order, and the writer is told whether a
    // comma is due.
    if (chunk->written_to < chunk->last) {
      ChooseFrom(recovery, chunk->written_to + 1);
      writer.SetRecordsBehind(behind);
      // WriteHere does not say whether it wrote anything, so the change in the counts of written
      // records tells it.
      const int64_t before = report.written_active + report.written_inactive;
      if (!WriteHere(options, report, recovery, chunk->last, writer, sink, listener)) return false;
      behind = behind || report.written_active + report.written_inactive > before;
    }
    // Given back only now, because `bytes` points into the chunk and its `last` is read just
    // above.
    chunks.Release(chunk);
  }
  // The workers chose with recoveries of their own. What they rebuilt from strays is passed to
  // this one before RunExport asks it for the strays left.
  chunks.GiveRebuiltStrays(recovery);
  return true;
}

// Every MFN chosen in order, its record written as the format says.
bool WriteRecords(const ExportOptions& options, ExportReport& report, const SourceReading& source,
                  Recovery& recovery, RecordWriter& writer, ExportSink& sink,
                  ExportListener* listener) {
  // One entry for each MFN up to the highest held; the zeros are overwritten as Tally reaches each
  // MFN.
  report.fate_of.assign(size_t(report.plan.highest_held), 0);
  report.repairs_of.assign(size_t(report.plan.highest_held), 0);
  writer.Begin(sink.buffer());
  // The extra one is the calling thread, which puts the chunks out while up to kMostChunkWorkers
  // others fill them.
  const int threads = Threads(options, kMostChunkWorkers + 1);
  ChunkedChoices chunks;
  ChunkWork work;
  // Borrowed, not owned: the audit belongs to `source`, which RunExport keeps until the writing is
  // over.
  work.audit = source.audit.get();
  work.master = source.files.master;
  work.format = options.format;
  work.stop = options.stop;
  work.highest = report.plan.highest;
  work.workers = threads - 1;
  // Start is tried only for a large base with at least one worker to spare. If it returns false,
  // the whole range is written on this thread instead.
  const bool chunked = report.plan.highest >= kChunkedMfns && threads >= 2 && chunks.Start(work);
  const bool done =
      chunked ? WriteChunks(options, report, recovery, writer, sink, listener, chunks)
              : WriteHere(options, report, recovery, report.plan.highest, writer, sink, listener);
  if (!done) return false;
  // Reached only when every MFN was written, so a stream that failed midway does not get an ending
  // that makes it look complete.
  writer.Finish(sink.buffer());
  if (!sink.Flush()) return FailWrite(options, report, sink);
  report.file_bytes = sink.bytes();
  return true;
}

bool PutInPlace(const ExportOptions& options, ExportReport& report, ExportSink& sink) {
  // The last look at the stop flag, just before the old file is replaced.
  if (Stopped(options)) return FailStopped(report);
  if (!sink.streams()) {
    if (const int error = sink.Commit(); error != 0) {
      return Fail(report, kExportFailed,
                  "cannot put " + options.file +
                      " in place: " + FailureWords(error, LastSystemError()) + "; it is as it was");
    }
  }
  report.written = true;
  return true;
}

}  // namespace

// The worst finding decides: one lost record among many recovered ones gives the incomplete
// status, not the repaired one. A record left out of ISO 2709 counts as incomplete too, even if
// the base itself was whole.
int StatusOfExport(const ExportReport& report) {
  if (report.outcomes[int(Outcome::Lost)] > 0 || report.outcomes[int(Outcome::Partial)] > 0 ||
      report.left_out > 0) {
    return kExportIncomplete;
  }
  bool repaired = report.master_undone || report.xref_undone ||
                  report.outcomes[int(Outcome::Recovered)] > 0 ||
                  report.outcomes[int(Outcome::Rebuilt)] > 0;
  for (int bit = 0; bit < kRepairs; ++bit) {
    // Repairs in the kRepairsNoneInExport mask do not change the status, though they are still
    // counted in the report.
    if ((RepairOfBit(bit) & kRepairsNoneInExport) == 0 && report.repairs[bit] > 0) {
      repaired = true;
    }
  }
  return repaired ? kExportRepaired : kExportWhole;
}

bool CheckExportNames(const ExportOptions& options, ExportReport& report) {
  report = ExportReport{};
  if (!FindSource(options, report)) return false;
  // Tested before the output names because a message on standard error would itself be written
  // into the base; `quiet` marks that none should be.
  if (IsBaseDescriptor(report, options.err_fd)) {
    report.quiet = true;
    return Fail(report, kExportUsage, "standard error is a file of the base");
  }
  std::string why;
  if (Streams(options)) {
    if (IsBaseDescriptor(report, options.out_fd)) {
      return Fail(
          report, kExportUsage,
          "standard output is a file of the base " + report.source.shown + ": send it elsewhere");
    }
  } else if (RefuseOutputName(report, options.file, "FILE", why)) {
    return Fail(report, kExportUsage, why);
  }
  if (options.report.empty()) return true;
  if (RefuseOutputName(report, options.report, "the report", why)) {
    return Fail(report, kExportUsage, why);
  }
  // Equal names are enough to refuse, and different spellings of one file are caught by comparing
  // the entries. Without this the report and the export would be written over each other.
  if (!Streams(options) &&
      (options.report == options.file || SameFileEntry(options.report, options.file))) {
    return Fail(report, kExportUsage, "the report and FILE are the same file: name another");
  }
  return true;
}

// The destination is opened before the base is read, so a FILE that cannot be written is told at
// once and not after a long read. Every early return leaves the status set by the step that
// failed; only a complete run gets its status from StatusOfExport.
void RunExport(const ExportOptions& options, ExportListener* listener, ExportReport& report) {
  ExportSink sink;
  SourceReading source;
  if (!OpenDestination(options, report, sink) || !ReadTheSource(options, report, source)) return;
  const BaseAudit& audit = *source.audit;
  report.source_layout = audit.layout;
  report.layout_unknown = audit.layout_unknown;
  RecordWriter writer(options.format, OutputFlush{FlushOutput, &sink});
  Recovery recovery;
  if (!StartChoosing(source, report, recovery)) return;
  report.plan = recovery.plan;
  report.planned = true;
  if (listener != nullptr) listener->Planned(report, options);
  // A file needs no such pass: a refusal found while writing leaves the old file in place, since
  // nothing has been committed yet.
  if (sink.streams() && ChecksUtf8(options.format) && !DecideText(options, report, source)) {
    return;
  }
  if (!WriteRecords(options, report, source, recovery, writer, sink, listener)) return;
  // Asked only after the writing, when the choosing has used all the strays it could.
  report.strays = StraysLeft(recovery);
  if (!PutInPlace(options, report, sink)) return;
  report.status = StatusOfExport(report);
}

}  // namespace sonda
