/*
 * Writes the results of a scan to a LineSink, as JSON Lines or as text for a terminal.
 * WriteBaseOutput takes one audited base through its lines in a fixed order, and two sibling
 * functions do the same for a base that could not be read or has vanished. Lines gather in the
 * sink's buffer, which FlushSink hands to the target; the first write error stays in the sink and
 * stops later writes. CountBase adds up verdicts and findings over the run, and WriteTotals prints
 * them.
 */
#include "outputs/scan_output.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

#include "outputs/finding_runs.h"
#include "outputs/json_line.h"
#include "outputs/shown_text.h"

namespace sonda {
namespace {

// Starts with a comma, so the object must already have a member. The key is written as it stands,
// without escaping; the value is escaped.
void AppendStringField(std::string& out, const char* key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonText(out, value);
}

// ,"base":"..." for every line about the base, with the name's bytes
// beside it when it is not UTF-8.
std::string BaseField(std::string_view base) {
  std::string field;
  AppendStringField(field, "base", base);
  // The replacement character hides which byte was there, so the exact name goes out in
  // hexadecimal: caf and the byte E9 give "636166e9".
  if (!IsUtf8(base)) {
    field += ",\"base_bytes\":\"";
    field += HexBytes(base);
    field += '"';
  }
  return field;
}

// A null `cancel` means the work cannot be stopped. Relaxed order is enough to poll the flag's own
// value.
bool Stopped(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Block, offset, fields and length of an MFN as its record line gives them:
// block and offset as the entry gives them (offset from 0), fields and
// length from the leader where the entry puts a record.
struct RecordValues {
  MfnStatus status;
  int64_t block, offset, fields, length;
};

// Longer than any record line but its base: six numbers of at most 20
// characters and the words around them.
constexpr size_t kLongestRecordLine = 256;

RecordValues ValuesOf(const BaseAudit& r, int32_t mfn) {
  const EntryPlace place = PlaceOfMfn(r, mfn);
  // MFNs count from 1, the arrays from 0, so mfn must be at least 1.
  const size_t i = size_t(mfn - 1);
  RecordValues v{MfnStatusOf(place), place.block, place.offset, 0, 0};
  // Without a record at the place, or without a leader read there, fields and length stay 0 and
  // the arrays are not consulted.
  if (HasRecord(place) && (r.mfns.flags[i] & kMfnLeaderRead) != 0) {
    v.fields = r.mfns.fields[i];
    v.length = r.mfns.lengths[i];
  }
  return v;
}

// {"type":"base","base":...,"name":... of every base line.
std::string BaseLineHead(const std::string& base_field, std::string_view name) {
  std::string line = "{\"type\":\"base\"" + base_field;
  if (!name.empty()) AppendStringField(line, "name", name);
  return line;
}

// The nested layout object is built by hand because its first member takes no comma, while
// AppendKey and AppendField begin with one.
void JsonBase(const BaseAudit& r, std::string_view name, const std::string& base_field,
              LineSink& sink) {
  std::string line = BaseLineHead(base_field, name);
  line += ",\"layout\":{\"leader\":\"";
  line += LeaderCode(r.layout.leader);
  line += "\",\"byte_order\":\"";
  line += ByteOrderWord(r.layout.order);
  line += "\",\"shift\":";
  AppendNumber(line, r.layout.shift);
  line += "}";
  AppendField(line, "next_mfn", r.control.next_mfn);
  AppendField(line, "next_block", r.control.next_block);
  AppendField(line, "next_offset", NextOffsetOf(r));
  AppendField(line, "master_bytes", r.master_bytes);
  AppendField(line, "xref_bytes", r.xref_bytes);
  line += "}";
  EmitLine(sink, line);
}

// Text of known length at p; returns the end.
template <size_t N>
char* Put(char* p, const char (&text)[N]) {
  // N counts the literal's terminating null, which must not reach the output, hence N - 1.
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// An int64_t needs at most 20 characters, so 24 suffice; the caller must have that much room at p.
// No terminator is written.
char* PutNumber(char* p, int64_t value) { return std::to_chars(p, p + 24, value).ptr; }

// One line per MFN: a million of them for a large base, so each is made in
// a buffer of its own, after the part every line shares (its type and
// base), which stays in place from one line to the next.
bool JsonRecords(const BaseAudit& r, const std::string& base_field, LineSink& sink,
                 const std::atomic<bool>* cancel) {
  const std::string head = "{\"type\":\"record\"" + base_field + ",\"mfn\":";
  // Sized once for the head and the longest tail. The Put calls below check no bounds, so a new or
  // longer field needs kLongestRecordLine looked at again.
  std::vector<char> buffer(head.size() + kLongestRecordLine);
  char* const line = buffer.data();
  std::memcpy(line, head.data(), head.size());
  for (int32_t mfn = 1; mfn <= r.mfns.count; ++mfn) {
    // Polls at MFN 4096, 8192 and so on, to keep the atomic load out of most rounds. Lines already
    // in the sink stay there after a stop.
    if ((mfn & 0xFFF) == 0 && Stopped(cancel)) return false;
    const RecordValues v = ValuesOf(r, mfn);
    // Starts right after the shared head, overwriting the tail of the line before.
    char* p = PutNumber(line + head.size(), mfn);
    p = Put(p, ",\"status\":\"");
    const char* word = StatusWord(v.status);
    const size_t word_length = std::strlen(word);
    std::memcpy(p, word, word_length);
    p += word_length;
    p = Put(p, "\",\"block\":");
    p = PutNumber(p, v.block);
    p = Put(p, ",\"offset\":");
    p = PutNumber(p, v.offset);
    p = Put(p, ",\"fields\":");
    p = PutNumber(p, v.fields);
    p = Put(p, ",\"length\":");
    p = PutNumber(p, v.length);
    // The newline is part of the piece, since the line goes to the sink directly and not through
    // EmitLine.
    p = Put(p, "}\n");
    // Flushing before the append keeps the buffer within its limit; only p - line bytes count, not
    // the whole scratch buffer.
    if (sink.buffer.size() + size_t(p - line) > kSinkBufferBytes) FlushSink(sink);
    sink.buffer.append(line, size_t(p - line));
  }
  return true;
}

// Replaces the content of `line` rather than adding to it, so one string can serve a whole loop of
// findings.
void AppendFindingLine(const Finding& f, const std::string& base_field, std::string& line) {
  line = "{\"type\":\"finding\"";
  line += base_field;
  line += ",\"code\":\"";
  line += CodeName(f.code);
  line += "\",\"severity\":\"";
  line += SeverityWord(SeverityOf(f.code));
  line += "\",\"mfn\":";
  // A finding that belongs to no MFN has 0 or less here and is written as null, so the key is
  // present either way.
  if (f.mfn > 0) {
    AppendNumber(line, f.mfn);
  } else {
    line += "null";
  }
  AppendField(line, "block", f.block);
  AppendField(line, "offset", f.offset);
  AppendStringField(line, "message", FindingMessage(f));
  line += '}';
}

bool JsonFindings(const BaseAudit& r, const std::string& base_field, LineSink& sink,
                  const std::atomic<bool>* cancel) {
  FindingReader reader;
  StartReading(r.findings, reader);
  Finding f;
  std::string line;
  for (int64_t n = 0; NextFinding(reader, f); ++n) {
    // True first at n = 4095, then once in 4096 findings, so a short list never loads the flag.
    if ((n & 0xFFF) == 0xFFF && Stopped(cancel)) return false;
    AppendFindingLine(f, base_field, line);
    EmitLine(sink, line);
  }
  return true;
}

// ,"findings":{"code":count,...} of the tallies.
void AppendFindingCounts(const CodeTally (&tallies)[kFindingCodes], std::string& line) {
  line += ",\"findings\":{";
  bool first = true;
  for (int c = 0; c < kFindingCodes; ++c) {
    const int64_t count = tallies[c].count;
    // Codes without findings are left out, so a base without any gives "findings":{}.
    if (count == 0) continue;
    // The comma depends on what was written, not on c, because the first codes may have been
    // skipped.
    if (!first) line += ',';
    first = false;
    AppendJsonText(line, CodeName(FindingCode(c)));
    line += ':';
    AppendNumber(line, count);
  }
  line += '}';
}

// The last line of a base. WriteBaseOutput does not reach it after a stop, so a base without a
// summary was not written to its end.
void JsonSummary(const BaseAudit& r, const std::string& base_field, LineSink& sink) {
  std::string line = "{\"type\":\"summary\"";
  line += base_field;
  line += ",\"counts\":{\"active\":";
  AppendNumber(line, r.counts.active);
  AppendField(line, "inactive", r.counts.inactive);
  AppendField(line, "deleted", r.counts.deleted);
  AppendField(line, "unused", r.counts.unused);
  line += '}';
  AppendFindingCounts(r.findings.tallies, line);
  line += ",\"verdict\":\"";
  line += VerdictWord(r.verdict);
  line += "\"}";
  EmitLine(sink, line);
}

// Pads by bytes and never cuts: a text of `width` or more comes back as it is, with no blank after
// it.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A labelled line of a base's section ("  layout    ..."), wrapped.
constexpr size_t kLabelWidth = 12;
void EmitLabelled(LineSink& sink, const char* label, std::string_view text) {
  char first[kLabelWidth];
  std::memset(first, ' ', sizeof first);
  // Two blanks and at most ten characters of label fill the twelve columns: "layout" is followed
  // by four blanks. A longer label is cut to stay inside the array.
  std::memcpy(first + 2, label, std::min(std::strlen(label), kLabelWidth - 2));
  const std::string_view head(first, sizeof first);
  // Only text without outer or doubled blanks takes the short way; the rest goes through WrapText.
  const bool plain = text.empty() || (text.front() != ' ' && text.back() != ' ' &&
                                      text.find("  ") == std::string_view::npos);
  if (plain && head.size() + text.size() <= kTextColumns) {  // it fits as it is: most lines
    // Does the work of EmitLine on two pieces, which saves joining them into a string first; the 1
    // is for the newline.
    if (sink.buffer.size() + head.size() + text.size() + 1 > kSinkBufferBytes) FlushSink(sink);
    sink.buffer.append(head);
    sink.buffer.append(text);
    sink.buffer += '\n';
    return;
  }
  for (const std::string& line : WrapText(head, text, kLabelWidth)) EmitLine(sink, line);
}

// Holds two words of a detail together where its lines break ("MFN" and
// the first number, "in" and "blocks"); a blank once the lines are made.
constexpr char kGlue = '\x1f';

// A list of runs takes at most two lines of the column the findings'
// details are in; no more runs than that can hold are gathered.
constexpr size_t kListLines = 2;
// The 49 is the width of the head EmitCodeLine builds: 4 blanks, 9 for the severity, 26 for the
// code, 8 for the count and 2 blanks. Change them together.
constexpr size_t kDetailColumns = kTextColumns - 49;
// The shortest item, one digit with its comma and blank, takes three columns; the extra run lets
// the list show that it was cut.
constexpr size_t kMostListedRuns = kListLines * kDetailColumns / 3 + 1;

// Must be asked while kGlue is still in the text, so that the trial breaks lines where
// EmitCodeLine will.
bool FitsTheColumn(const std::string& detail) {
  return WrapText("", detail, 0, kDetailColumns).size() <= kListLines;
}

// `lead` and the runs in rising order, as many as two lines of the column
// hold, "..." after them when there are more: "MFN 700-719, 1500, ...".
// With `counted`, a run of more than one finding says how many ("12-92
// (166)").
std::string RunList(const std::string& lead, const CodeRuns& code, bool counted) {
  std::string text = lead;
  size_t listed = 0;
  for (const PlaceRun& run : code.runs) {
    std::string item = listed == 0 ? "" : ", ";
    AppendNumber(item, run.first);
    if (run.last > run.first) {
      item += '-';
      AppendNumber(item, run.last);
    }
    if (counted && run.findings > 1) {
      item += " (";
      AppendNumber(item, run.findings);
      item += ')';
    }
    // After the very last run no "..." can follow, so no room is kept for it.
    const bool last = listed + 1 == code.runs.size() && !code.more;
    // The first run is listed even if it does not fit, so the list is never just its lead when
    // there is a run to show.
    if (listed > 0 && !FitsTheColumn(text + item + (last ? "" : ", ..."))) break;
    text += item;
    ++listed;
  }
  // Reached with nothing listed when there are no runs but `more` is set; then the dots need no
  // comma before them.
  if (listed < code.runs.size() || code.more) text += listed == 0 ? "..." : ", ...";
  return text;
}

// "in blocks 12-92 (166): " for findings of MFNs that lie in a stretch of
// the master file or two, "" when they do not.
std::string StretchesOf(const CodeTally& tally, const CodeRuns& code) {
  // For one or two findings the stretch would say little beyond the MFNs themselves, so it is left
  // out.
  if (code.stretches.empty() || tally.count < 3) return "";
  // The singular needs one stretch that is also one block long: 12-12 reads "in block 12", while
  // 12-92 reads "in blocks 12-92".
  const bool one_block =
      code.stretches.size() == 1 && code.stretches[0].last == code.stretches[0].first;
  std::string text = std::string("in") + kGlue + (one_block ? "block" : "blocks") + kGlue;
  for (size_t i = 0; i < code.stretches.size(); ++i) {
    const PlaceRun& run = code.stretches[i];
    if (i > 0) text += ", ";
    AppendNumber(text, run.first);
    if (run.last > run.first) {
      text += '-';
      AppendNumber(text, run.last);
    }
    text += " (";
    AppendNumber(text, run.findings);
    text += ')';
  }
  return text + ": ";
}

// The detail of a code's line: the MFNs its findings name, in order and
// in runs ("MFN 700-719"), after the stretch of the master file they lie
// in when they lie together; else, of several, the stretches of blocks
// they are in with their counts; else the first message and its place.
std::string DetailOfCode(const CodeTally& tally, const CodeRuns& code) {
  if (code.by_mfn) return RunList(StretchesOf(tally, code) + "MFN" + kGlue, code, false);
  if (tally.count > 1 && !code.runs.empty()) {
    return RunList(std::string("in") + kGlue + "blocks" + kGlue, code, true);
  }
  // With no finding kept, first[0] holds nothing to show, so this must come before it is read.
  if (tally.kept == 0) return "";
  const Finding& f = tally.first[0];
  std::string text = FindingMessage(f);
  // Block 0 or less is no place to point at, so the message stands alone.
  if (f.block > 0) {
    text += " (block ";
    AppendNumber(text, f.block);
    text += ", offset ";
    AppendNumber(text, f.offset);
    text += ")";
  }
  if (tally.count > 1) text += "; ...";
  return text;
}

// "    damage   pointer-block-zero               1  MFN 3", the detail
// wrapped under itself.
void EmitCodeLine(LineSink& sink, FindingCode code, int64_t count, const std::string& detail) {
  std::string head =
      "    " + Padded(SeverityWord(SeverityOf(code)), 9) + Padded(CodeName(code), 26);
  std::string number;
  AppendNumber(number, count);
  // Right-aligns the count in eight columns. A longer one is written in full and widens the head,
  // and the wrapped lines follow it through head.size().
  head += std::string(number.size() < 8 ? 8 - number.size() : 0, ' ') + number + "  ";
  for (std::string& line : WrapText(head, detail, head.size())) {
    // Only after wrapping: a blank put in earlier would let a line break between the joined words.
    std::replace(line.begin(), line.end(), kGlue, ' ');
    EmitLine(sink, line);
  }
}

// Shows the same values as JsonRecords and polls the flag at the same MFNs; false means the list
// was cut short.
bool TextRecords(const BaseAudit& r, LineSink& sink, const std::atomic<bool>* cancel) {
  EmitLine(sink, "  records");
  std::string line;
  for (int32_t mfn = 1; mfn <= r.mfns.count; ++mfn) {
    if ((mfn & 0xFFF) == 0 && Stopped(cancel)) return false;
    const RecordValues v = ValuesOf(r, mfn);
    line = "    MFN ";
    AppendNumber(line, mfn);
    line += ' ';
    line += Padded(StatusWord(v.status), 9);
    line += "block ";
    AppendNumber(line, v.block);
    line += ", offset ";
    AppendNumber(line, v.offset);
    line += ", fields ";
    AppendNumber(line, v.fields);
    line += ", length ";
    AppendNumber(line, v.length);
    EmitLine(sink, line);
  }
  return true;
}

std::string CountsWords(const MfnCounts& counts) {
  std::string line;
  AppendNumber(line, counts.active);
  line += " active, ";
  AppendNumber(line, counts.inactive);
  line += " inactive, ";
  AppendNumber(line, counts.deleted);
  line += " deleted, ";
  AppendNumber(line, counts.unused);
  line += " unused";
  return line;
}

void TextFindings(const BaseAudit& r, LineSink& sink) {
  std::string line;
  AppendNumber(line, FindingCount(r.findings));
  EmitLabelled(sink, "findings", line);
  // The count line above still says 0; only the gathering and the lines by code are skipped.
  if (FindingCount(r.findings) == 0) return;
  std::vector<CodeRuns> runs;
  GatherRuns(r.findings, kMostListedRuns, runs);
  for (int c = 0; c < kFindingCodes; ++c) {
    const CodeTally& tally = r.findings.tallies[c];
    if (tally.count == 0) continue;
    // `runs` is indexed by code just as the tallies are, so both loops of numbers must keep the
    // same order.
    EmitCodeLine(sink, FindingCode(c), tally.count, DetailOfCode(tally, runs[size_t(c)]));
  }
}

// Writes one base as a block of labelled lines that ends with a blank line. A stop among the
// records leaves out the findings, the verdict and that blank line.
void WriteText(const BaseAudit& r, const OutputOptions& options, LineSink& sink,
               const std::atomic<bool>* cancel) {
  std::string line;
  EmitLine(sink, TerminalText(r.base));
  EmitLabelled(sink, "layout",
               LayoutWords(r.layout) + (r.layout_unknown ? " (no layout fits the records)" : ""));
  line = "next MFN ";
  AppendNumber(line, r.control.next_mfn);
  line += ", next block ";
  AppendNumber(line, r.control.next_block);
  line += ", next offset ";
  AppendNumber(line, NextOffsetOf(r));
  EmitLabelled(sink, "control", line);
  line = "master ";
  AppendNumber(line, r.master_bytes);
  line += " bytes, cross-reference ";
  AppendNumber(line, r.xref_bytes);
  line += " bytes";
  EmitLabelled(sink, "files", line);
  EmitLabelled(sink, "counts", CountsWords(r.counts));
  // Unlike the lines above, this one starts with a number, and AppendNumber adds to what is there,
  // so the old text must go first.
  line.clear();
  AppendNumber(line, r.walk.records);
  line += r.walk.records == 1 ? " record" : " records";
  line += " in file order; other bytes skipped in ";
  AppendNumber(line, r.walk.skipped_stretches);
  line += r.walk.skipped_stretches == 1 ? " place" : " places";
  EmitLabelled(sink, "walk", line);
  if (options.records && !TextRecords(r, sink, cancel)) return;
  TextFindings(r, sink);
  EmitLabelled(sink, "verdict", VerdictWord(r.verdict));
  EmitLine(sink, "");
}

// Indexed by int(BaseVerdict), like kVerdictCounted and the table in ExitStatusOfVerdict: a new
// verdict or another order must be carried into all three.
const char* const kBaseVerdictWords[kBaseVerdicts] = {"clean", "warnings", "damaged", "unreadable",
                                                      "vanished"};

// "1 with warnings", for the text's totals.
const char* const kVerdictCounted[kBaseVerdicts] = {"clean", "with warnings", "damaged",
                                                    "unreadable", "vanished"};

}  // namespace

// `line` comes without its newline. Flushing first keeps the buffer within kSinkBufferBytes,
// except for a single line that is longer than that by itself.
void EmitLine(LineSink& sink, std::string_view line) {
  if (sink.buffer.size() + line.size() + 1 > kSinkBufferBytes) FlushSink(sink);
  sink.buffer.append(line);
  sink.buffer += '\n';
}

// After the first error nothing more is written, yet the buffer is still emptied so that it cannot
// grow. The writers here ignore the result, so whoever owns the sink must check it after a last
// flush, which also sends the remaining lines.
int FlushSink(LineSink& sink) {
  if (sink.error == 0 && !sink.buffer.empty()) {
    sink.error = sink.target.write(sink.target.context, sink.buffer.data(), sink.buffer.size());
  }
  sink.buffer.clear();
  return sink.error;
}

const char* VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Clean:
      return "clean";
    case Verdict::Warnings:
      return "warnings";
    case Verdict::Damaged:
      return "damaged";
  }
  return "?";
}

const char* BaseVerdictWord(BaseVerdict verdict) { return kBaseVerdictWords[int(verdict)]; }

BaseVerdict VerdictOfAudit(const BaseAudit& audit) {
  // Comes before the verdict, which is not consulted for a base that failed to be read.
  if (audit.error != 0) return BaseVerdict::Unreadable;
  switch (audit.verdict) {
    case Verdict::Clean:
      return BaseVerdict::Clean;
    case Verdict::Warnings:
      return BaseVerdict::Warnings;
    case Verdict::Damaged:
      return BaseVerdict::Damaged;
  }
  return BaseVerdict::Damaged;
}

int ExitStatusOfVerdict(BaseVerdict verdict) {
  // In the order of kBaseVerdictWords: clean 0, warnings 1, damaged 2, unreadable 3, and vanished
  // 1, the same as warnings.
  static const int kStatus[kBaseVerdicts] = {0, 1, 2, 3, 1};
  return kStatus[int(verdict)];
}

int ExitStatusOf(const BaseAudit& audit) { return ExitStatusOfVerdict(VerdictOfAudit(audit)); }

// In JSON the order is base, records if asked for, findings, summary, and a stop ends it wherever
// it is. `quiet` drops clean bases from the text alone; JSON ignores it. `name` appears only in
// JSON.
void WriteBaseOutput(const BaseAudit& result, std::string_view name, const OutputOptions& options,
                     LineSink& sink, const std::atomic<bool>* cancel) {
  if (!options.json) {
    if (options.quiet && VerdictOfAudit(result) == BaseVerdict::Clean) return;
    WriteText(result, options, sink, cancel);
    return;
  }
  const std::string base_field = BaseField(result.base);
  JsonBase(result, name, base_field, sink);
  if (options.records && !JsonRecords(result, base_field, sink, cancel)) return;
  if (!JsonFindings(result, base_field, sink, cancel)) return;
  JsonSummary(result, base_field, sink);
}

// Both JSON lines carry the reason, so a reader of summaries alone still learns it. There is no
// counts member, and findings is an empty object.
void WriteUnreadableOutput(const std::string& base, std::string_view name, const std::string& why,
                           const OutputOptions& options, LineSink& sink) {
  if (!options.json) {
    EmitLine(sink, TerminalText(base));
    EmitLabelled(sink, "reason", TerminalText(why));
    EmitLabelled(sink, "verdict", BaseVerdictWord(BaseVerdict::Unreadable));
    EmitLine(sink, "");
    return;
  }
  const std::string base_field = BaseField(base);
  std::string line = BaseLineHead(base_field, name);
  AppendStringField(line, "reason", why);
  line += '}';
  EmitLine(sink, line);
  line = "{\"type\":\"summary\"" + base_field + ",\"findings\":{},\"verdict\":\"unreadable\"";
  AppendStringField(line, "reason", why);
  line += '}';
  EmitLine(sink, line);
}

Finding VanishedFinding() { return MakeFinding(FindingCode::BaseVanished, 0, kNoPlace, {}); }

// Presents the loss as one finding, with the same line makers a real audit uses. The JSON base
// line has no layout or sizes, and the summary no counts.
void WriteVanishedOutput(const VanishedBase& gone, const OutputOptions& options, LineSink& sink) {
  const Finding finding = VanishedFinding();
  if (!options.json) {
    EmitLine(sink, TerminalText(gone.base));
    // Without counts from the baseline, the line says the base was not read then, instead of
    // showing zeros.
    EmitLabelled(sink, "baseline",
                 gone.counted ? CountsWords(gone.counts) + " when the baseline was written"
                              : std::string("not read when the baseline was written"));
    EmitLabelled(sink, "findings", "1");
    EmitCodeLine(sink, finding.code, 1, FindingMessage(finding));
    EmitLabelled(sink, "verdict", BaseVerdictWord(BaseVerdict::Vanished));
    EmitLine(sink, "");
    return;
  }
  const std::string base_field = BaseField(gone.base);
  EmitLine(sink, BaseLineHead(base_field, gone.name) + "}");
  std::string line;
  AppendFindingLine(finding, base_field, line);
  EmitLine(sink, line);
  line = "{\"type\":\"summary\"" + base_field + ",\"findings\":{";
  AppendJsonText(line, CodeName(finding.code));
  line += ":1},\"verdict\":\"vanished\"}";
  EmitLine(sink, line);
}

// `by_severity` is indexed by int(Severity), as WriteTotals reads the sums back, and must have
// three entries.
void CountBase(RunTotals& totals, BaseVerdict verdict, const int64_t by_severity[3]) {
  ++totals.bases[int(verdict)];
  for (int s = 0; s < 3; ++s) totals.findings[s] += by_severity[s];
}

// Returns the line without a newline and writes nothing itself; the caller passes it on.
std::string JsonScanLine(std::string_view version, size_t bases) {
  std::string line = "{\"type\":\"scan\"";
  AppendField(line, "format", kJsonFormat);
  AppendStringField(line, "program", "sonda-scan");
  AppendStringField(line, "version", version);
  AppendField(line, "bases", int64_t(bases));
  line += '}';
  return line;
}

void WriteTotals(const RunTotals& totals, const OutputOptions& options, LineSink& sink) {
  int64_t bases = 0;
  for (int64_t n : totals.bases) bases += n;
  // Fixes the order of output apart from the enum's values, which serve only as indexes into
  // totals.findings.
  static const Severity kWorstFirst[3] = {Severity::Damage, Severity::Warning, Severity::Info};
  if (options.json) {
    std::string line = "{\"type\":\"totals\"";
    AppendField(line, "bases", bases);
    line += ",\"verdicts\":{";
    // JSON names each verdict and severity even at zero, so its keys do not vary between runs; the
    // text below drops most zeros.
    for (int v = 0; v < kBaseVerdicts; ++v) {
      if (v > 0) line += ',';
      AppendJsonText(line, kBaseVerdictWords[v]);
      line += ':';
      AppendNumber(line, totals.bases[v]);
    }
    line += "},\"findings\":{";
    for (int k = 0; k < 3; ++k) {
      if (k > 0) line += ',';
      AppendJsonText(line, SeverityWord(kWorstFirst[k]));
      line += ':';
      AppendNumber(line, totals.findings[int(kWorstFirst[k])]);
    }
    line += "}}";
    EmitLine(sink, line);
    return;
  }
  std::string text;
  AppendNumber(text, bases);
  text += bases == 1 ? " base:" : " bases:";
  bool first = true;
  for (int v = 0; v < kBaseVerdicts; ++v) {
    // Clean is shown even at zero. Two clean bases and one with warnings read "3 bases: 2 clean, 1
    // with warnings".
    if (totals.bases[v] == 0 && v != int(BaseVerdict::Clean)) continue;
    text += first ? " " : ", ";
    first = false;
    AppendNumber(text, totals.bases[v]);
    text += ' ';
    text += kVerdictCounted[v];
  }
  text += "; findings:";
  first = true;
  for (const Severity severity : kWorstFirst) {
    const int64_t n = totals.findings[int(severity)];
    if (n == 0) continue;
    text += first ? " " : ", ";
    first = false;
    AppendNumber(text, n);
    text += ' ';
    text += SeverityWord(severity);
  }
  // `first` is still true when no severity had findings, which gives "findings: none".
  if (first) text += " none";
  // The 10 is the length of the head, so wrapped lines start under its text.
  for (const std::string& line : WrapText("totals    ", text, 10)) EmitLine(sink, line);
}

}  // namespace sonda
