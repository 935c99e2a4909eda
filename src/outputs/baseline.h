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
#include "outputs/scan_output.h"

namespace sonda {

// One base's part of a baseline file.
struct BaselineSection {
  std::string file;            // the baseline file's name
  std::string base_json;       // the "base" value as written, quotes included
  std::string name;            // the base's path: its bytes (base_bytes), else its text
  bool in_characters = false;  // an output before base_bytes: a byte not UTF-8 may be a character
  // The base's name below its operand is the last so many components of
  // `name` (its "name" key); 0 when the output gives none.
  size_t name_components = 0;
  int64_t records_at = 0;  // byte offset of the line after its base object
  int64_t records = 0;
  BaseVerdict verdict = BaseVerdict::Clean;  // of its summary
  bool has_layout = false;                   // its base line gives the layout it was read in
  BaseLayout layout;
  bool counted = false;  // its summary gives the counts of a base read
  MfnCounts counts;
};

// The section's base's name below its operand, "" when it gives none.
std::string NameOfSection(const BaselineSection& section);

struct Baseline {
  std::string file;
  int format = 0;  // of its first line; 0 for an output that has none
  std::vector<BaselineSection> sections;
};

// Reads and checks `file`: every line a JSON object of the scan's output,
// each base's record objects after it in rising MFN order, its summary
// after its lines, the record lines of each base agreeing with its
// summary's counts (and present when the summary counts any MFN) and its
// finding lines with the summary's findings; from the output of format 1
// on, the count of bases its first line announces and the totals line
// last, so that a file cut short, or the output of a run that was stopped,
// is never taken for the whole. A base that could not be read, or had
// vanished, has a summary without counts. Returns "" or what is wrong with
// it.
std::string LoadBaseline(const std::string& file, Baseline& baseline);

// A base of the run, to be matched with its part of the baseline: its path
// and its name below its operand (its last component for a base named).
struct ScannedName {
  std::string path;
  std::string relative;
};

// Which section each base of a run is compared with, so that a scan
// started from another directory, or naming the directory another way,
// finds the same parts. A base takes the section of its path; failing
// that, the one of its name below its operand; failing that, of a
// section that gives no name (an earlier output), the one whose path ends
// with the base's name or that the base's path ends with. Where several
// could be, the one that shares the most of the path's last components
// and then has the fewest others; else the baseline is refused. A section
// of a base that had vanished already is no one's. When the run and the
// baseline hold a single base each, of different names, the baseline is
// refused (it is likely another base's), unless `renamed` says to compare
// them anyway.
struct BaselineMatch {
  std::vector<int> section_of;  // per base: its section, or -1 (a base new to the baseline)
  std::vector<int> vanished;    // the sections no base took, in the baseline's order
  std::string problem;          // "" or why the baseline cannot serve these bases
};
BaselineMatch MatchBaseline(const Baseline& baseline, const std::vector<ScannedName>& bases,
                            bool renamed);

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
