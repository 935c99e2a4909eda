// The pieces of the programs' text outcomes: counts with their thousands
// grouped, words wrapped into lines under an indent, and runs of MFNs.
#pragma once

#include <cstdint>
#include <string>

#include "outputs/scan_output.h"

namespace sonda {

// The text width the outcomes wrap at.
constexpr size_t kTextWidth = 78;

// 1234567 as "1,234,567".
std::string Grouped(int64_t value);

// `text` padded with blanks on the right, or on the left, to `width`.
std::string Padded(std::string text, size_t width);
std::string RightAligned(const std::string& text, size_t width);

// Lines of words joined by ", " (or by blanks alone), wrapped at
// kTextWidth under `indent`.
class WrappedList {
 public:
  WrappedList(LineSink& sink, std::string head, size_t indent, bool commas = true)
      : sink_(sink), line_(std::move(head)), indent_(indent), commas_(commas) {}
  void Add(const std::string& item);
  void End() { EmitLine(sink_, line_); }

 private:
  LineSink& sink_;
  std::string line_;
  size_t indent_;
  bool commas_;
  int64_t items_ = 0;
};

// The words of `text` into the list, one by one.
void AddWords(WrappedList& list, const std::string& text);

// The MFNs from 1 to `highest` for which `has(mfn)` holds, as runs after
// `head`: "MFN 1-99, 101, 103-200".
template <typename Has>
void ListMfns(LineSink& sink, const std::string& head, int32_t highest, Has has) {
  WrappedList list(sink, head + "MFN", head.size() + 4);
  for (int32_t mfn = 1; mfn <= highest;) {
    if (!has(mfn)) {
      ++mfn;
      continue;
    }
    int32_t last = mfn;
    while (last < highest && has(last + 1)) ++last;
    list.Add(last == mfn ? std::to_string(mfn) : std::to_string(mfn) + "-" + std::to_string(last));
    mfn = last + 1;
  }
  list.End();
}

}  // namespace sonda
