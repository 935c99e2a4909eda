#include "run/check_run.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "base/base_handle.h"
#include "console/console.h"
#include "files/files.h"
#include "platform/args.h"
#include "platform/fatal.h"
#include "platform/standard_streams.h"
#include "platform/write_signals.h"
#include "run/report.h"
#include "screen/video_screen.h"
#include "text/decimal.h"
#include "text/text_utils.h"

namespace sonda {
namespace {

constexpr const char* kBaseExtensions[] = {".MST", ".XRF"};
constexpr const char* kBaseFileWords[] = {"master file", "cross-reference file"};

// The state of the one run.
struct RunState {
  uint8_t start_row = 1;
  int32_t current_mfn = 0;
  int32_t progress_count = 0;
  char last_key = ' ';
};

RunSettings g_settings;
OutputFile g_report;

// Ends the program with `code` at `place`, one of the check run's
// (kPlaceCreateReport ... kPlaceConsoleIsBase, error_places.h).
[[noreturn]] void RunFault(int code, uint32_t place) { RuntimeError(code, place); }

// Runs before any way out, so that a run ended by a fault still leaves every
// line written so far in the report.
void FlushReport() { FlushOutput(g_report); }

void WriteReport(const char* data, size_t size) {
  int error = WriteOutput(g_report, data, size);
  if (error != 0) RunFault(error, kPlaceWriteReport);
}

std::string FileName(const RunSettings& s, const char* extension) {
  return s.base_path + s.base_name + extension;
}

// A report name that names the base's own master or cross-reference file
// (in any letter case, by another path or through a link) would empty it;
// the base is only ever read, so refuse before anything is created.
void RefuseReportOverBase(const RunSettings& s) {
  for (int i = 0; i < 2; ++i) {
    const std::string base_file = ResolveName(FileName(s, kBaseExtensions[i]));
    if (!SameFileEntry(s.report_name, base_file)) continue;
    NoteFailure(kErrAccessDenied, s.report_name,
                std::string("names the base's ") + kBaseFileWords[i] + " " + base_file +
                    ", which is only ever read");
    RunFault(kErrAccessDenied, kPlaceReportIsBase);
  }
}

void CreateReport(const RunSettings& s) {
  int error = CreateOutputFile(s.report_name, g_report);
  if (error != 0) RunFault(error, kPlaceCreateReport);
  RegisterFlushHook(FlushReport);
}

void WriteHeader(const BaseHandle& base) {
  char header[256];
  size_t n = FormatReportHeader(base.next_block, base.next_offset, base.next_mfn, header);
  WriteReport(header, n);
}

void WriteRecordLine(const BaseHandle& base) {
  ReportValues values{base.leader.mfn,           base.leader.field_count,
                      base.leader.record_length, uint8_t(CurrentStatus(base)),
                      base.xref_slot,         base.mst_block,
                      base.mst_offset};
  // Formatted straight into the report's buffer, without a copy: one line
  // per MFN.
  char* line = nullptr;
  int error = ReserveOutput(g_report, kReportLineMax, &line);
  if (error != 0) RunFault(error, kPlaceWriteReport);
  CommitOutput(g_report, FormatReportLine(values, line));
}

// "MFN: ", the number as NumberText gives it, and ".": put together in one
// text, as with VER=1 it is shown for every record. The text is kept from
// one call to the next, and only the number and the length change: a new
// one would have its 255 characters cleared every time.
void ShowProgress(int32_t mfn) {
  static constexpr char kHead[] = "MFN: ";
  static ShortText text = MakeText(kHead);
  int n = sizeof kHead - 1;
  n += IntegerDigits(mfn, text.chars + n);
  text.chars[n++] = '.';
  text.length = uint8_t(n);
  ConsoleWrite(text);
  ConsoleWriteLn();
}

// A key pressed during the run brings up the prompt; the key itself is never
// the answer. n, N, x and X stop the run; any other answer goes on.
void PauseIfKeyPressed(RunState& run) {
  if (!KeyPressed()) return;
  ReadKey();
  ConsoleWriteLn();
  ConsoleWrite(Concat(MakeText("MFN: "), NumberText(run.current_mfn, 0)));
  ConsoleWrite(MakeText("   Continua... <s,n> "));
  uint8_t answer = ReadKey();
  char key = char(answer);
  if (key >= 'a' && key <= 'z') key = char(key - 'a' + 'A');
  run.last_key = key == 'N' ? 'X' : key;
}

void ExamineRange(BaseHandle& base, RunState& run) {
  while (run.current_mfn <= g_settings.last_mfn && run.last_key != 'X') {
    ReadRecord(run.current_mfn, false, base);
    WriteRecordLine(base);
    if (++run.progress_count == g_settings.progress_interval) {
      ShowProgress(run.current_mfn);
      run.progress_count = 0;
    }
    if (run.current_mfn == std::numeric_limits<int32_t>::max()) {
      NoteFailure(kErrOverflow, "", "the MFN would pass 2147483647");
      RunFault(kErrOverflow, kPlaceNextMfn);
    }
    ++run.current_mfn;
    PauseIfKeyPressed(run);
  }
}

// A base not read in the standard layout is named with what it was read
// as; one whose records fitted no layout, with the layout it was read as.
// Standard error, once the screen is back: the report and the console
// texts stay as they were.
void NoteLayout(const BaseHandle& base) {
  const LayoutChoice& choice = BaseLayoutChoice(base);
  if (choice.outcome != DetectionOutcome::NoFit && choice.layout == kStandardLayout) return;
  char layout[64];
  DescribeLayout(choice.layout, layout);
  std::string note = "sonda: " + g_settings.base_path + g_settings.base_name + ": ";
  if (choice.outcome == DetectionOutcome::NoFit) note += "no record fits a known layout; read as ";
  note += layout;
  SetClosingNote(note);
}

[[noreturn]] void EndRun(BaseHandle* base, const RunState& run) {
  // The report reaches its file before "OK" is shown: a disk that cannot take
  // it ends the run with its error, never with a false success.
  int error = FlushOutput(g_report);
  if (error != 0) RunFault(error, kPlaceWriteReport);
  RestoreScreen(1, Video().cells);
  PlaceCursor(run.start_row, 1);
  ConsoleWrite(MakeText("OK"));
  NoteLayout(*base);
  CloseBase(*base);
  error = CloseOutputFile(g_report);
  UnregisterFlushHook(FlushReport);
  if (error != 0) RunFault(error, kPlaceCloseReport);
  delete base;
  ExitProgram(0);
}

}  // namespace

void RefuseConsoleIntoBase() {
  if (ArgCount() < 1) return;
  const std::string base(WholeArg(1));
  constexpr int kStreams[] = {kStandardOutput, kStandardError};
  constexpr const char* kStreamWords[] = {"standard output", "standard error"};
  bool refused = false;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const std::string base_file = base + kBaseExtensions[j];
      if (!DescriptorIsFile(kStreams[i], base_file)) continue;
      WithholdStandardStream(kStreams[i]);
      NoteFailure(kErrAccessDenied, kStreamWords[i],
                  std::string("is the base's ") + kBaseFileWords[j] + " " + ResolveName(base_file) +
                      ", which is only ever read");
      refused = true;
    }
  }
  if (refused) RunFault(kErrAccessDenied, kPlaceConsoleIsBase);
}

bool SettleRange(RunSettings& s, int32_t next_mfn) {
  if (next_mfn == std::numeric_limits<int32_t>::min()) return false;
  if (s.first_mfn < 1) s.first_mfn = 1;
  if (s.last_mfn > next_mfn || s.last_mfn == 0) s.last_mfn = next_mfn - 1;
  return true;
}

void RunCheck() {
  TurnWriteSignalsIntoErrors();
  RunState run;
  run.start_row = WhereY();
  if (ArgCount() < 2) ShowUsage();
  // The options are read before the screen is saved: a usage message then
  // stays on the terminal's own screen. Saving the screen shows nothing, so
  // the order is otherwise the same.
  ReadOptions(g_settings);
  SaveScreen(1, Video().cells);
  BaseHandle* base = new (std::nothrow) BaseHandle();
  if (base == nullptr) RunFault(kErrHeapOverflow, kPlaceHandleMemory);
  SplitBaseArgument(WholeArg(1), g_settings);
  g_settings.report_name = WholeArg(2);
  RefuseReportOverBase(g_settings);
  CreateReport(g_settings);
  OpenBase(g_settings.base_path, g_settings.base_name, *base);
  if (!SettleRange(g_settings, NextMfn(*base))) {
    NoteFailure(kErrOverflow, "", "the control record's next MFN is -2147483648: no last MFN");
    RunFault(kErrOverflow, kPlaceSettleRange);
  }
  run.current_mfn = g_settings.first_mfn;
  run.progress_count = 0;
  run.last_key = ' ';
  WriteHeader(*base);
  ExamineRange(*base, run);
  EndRun(base, run);
}

}  // namespace sonda
