// What the scan writes on standard output: a scanned base as text (a
// summary for people) or as JSON Lines (one object per line, for scripts),
// from the plain data of its audit; a base that could not be read and a
// base of the baseline that is gone, each in its own section; and the run
// as a whole, its first JSON line and its totals.
//
// Every JSON line about a base carries its "base"; a name that is not
// valid UTF-8 is written with replacement characters there, and with its
// bytes in hexadecimal beside it ("base_bytes").
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/audit.h"
#include "outputs/layout_words.h"

namespace sonda {

// Where output goes, a buffer of whole lines at a time. `write` returns 0
// or a DOS error.
struct OutputTarget {
  int (*write)(void* context, const char* data, size_t size) = nullptr;
  void* context = nullptr;
};

// Lines gathered into a buffer of fixed size and handed to the target when
// it fills and at the end, so that the target only ever sees whole lines.
struct LineSink {
  OutputTarget target;
  std::string buffer;
  int error = 0;  // the first error of the target; nothing is written after it
};

constexpr size_t kSinkBufferBytes = 64 * 1024;

// Appends a line (given without its line end).
void EmitLine(LineSink& sink, std::string_view line);
// Hands what is gathered to the target; returns sink.error.
int FlushSink(LineSink& sink);

struct OutputOptions {
  bool json = false;
  bool records = false;  // one line per MFN too
  bool quiet = false;    // text only: nothing of a clean base
};

// What a run says of each base it reports: its audit's verdict, or that it
// could not be read, or (with a baseline) that it is gone.
enum class BaseVerdict : uint8_t { Clean, Warnings, Damaged, Unreadable, Vanished };
constexpr int kBaseVerdicts = 5;

// "clean", "warnings", "damaged", "unreadable", "vanished".
const char* BaseVerdictWord(BaseVerdict verdict);
// "clean", "warnings", "damaged".
const char* VerdictWord(Verdict verdict);
BaseVerdict VerdictOfAudit(const BaseAudit& audit);
// The exit status of a base: 0 clean, 1 warnings (a vanished base too), 2
// damage, 3 unreadable.
int ExitStatusOfVerdict(BaseVerdict verdict);
int ExitStatusOf(const BaseAudit& audit);

// Writes the base's lines: for JSON the base object (with `name`, the
// base's path below the operand it was found by, or its last component for
// a base named by itself), with `records` one record object per MFN, the
// findings and the summary; for text a summary block, but nothing with
// `quiet` when the base is clean. Stops early, after whole lines, when
// `cancel` becomes true.
void WriteBaseOutput(const BaseAudit& result, std::string_view name, const OutputOptions& options,
                     LineSink& sink, const std::atomic<bool>* cancel);

// A base that could not be read, and why: its text section, or its base and
// summary lines (verdict "unreadable", the reason in both).
void WriteUnreadableOutput(const std::string& base, std::string_view name, const std::string& why,
                           const OutputOptions& options, LineSink& sink);

// What the baseline said of a base that is gone.
struct VanishedBase {
  std::string base;
  std::string name;      // as the baseline names it ("" when it does not)
  bool counted = false;  // the baseline gave its counts (it read the base)
  MfnCounts counts;
};
// A base of the baseline the run did not find: its text section, or its
// base, finding (base-vanished) and summary lines (verdict "vanished").
void WriteVanishedOutput(const VanishedBase& gone, const OutputOptions& options, LineSink& sink);
// The base-vanished finding of such a base.
Finding VanishedFinding();

// The run as a whole: the bases of each verdict and the findings of each
// severity.
struct RunTotals {
  int64_t bases[kBaseVerdicts] = {};
  int64_t findings[3] = {};  // by Severity
};
void CountBase(RunTotals& totals, BaseVerdict verdict, const int64_t by_severity[3]);

// The first line of the JSON output: the format of the lines, the program
// and its version, and the count of bases that follow.
constexpr int kJsonFormat = 1;
std::string JsonScanLine(std::string_view version, size_t bases);
// The totals line: JSON, or the text one (wrapped within 80 columns).
void WriteTotals(const RunTotals& totals, const OutputOptions& options, LineSink& sink);

}  // namespace sonda
