#include "outputs/baseline.h"

#include <cstring>

#include "outputs/json_line.h"

namespace sonda {
namespace {

// Lines of the scan's output are short; a longer one is no output of it.
constexpr size_t kLineBufferBytes = 1 << 20;

bool StatusFromWord(const std::string& word, MfnStatus& status) {
  for (MfnStatus s :
       {MfnStatus::Active, MfnStatus::Inactive, MfnStatus::Deleted, MfnStatus::Unused}) {
    if (word == StatusWord(s)) {
      status = s;
      return true;
    }
  }
  return false;
}

// A record object's MFN, status and length; false when it lacks one.
bool ReadRecordObject(const std::vector<JsonMember>& members, BaselineRecord& record) {
  const JsonMember* mfn = FindMember(members, "mfn");
  const JsonMember* status = FindMember(members, "status");
  const JsonMember* length = FindMember(members, "length");
  if (mfn == nullptr || !mfn->is_integer || mfn->integer < 1 || mfn->integer > INT32_MAX) {
    return false;
  }
  if (status == nullptr || status->kind != JsonKind::String ||
      !StatusFromWord(status->text, record.status)) {
    return false;
  }
  if (length == nullptr || !length->is_integer) return false;
  record.mfn = int32_t(mfn->integer);
  record.length = length->integer;
  return true;
}

// The sum of a summary's counts; -1 when it has none that read.
int64_t SummaryMfns(const std::vector<JsonMember>& members) {
  const JsonMember* counts = FindMember(members, "counts");
  if (counts == nullptr || counts->kind != JsonKind::Object) return -1;
  std::vector<JsonMember> inner;
  std::string why;
  if (!ParseJsonObject(counts->raw, inner, why)) return -1;
  int64_t sum = 0;
  for (const JsonMember& m : inner) {
    if (m.is_integer && m.integer > 0 && m.integer < (int64_t(1) << 40)) sum += m.integer;
  }
  return sum;
}

std::string LineProblem(const std::string& file, int64_t line_number, const std::string& what) {
  return file + ": line " + std::to_string(line_number) + ": " + what;
}

}  // namespace

void StartLines(LineReader& reader, int64_t offset) {
  reader.buffer.assign(kLineBufferBytes, '\0');
  reader.buffer_at = offset;
  reader.start = 0;
  reader.fill = 0;
  reader.error = 0;
  reader.too_long = false;
}

bool NextLine(LineReader& reader, std::string& line, int64_t& line_at) {
  for (;;) {
    const char* begin = reader.buffer.data() + reader.start;
    const size_t held = reader.fill - reader.start;
    if (const void* end = std::memchr(begin, '\n', held); end != nullptr) {
      const size_t length = size_t(static_cast<const char*>(end) - begin);
      line.assign(begin, length);
      line_at = reader.buffer_at + int64_t(reader.start);
      reader.start += length + 1;
      return true;
    }
    // No line end in what is held: move it to the front and read on.
    if (held == reader.buffer.size()) {
      reader.too_long = true;
      return false;
    }
    std::memmove(reader.buffer.data(), begin, held);
    reader.buffer_at += int64_t(reader.start);
    reader.start = 0;
    reader.fill = held;
    int64_t got = 0;
    reader.error = ReadPlainAt(reader.file, reader.buffer_at + int64_t(held),
                               reinterpret_cast<unsigned char*>(reader.buffer.data()) + held,
                               int64_t(reader.buffer.size() - held), &got);
    if (reader.error != 0) return false;
    reader.fill += size_t(got);
    if (got == 0) {
      if (held == 0) return false;
      // The last line has no line end.
      line.assign(reader.buffer.data(), held);
      line_at = reader.buffer_at;
      reader.start = reader.fill;
      return true;
    }
  }
}

std::string LoadBaseline(const std::string& file, Baseline& baseline) {
  baseline.file = file;
  baseline.sections.clear();
  LineReader reader;
  if (int error = OpenPlainFile(file, reader.file); error != 0) {
    return file + ": cannot be opened (error " + std::to_string(error) + ")";
  }
  StartLines(reader, 0);
  std::string line, why;
  std::vector<JsonMember> members;
  int64_t line_at = 0, line_number = 0;
  int32_t last_mfn = 0;
  std::string problem;
  while (problem.empty() && NextLine(reader, line, line_at)) {
    ++line_number;
    if (!ParseJsonObject(line, members, why)) {
      problem = LineProblem(file, line_number, "not a JSON object (" + why + ")");
      break;
    }
    const JsonMember* type = FindMember(members, "type");
    const std::string kind = type != nullptr && type->kind == JsonKind::String ? type->text : "";
    if (kind == "base") {
      const JsonMember* base = FindMember(members, "base");
      if (base == nullptr || base->kind != JsonKind::String) {
        problem = LineProblem(file, line_number, "a base object without its base");
        break;
      }
      BaselineSection section;
      section.file = file;
      section.base_json = std::string(base->raw);
      section.records_at = line_at + int64_t(line.size()) + 1;
      baseline.sections.push_back(section);
      last_mfn = 0;
    } else if (kind == "record") {
      BaselineRecord record;
      if (baseline.sections.empty()) {
        problem = LineProblem(file, line_number, "a record object before any base object");
      } else if (!ReadRecordObject(members, record)) {
        problem = LineProblem(file, line_number,
                              "a record object without its mfn, status or "
                              "length");
      } else if (record.mfn <= last_mfn) {
        problem = LineProblem(file, line_number, "records not in rising MFN order");
      } else {
        last_mfn = record.mfn;
        ++baseline.sections.back().records;
      }
    } else if (kind == "summary") {
      if (!baseline.sections.empty() && baseline.sections.back().records == 0 &&
          SummaryMfns(members) > 0) {
        problem = LineProblem(file, line_number,
                              "a base without record objects (write the baseline with --json "
                              "--records)");
      }
    } else if (kind != "finding") {
      problem = LineProblem(file, line_number, "not a line of sonda-scan --json");
    }
  }
  if (problem.empty() && reader.too_long) problem = file + ": a line too long for its output";
  if (problem.empty() && reader.error != 0) {
    problem = file + ": read error " + std::to_string(reader.error);
  }
  if (problem.empty() && baseline.sections.empty()) problem = file + ": no base in it";
  ClosePlainFile(reader.file);
  return problem;
}

const BaselineSection* FindSection(const Baseline& baseline, const std::string& base_json,
                                   bool single_base_scanned) {
  for (const BaselineSection& section : baseline.sections) {
    if (section.base_json == base_json) return &section;
  }
  if (single_base_scanned && baseline.sections.size() == 1) return &baseline.sections[0];
  return nullptr;
}

int OpenBaselineCursor(const BaselineSection& section, BaselineCursor& cursor) {
  cursor.done = false;
  cursor.problem.clear();
  if (int error = OpenPlainFile(section.file, cursor.lines.file); error != 0) return error;
  StartLines(cursor.lines, section.records_at);
  return 0;
}

bool NextBaselineRecord(BaselineCursor& cursor, BaselineRecord& record) {
  std::string line, why;
  std::vector<JsonMember> members;
  int64_t line_at = 0;
  while (!cursor.done && NextLine(cursor.lines, line, line_at)) {
    const JsonMember* type = nullptr;
    if (ParseJsonObject(line, members, why)) type = FindMember(members, "type");
    if (type == nullptr || type->kind != JsonKind::String) {
      cursor.problem = "the baseline changed while it was read";
      break;
    }
    if (type->text == "finding") continue;
    if (type->text != "record") break;  // the summary or the next base: the section ends
    if (ReadRecordObject(members, record)) return true;
    cursor.problem = "the baseline changed while it was read";
    break;
  }
  if (cursor.lines.error != 0 || cursor.lines.too_long) {
    cursor.problem = "the baseline changed while it was read";
  }
  cursor.done = true;
  return false;
}

void CloseBaselineCursor(BaselineCursor& cursor) { ClosePlainFile(cursor.lines.file); }

SectionRecords::~SectionRecords() {
  if (opened_) CloseBaselineCursor(cursor_);
}

BaselineStep SectionRecords::Next(BaselineRecord& record) {
  if (error_ != 0) return BaselineStep::Broken;
  if (!opened_) {
    if (int error = OpenBaselineCursor(section_, cursor_); error != 0) {
      error_ = error;
      text_ = "cannot read the baseline " + section_.file + ": " + DosErrorText(error);
      return BaselineStep::Broken;
    }
    opened_ = true;
  }
  if (NextBaselineRecord(cursor_, record)) return BaselineStep::Record;
  if (cursor_.problem.empty()) return BaselineStep::End;
  error_ = kErrDiskRead;
  text_ = section_.file + ": " + cursor_.problem;
  return BaselineStep::Broken;
}

int SectionRecords::Problem(std::string& text) {
  text = text_;
  return error_;
}

}  // namespace sonda
