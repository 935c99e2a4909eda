// A scanned base as text (a summary for people) or as JSON Lines (one
// object per line, for scripts), from the plain data of its audit.
#pragma once

#include <atomic>
#include <cstddef>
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
};

// Writes the base's lines: for JSON the base object, with `records` one
// record object per MFN, the findings and the summary; for text a summary
// block. Stops early, after whole lines, when `cancel` becomes true.
void WriteBaseOutput(const BaseAudit& result, const OutputOptions& options, LineSink& sink,
                     const std::atomic<bool>* cancel);

// "clean", "warnings", "damaged".
const char* VerdictWord(Verdict verdict);

// The exit status sonda-scan gives a base: 0 clean, 1 warnings, 2 damage,
// 3 unreadable.
int ExitStatusOf(const BaseAudit& audit);

}  // namespace sonda
