#include "outputs/baseline.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "outputs/json_line.h"

namespace sonda {
namespace {

// Lines of the scan's output are short; a longer one is no output of it.
// The buffer grows to the longest only for a line that needs it, so that
// the many audits of a run with a baseline each keep a small one.
constexpr size_t kLineBufferBytes = 1 << 20;
constexpr size_t kFirstLineBufferBytes = 64 * 1024;
// Finding codes a base's lines may name: more is no output of the scan.
constexpr size_t kMostCodesInLines = 256;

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

std::string LineProblem(const std::string& file, int64_t line_number, const std::string& what) {
  return file + ": line " + std::to_string(line_number) + ": " + what;
}

const char* const kCutShort = "the baseline was cut short, or the run that wrote it stopped";

bool VerdictFromWord(const std::string& word, BaseVerdict& verdict) {
  for (int v = 0; v < kBaseVerdicts; ++v) {
    if (word == BaseVerdictWord(BaseVerdict(v))) {
      verdict = BaseVerdict(v);
      return true;
    }
  }
  return false;
}

// The members of a nested object member, or false when it is none.
bool InnerObject(const JsonMember* member, std::vector<JsonMember>& inner) {
  std::string why;
  return member != nullptr && member->kind == JsonKind::Object &&
         ParseJsonObject(member->raw, inner, why);
}

// A count of a nested object: a whole number from 0 on, below 2^40.
bool CountIn(const std::vector<JsonMember>& members, const char* key, int64_t& count) {
  const JsonMember* m = FindMember(members, key);
  if (m == nullptr || !m->is_integer || m->integer < 0 || m->integer >= (int64_t(1) << 40)) {
    return false;
  }
  count = m->integer;
  return true;
}

bool LayoutFromObject(const JsonMember* member, BaseLayout& layout) {
  std::vector<JsonMember> inner;
  if (!InnerObject(member, inner)) return false;
  const JsonMember* leader = FindMember(inner, "leader");
  const JsonMember* order = FindMember(inner, "byte_order");
  const JsonMember* shift = FindMember(inner, "shift");
  if (leader == nullptr || order == nullptr || shift == nullptr || !shift->is_integer ||
      shift->integer < 0 || shift->integer > kMaxShift) {
    return false;
  }
  bool known = false;
  for (int k = 0; k < kLeaderKinds; ++k) {
    if (leader->text == LeaderCode(LeaderKind(k))) {
      layout.leader = LeaderKind(k);
      known = true;
    }
  }
  if (order->text == "little") {
    layout.order = ByteOrder::Little;
  } else if (order->text == "big") {
    layout.order = ByteOrder::Big;
  } else {
    return false;
  }
  layout.shift = uint8_t(shift->integer);
  return known;
}

size_t Components(std::string_view path) {
  size_t n = 1;
  for (char c : path) n += c == '/' ? 1 : 0;
  return n;
}

// The checks of a whole baseline, line by line: the state between lines.
struct BaselineLoad {
  Baseline* baseline = nullptr;
  std::string file;
  int64_t line_number = 0;
  bool open = false;  // a base's lines have begun and its summary not yet come
  bool totals_seen = false;
  int64_t announced = -1;  // bases the first line announces
  int32_t last_mfn = 0;
  MfnCounts in_lines;  // of the record lines of the open base
  std::map<std::string, int64_t> findings_in_lines;
  std::string problem;

  bool Fail(const std::string& what) {
    if (problem.empty()) problem = LineProblem(file, line_number, what);
    return false;
  }
  BaselineSection& Open() { return baseline->sections.back(); }
};

bool ScanLine(BaselineLoad& load, const std::vector<JsonMember>& members) {
  if (load.line_number != 1) return load.Fail("a second first line (two outputs joined?)");
  const JsonMember* format = FindMember(members, "format");
  const JsonMember* bases = FindMember(members, "bases");
  if (format == nullptr || !format->is_integer || format->integer < 1) {
    return load.Fail("a first line without its format");
  }
  if (format->integer > kJsonFormat) {
    return load.Fail("written in format " + std::to_string(format->integer) +
                     ", newer than the format " + std::to_string(kJsonFormat) +
                     " this sonda-scan reads");
  }
  if (bases == nullptr || !bases->is_integer || bases->integer < 0) {
    return load.Fail("a first line without its count of bases");
  }
  load.baseline->format = int(format->integer);
  load.announced = bases->integer;
  return true;
}

// A line of the open base names that base, when it names one at all.
bool OfOpenBase(BaselineLoad& load, const std::vector<JsonMember>& members, const char* what) {
  if (!load.open) {
    return load.Fail(load.baseline->sections.empty()
                         ? std::string("a ") + what + " object before any base object"
                         : std::string("a ") + what + " object after its base's summary");
  }
  const JsonMember* base = FindMember(members, "base");
  if (base != nullptr && base->raw != load.Open().base_json) {
    return load.Fail(std::string("a ") + what + " object of the base " + std::string(base->raw) +
                     " among the lines of " + load.Open().base_json);
  }
  return true;
}

bool BaseLine(BaselineLoad& load, const std::vector<JsonMember>& members, int64_t next_line_at) {
  if (load.open) {
    return load.Fail("the base " + load.Open().base_json +
                     " ends without its summary: " + kCutShort);
  }
  const JsonMember* base = FindMember(members, "base");
  if (base == nullptr || base->kind != JsonKind::String) {
    return load.Fail("a base object without its base");
  }
  BaselineSection section;
  section.file = load.file;
  section.base_json = std::string(base->raw);
  section.name = base->text;
  section.in_characters = load.baseline->format == 0;
  if (const JsonMember* bytes = FindMember(members, "base_bytes"); bytes != nullptr) {
    if (bytes->kind != JsonKind::String || !BytesOfHex(bytes->text, section.name)) {
      return load.Fail("a base object whose base_bytes are not hexadecimal");
    }
  }
  if (const JsonMember* name = FindMember(members, "name"); name != nullptr) {
    if (name->kind != JsonKind::String || name->text.empty()) {
      return load.Fail("a base object whose name is not a text");
    }
    section.name_components = Components(name->text);
  }
  if (const JsonMember* layout = FindMember(members, "layout"); layout != nullptr) {
    if (!LayoutFromObject(layout, section.layout)) {
      return load.Fail("a base object whose layout cannot be read");
    }
    section.has_layout = true;
  }
  section.records_at = next_line_at;
  load.baseline->sections.push_back(std::move(section));
  load.open = true;
  load.last_mfn = 0;
  load.in_lines = MfnCounts{};
  load.findings_in_lines.clear();
  return true;
}

bool RecordLine(BaselineLoad& load, const std::vector<JsonMember>& members) {
  if (!OfOpenBase(load, members, "record")) return false;
  BaselineRecord record;
  if (!ReadRecordObject(members, record)) {
    return load.Fail("a record object without its mfn, status or length");
  }
  if (record.mfn <= load.last_mfn) return load.Fail("records not in rising MFN order");
  load.last_mfn = record.mfn;
  ++load.Open().records;
  MfnCounts& n = load.in_lines;
  ++(record.status == MfnStatus::Active     ? n.active
     : record.status == MfnStatus::Inactive ? n.inactive
     : record.status == MfnStatus::Deleted  ? n.deleted
                                            : n.unused);
  return true;
}

bool FindingLine(BaselineLoad& load, const std::vector<JsonMember>& members) {
  if (!OfOpenBase(load, members, "finding")) return false;
  const JsonMember* code = FindMember(members, "code");
  if (code == nullptr || code->kind != JsonKind::String) {
    return load.Fail("a finding object without its code");
  }
  if (load.findings_in_lines.size() == kMostCodesInLines &&
      load.findings_in_lines.count(code->text) == 0) {
    return load.Fail("finding objects of more codes than sonda-scan has");
  }
  ++load.findings_in_lines[code->text];
  return true;
}

// The summary's counts against the base's record lines.
bool CountsAgree(BaselineLoad& load, const std::vector<JsonMember>& members) {
  BaselineSection& section = load.Open();
  std::vector<JsonMember> counts;
  MfnCounts& c = section.counts;
  if (!InnerObject(FindMember(members, "counts"), counts)) {
    // A base that was not read has none.
    if (section.verdict == BaseVerdict::Unreadable || section.verdict == BaseVerdict::Vanished) {
      return true;
    }
    return load.Fail("the summary of " + section.base_json + " without its counts");
  }
  if (!CountIn(counts, "active", c.active) || !CountIn(counts, "inactive", c.inactive) ||
      !CountIn(counts, "deleted", c.deleted) || !CountIn(counts, "unused", c.unused)) {
    return load.Fail("the summary of " + section.base_json + " with counts that cannot be read");
  }
  section.counted = true;
  const int64_t mfns = c.active + c.inactive + c.deleted + c.unused;
  if (section.records == 0 && mfns > 0) {
    return load.Fail("a base without record objects (write the baseline with --json --records)");
  }
  const MfnCounts& n = load.in_lines;
  if (section.records > 0 && (n.active != c.active || n.inactive != c.inactive ||
                              n.deleted != c.deleted || n.unused != c.unused)) {
    return load.Fail("the record lines of " + section.base_json + " (" +
                     std::to_string(section.records) + ") disagree with its summary's counts (" +
                     std::to_string(mfns) + " MFNs): " + kCutShort + ", or it was changed");
  }
  return true;
}

bool FindingsAgree(BaselineLoad& load, const std::vector<JsonMember>& members) {
  std::vector<JsonMember> findings;
  if (!InnerObject(FindMember(members, "findings"), findings)) {
    return load.Fail("the summary of " + load.Open().base_json + " without its findings");
  }
  std::map<std::string, int64_t> in_summary;
  for (const JsonMember& m : findings) {
    if (!m.is_integer || m.integer < 1) {
      return load.Fail("the summary of " + load.Open().base_json +
                       " with findings that cannot be read");
    }
    in_summary[m.key] = m.integer;
  }
  if (in_summary != load.findings_in_lines) {
    return load.Fail("the finding lines of " + load.Open().base_json +
                     " disagree with its summary's findings: " + kCutShort + ", or it was changed");
  }
  return true;
}

bool SummaryLine(BaselineLoad& load, const std::vector<JsonMember>& members) {
  if (!OfOpenBase(load, members, "summary")) return false;
  BaselineSection& section = load.Open();
  const JsonMember* verdict = FindMember(members, "verdict");
  if (verdict == nullptr || verdict->kind != JsonKind::String ||
      !VerdictFromWord(verdict->text, section.verdict)) {
    return load.Fail("the summary of " + section.base_json + " without a verdict");
  }
  if (!CountsAgree(load, members) || !FindingsAgree(load, members)) return false;
  load.open = false;
  return true;
}

bool TotalsLine(BaselineLoad& load, const std::vector<JsonMember>& members) {
  if (load.open) {
    return load.Fail("the base " + load.Open().base_json +
                     " ends without its summary: " + kCutShort);
  }
  const std::vector<BaselineSection>& sections = load.baseline->sections;
  int64_t bases = 0;
  std::vector<JsonMember> verdicts;
  if (!CountIn(members, "bases", bases) ||
      !InnerObject(FindMember(members, "verdicts"), verdicts)) {
    return load.Fail("a totals object without its counts");
  }
  if (bases != int64_t(sections.size())) {
    return load.Fail("the totals count " + std::to_string(bases) + " bases, the lines " +
                     std::to_string(sections.size()) + ": " + kCutShort + ", or it was changed");
  }
  for (int v = 0; v < kBaseVerdicts; ++v) {
    int64_t said = 0, found = 0;
    for (const BaselineSection& section : sections) found += int(section.verdict) == v ? 1 : 0;
    if (!CountIn(verdicts, BaseVerdictWord(BaseVerdict(v)), said) || said != found) {
      return load.Fail(std::string("the totals disagree with the summaries on the bases ") +
                       BaseVerdictWord(BaseVerdict(v)));
    }
  }
  load.totals_seen = true;
  return true;
}

bool CheckLine(BaselineLoad& load, const std::string& line, int64_t next_line_at) {
  std::vector<JsonMember> members;
  std::string why;
  if (!ParseJsonObject(line, members, why)) return load.Fail("not a JSON object (" + why + ")");
  const JsonMember* type = FindMember(members, "type");
  const std::string kind = type != nullptr && type->kind == JsonKind::String ? type->text : "";
  if (kind == "scan") return ScanLine(load, members);
  if (load.totals_seen) return load.Fail("a line after the totals line");
  if (kind == "base") return BaseLine(load, members, next_line_at);
  if (kind == "record") return RecordLine(load, members);
  if (kind == "finding") return FindingLine(load, members);
  if (kind == "summary") return SummaryLine(load, members);
  if (kind == "totals") return TotalsLine(load, members);
  return load.Fail("not a line of sonda-scan --json");
}

// What a baseline that read to its end still lacks, or "".
std::string EndProblem(const BaselineLoad& load) {
  const Baseline& baseline = *load.baseline;
  const std::string at = baseline.file + ": ";
  if (load.open) {
    return at + "the base " + baseline.sections.back().base_json +
           " ends without its summary: " + kCutShort;
  }
  if (baseline.sections.empty()) return at + "no base in it";
  if (baseline.format == 0) return "";
  if (load.announced != int64_t(baseline.sections.size())) {
    return at + "it holds " + std::to_string(baseline.sections.size()) + " of the " +
           std::to_string(load.announced) + " bases its first line announces: " + kCutShort;
  }
  if (!load.totals_seen) return at + "it does not end with its totals line: " + kCutShort;
  return "";
}

// How many of the last components of two paths are the same.
size_t SharedTail(std::string_view a, std::string_view b) {
  size_t shared = 0;
  for (;;) {
    const size_t slash_a = a.rfind('/'), slash_b = b.rfind('/');
    const std::string_view last_a = slash_a == std::string_view::npos ? a : a.substr(slash_a + 1);
    const std::string_view last_b = slash_b == std::string_view::npos ? b : b.substr(slash_b + 1);
    if (last_a != last_b || last_a.empty()) return shared;
    ++shared;
    if (slash_a == std::string_view::npos || slash_b == std::string_view::npos) return shared;
    a = a.substr(0, slash_a);
    b = b.substr(0, slash_b);
  }
}

// The last `count` components of `path` (all of it when it has fewer).
std::string_view LastComponents(std::string_view path, size_t count) {
  size_t at = path.size();
  for (size_t n = 0; n < count; ++n) {
    const size_t slash = path.rfind('/', at == 0 ? 0 : at - 1);
    if (slash == std::string_view::npos || at == 0) return path;
    at = slash;
  }
  return path.substr(at + 1);
}

// A scanned base's path as a section may have written it: its bytes, or,
// in an output before base_bytes, its characters.
std::string AsSectionWrote(const BaselineSection& section, const std::string& bytes) {
  return section.in_characters ? BytesAsCharacters(bytes) : bytes;
}

// How well a section fits a base by the end of its path (0: not at all):
// the base's name below its operand, or the section's whole path, must be
// among the components they share.
size_t TailFit(const BaselineSection& section, const ScannedName& base) {
  const std::string path = AsSectionWrote(section, base.path);
  const size_t shared = SharedTail(section.name, path);
  if (shared == 0) return 0;
  if (shared >= Components(AsSectionWrote(section, base.relative)) ||
      shared >= Components(section.name)) {
    return shared;
  }
  return 0;
}

}  // namespace

void StartLines(LineReader& reader, int64_t offset) {
  reader.buffer.assign(kFirstLineBufferBytes, '\0');
  reader.buffer_at = offset;
  reader.start = 0;
  reader.fill = 0;
  reader.error = 0;
  reader.too_long = false;
}

bool NextLine(LineReader& reader, std::string& line, int64_t& line_at) {
  for (;;) {
    char* const begin = reader.buffer.data() + reader.start;
    const size_t held = reader.fill - reader.start;
    if (const void* end = std::memchr(begin, '\n', held); end != nullptr) {
      const size_t length = size_t(static_cast<const char*>(end) - begin);
      line.assign(begin, length);
      line_at = reader.buffer_at + int64_t(reader.start);
      reader.start += length + 1;
      return true;
    }
    // No line end in what is held: move it to the front and read on.
    if (held == reader.buffer.size()) {  // held from the buffer's start
      if (held == kLineBufferBytes) {
        reader.too_long = true;
        return false;
      }
      reader.buffer.resize(std::min(held * 2, kLineBufferBytes));
    } else {
      std::memmove(reader.buffer.data(), begin, held);
    }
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
  baseline = Baseline{};
  baseline.file = file;
  LineReader reader;
  if (int error = OpenPlainFile(file, reader.file); error != 0) {
    return file + ": cannot be opened: " + DosErrorText(error);
  }
  StartLines(reader, 0);
  BaselineLoad load;
  load.baseline = &baseline;
  load.file = file;
  std::string line;
  int64_t line_at = 0;
  while (NextLine(reader, line, line_at)) {
    ++load.line_number;
    if (!CheckLine(load, line, line_at + int64_t(line.size()) + 1)) break;
  }
  std::string problem = load.problem;
  if (problem.empty() && reader.too_long) problem = file + ": a line too long for its output";
  if (problem.empty() && reader.error != 0) {
    problem = file + ": cannot be read: " + DosErrorText(reader.error);
  }
  if (problem.empty()) problem = EndProblem(load);
  ClosePlainFile(reader.file);
  return problem;
}

namespace {

// Of the sections `fits` says may be `base`'s, the one: the one that
// shares the most of the path's last components, then the one with the
// fewest components besides. -1 for none; -2 (and `problem`) when two are
// alike.
template <typename Fits>
int BestSection(const Baseline& baseline, const std::vector<bool>& taken, const ScannedName& base,
                Fits fits, std::string& problem) {
  const std::vector<BaselineSection>& sections = baseline.sections;
  int best = -1, tied = -1;
  size_t best_shared = 0, best_rest = 0;
  for (size_t s = 0; s < sections.size(); ++s) {
    if (taken[s] || !fits(sections[s])) continue;
    const size_t shared = SharedTail(sections[s].name, AsSectionWrote(sections[s], base.path));
    const size_t rest =
        Components(sections[s].name) - std::min(shared, Components(sections[s].name));
    if (best < 0 || shared > best_shared || (shared == best_shared && rest < best_rest)) {
      best = int(s);
      tied = -1;
      best_shared = shared;
      best_rest = rest;
    } else if (shared == best_shared && rest == best_rest) {
      tied = int(s);
    }
  }
  if (tied < 0) return best;
  problem = baseline.file + ": more than one of its bases may be " + base.path + ": " +
            sections[size_t(best)].base_json + " and " + sections[size_t(tied)].base_json;
  return -2;
}

}  // namespace

std::string NameOfSection(const BaselineSection& section) {
  if (section.name_components == 0) return "";
  return std::string(LastComponents(section.name, section.name_components));
}

BaselineMatch MatchBaseline(const Baseline& baseline, const std::vector<ScannedName>& bases,
                            bool renamed) {
  BaselineMatch match;
  match.section_of.assign(bases.size(), -1);
  const std::vector<BaselineSection>& sections = baseline.sections;
  std::vector<bool> taken(sections.size(), false);
  for (size_t s = 0; s < sections.size(); ++s) {
    taken[s] = sections[s].verdict == BaseVerdict::Vanished;
  }
  auto take = [&](size_t b, int s) {
    match.section_of[b] = s;
    taken[size_t(s)] = true;
  };
  // Its own path first, for every base.
  for (size_t b = 0; b < bases.size(); ++b) {
    for (size_t s = 0; s < sections.size() && match.section_of[b] < 0; ++s) {
      if (!taken[s] && sections[s].name == AsSectionWrote(sections[s], bases[b].path)) {
        take(b, int(s));
      }
    }
  }
  // Then its name below its operand; then, of the sections without a name,
  // the end of its path.
  for (int round = 0; round < 2; ++round) {
    for (size_t b = 0; b < bases.size(); ++b) {
      if (match.section_of[b] >= 0) continue;
      const ScannedName& base = bases[b];
      auto by_name = [&base](const BaselineSection& section) {
        return section.name_components > 0 &&
               LastComponents(section.name, section.name_components) ==
                   AsSectionWrote(section, base.relative);
      };
      auto by_tail = [&base](const BaselineSection& section) {
        return section.name_components == 0 && TailFit(section, base) > 0;
      };
      const int s = round == 0 ? BestSection(baseline, taken, base, by_name, match.problem)
                               : BestSection(baseline, taken, base, by_tail, match.problem);
      if (s == -2) return match;
      if (s >= 0) take(b, s);
    }
  }
  std::vector<int> open;
  for (size_t s = 0; s < sections.size(); ++s) {
    if (!taken[s]) open.push_back(int(s));
  }
  size_t live = 0;
  for (const BaselineSection& section : sections) {
    live += section.verdict == BaseVerdict::Vanished ? 0 : 1;
  }
  if (bases.size() == 1 && live == 1 && open.size() == 1 && match.section_of[0] < 0) {
    if (!renamed) {
      match.problem = baseline.file + " holds the base " + sections[size_t(open[0])].base_json +
                      ", not " + bases[0].path + " (--baseline-renamed compares them all the same)";
      return match;
    }
    match.section_of[0] = open[0];
    open.clear();
  }
  match.vanished = std::move(open);
  return match;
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
