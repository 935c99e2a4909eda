// A baseline: an earlier `--json --records` output of the scan, to compare
// a base with. The whole file is checked once at the start, and where each
// base's records begin is kept (fixed memory per base); each audit then
// reads its base's records again, in MFN order, beside its own MFNs,
// through a SectionRecords source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audit.h"
#include "files/files.h"

namespace sonda {

// One base's part of a baseline file.
struct BaselineSection {
  std::string file;        // the baseline file's name
  std::string base_json;   // the "base" value as written, quotes included
  int64_t records_at = 0;  // byte offset of the line after its base object
  int64_t records = 0;
};

struct Baseline {
  std::string file;
  std::vector<BaselineSection> sections;
};

// Reads and checks `file`: every line a JSON object of the scan's output,
// each base's record objects after it in rising MFN order, and the records
// there for a base whose summary counts any MFN. Returns "" or what is
// wrong with it.
std::string LoadBaseline(const std::string& file, Baseline& baseline);

// The section of the base written as `base_json` (AppendJsonString of its
// path); when none has that name and both the baseline and the scan hold a
// single base, that one. nullptr when there is none.
const BaselineSection* FindSection(const Baseline& baseline, const std::string& base_json,
                                   bool single_base_scanned);

// Lines of a file, read through a buffer of fixed size.
struct LineReader {
  PlainFile file;
  std::vector<char> buffer;
  int64_t buffer_at = 0;  // file offset of buffer[0]
  size_t start = 0;       // the next line begins at buffer[start]
  size_t fill = 0;
  int error = 0;          // DOS error of a read
  bool too_long = false;  // a line longer than the buffer
};

// REQUIRES: the file is open and `reader` new.
void StartLines(LineReader& reader, int64_t offset);
// The next line without its line end, and where it begins in the file.
// False at the end of the file, on a read error or on a line too long.
bool NextLine(LineReader& reader, std::string& line, int64_t& line_at);

// A section's records read back in order.
struct BaselineCursor {
  LineReader lines;
  bool done = false;
  std::string problem;  // set when the file no longer reads as it did
};
// Returns 0 or the DOS error of opening the file.
int OpenBaselineCursor(const BaselineSection& section, BaselineCursor& cursor);
// The next record of the section; false after its last one.
bool NextBaselineRecord(BaselineCursor& cursor, BaselineRecord& record);
void CloseBaselineCursor(BaselineCursor& cursor);

// A section's records as the baseline source of an audit: the file is
// opened when the first record is asked for, and closed when the source
// goes. Its problems are worded as the audit's error text.
class SectionRecords final : public BaselineSource {
 public:
  explicit SectionRecords(const BaselineSection& section) : section_(section) {}
  SectionRecords(const SectionRecords&) = delete;
  SectionRecords& operator=(const SectionRecords&) = delete;
  ~SectionRecords();
  BaselineStep Next(BaselineRecord& record) override;
  int Problem(std::string& text) override;

 private:
  const BaselineSection& section_;
  BaselineCursor cursor_;
  bool opened_ = false;
  int error_ = 0;
  std::string text_;
};

}  // namespace sonda
