#include "outputs/scan_output.h"

#include <charconv>
#include <cstring>

#include "outputs/json_line.h"

namespace sonda {
namespace {

// Integers into a line without locale or printf.
void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, size_t(result.ptr - digits));
}

void AppendField(std::string& out, const char* key, int64_t value) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendNumber(out, value);
}

void AppendStringField(std::string& out, const char* key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonString(out, value);
}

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

// Longer than any record line: six numbers of at most 20 characters.
constexpr size_t kLongestRecordLine = 256;

RecordValues ValuesOf(const BaseAudit& r, int32_t mfn) {
  const EntryPlace place = PlaceOfMfn(r, mfn);
  const size_t i = size_t(mfn - 1);
  RecordValues v{MfnStatusOf(place), place.block, place.offset, 0, 0};
  if (HasRecord(place) && (r.mfns.flags[i] & kMfnLeaderRead) != 0) {
    v.fields = r.mfns.fields[i];
    v.length = r.mfns.lengths[i];
  }
  return v;
}

void JsonBase(const BaseAudit& r, LineSink& sink) {
  std::string line = "{\"type\":\"base\"";
  AppendStringField(line, "base", r.base);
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
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

char* PutNumber(char* p, int64_t value) { return std::to_chars(p, p + 24, value).ptr; }

// One line per MFN: a million of them for a large base, so each is made in
// a buffer of its own and added to the sink's at once.
bool JsonRecords(const BaseAudit& r, LineSink& sink, const std::atomic<bool>* cancel) {
  char line[kLongestRecordLine];
  for (int32_t mfn = 1; mfn <= r.mfns.count; ++mfn) {
    if ((mfn & 0xFFF) == 0 && Stopped(cancel)) return false;
    const RecordValues v = ValuesOf(r, mfn);
    char* p = Put(line, "{\"type\":\"record\",\"mfn\":");
    p = PutNumber(p, mfn);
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
    p = Put(p, "}\n");
    if (sink.buffer.size() + size_t(p - line) > kSinkBufferBytes) FlushSink(sink);
    sink.buffer.append(line, size_t(p - line));
  }
  return true;
}

bool JsonFindings(const BaseAudit& r, LineSink& sink, const std::atomic<bool>* cancel) {
  FindingReader reader;
  StartReading(r.findings, reader);
  Finding f;
  std::string line;
  for (int64_t n = 0; NextFinding(reader, f); ++n) {
    if ((n & 0xFFF) == 0xFFF && Stopped(cancel)) return false;
    line = "{\"type\":\"finding\",\"code\":\"";
    line += CodeName(f.code);
    line += "\",\"severity\":\"";
    line += SeverityWord(SeverityOf(f.code));
    line += "\",\"mfn\":";
    if (f.mfn > 0) {
      AppendNumber(line, f.mfn);
    } else {
      line += "null";
    }
    AppendField(line, "block", f.block);
    AppendField(line, "offset", f.offset);
    AppendStringField(line, "message", FindingMessage(f));
    line += '}';
    EmitLine(sink, line);
  }
  return true;
}

void JsonSummary(const BaseAudit& r, LineSink& sink) {
  std::string line = "{\"type\":\"summary\"";
  AppendStringField(line, "base", r.base);
  line += ",\"counts\":{\"active\":";
  AppendNumber(line, r.counts.active);
  AppendField(line, "inactive", r.counts.inactive);
  AppendField(line, "deleted", r.counts.deleted);
  AppendField(line, "unused", r.counts.unused);
  line += "},\"findings\":{";
  bool first = true;
  for (int c = 0; c < kFindingCodes; ++c) {
    const int64_t count = r.findings.tallies[c].count;
    if (count == 0) continue;
    if (!first) line += ',';
    first = false;
    AppendJsonString(line, CodeName(FindingCode(c)));
    line += ':';
    AppendNumber(line, count);
  }
  line += "},\"verdict\":\"";
  line += VerdictWord(r.verdict);
  line += "\"}";
  EmitLine(sink, line);
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// "MFN 5, 17, 23" for a code whose findings name MFNs, else the first
// message and its place.
std::string FirstOfCode(const CodeTally& tally) {
  std::string text;
  if (tally.kept > 0 && tally.first[0].mfn > 0) {
    text = "MFN ";
    for (int k = 0; k < tally.kept; ++k) {
      if (k > 0) text += ", ";
      AppendNumber(text, tally.first[k].mfn);
    }
    if (tally.count > tally.kept) text += ", ...";
    return text;
  }
  if (tally.kept == 0) return text;
  const Finding& f = tally.first[0];
  text = FindingMessage(f);
  if (f.block > 0) {
    text += " (block ";
    AppendNumber(text, f.block);
    text += ", offset ";
    AppendNumber(text, f.offset);
    text += ")";
  }
  return text;
}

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

void WriteText(const BaseAudit& r, const OutputOptions& options, LineSink& sink,
               const std::atomic<bool>* cancel) {
  std::string line;
  EmitLine(sink, r.base);
  EmitLine(sink, "  layout    " + LayoutWords(r.layout) +
                     (r.layout_unknown ? " (no layout fits the records)" : ""));
  line = "  control   next MFN ";
  AppendNumber(line, r.control.next_mfn);
  line += ", next block ";
  AppendNumber(line, r.control.next_block);
  line += ", next offset ";
  AppendNumber(line, NextOffsetOf(r));
  EmitLine(sink, line);
  line = "  files     master ";
  AppendNumber(line, r.master_bytes);
  line += " bytes, cross-reference ";
  AppendNumber(line, r.xref_bytes);
  line += " bytes";
  EmitLine(sink, line);
  line = "  counts    ";
  AppendNumber(line, r.counts.active);
  line += " active, ";
  AppendNumber(line, r.counts.inactive);
  line += " inactive, ";
  AppendNumber(line, r.counts.deleted);
  line += " deleted, ";
  AppendNumber(line, r.counts.unused);
  line += " unused";
  EmitLine(sink, line);
  line = "  walk      ";
  AppendNumber(line, r.walk.records);
  line += r.walk.records == 1 ? " record" : " records";
  line += " in file order; other bytes skipped in ";
  AppendNumber(line, r.walk.skipped_stretches);
  line += r.walk.skipped_stretches == 1 ? " place" : " places";
  EmitLine(sink, line);
  if (options.records && !TextRecords(r, sink, cancel)) return;
  line = "  findings  ";
  AppendNumber(line, FindingCount(r.findings));
  EmitLine(sink, line);
  for (int c = 0; c < kFindingCodes; ++c) {
    const CodeTally& tally = r.findings.tallies[c];
    if (tally.count == 0) continue;
    const FindingCode code = FindingCode(c);
    line = "    " + Padded(SeverityWord(SeverityOf(code)), 9) + Padded(CodeName(code), 26);
    std::string count;
    AppendNumber(count, tally.count);
    line += std::string(count.size() < 8 ? 8 - count.size() : 0, ' ') + count + "  ";
    line += FirstOfCode(tally);
    EmitLine(sink, line);
  }
  EmitLine(sink, std::string("  verdict   ") + VerdictWord(r.verdict));
  EmitLine(sink, "");
}

}  // namespace

void EmitLine(LineSink& sink, std::string_view line) {
  if (sink.buffer.size() + line.size() + 1 > kSinkBufferBytes) FlushSink(sink);
  sink.buffer.append(line);
  sink.buffer += '\n';
}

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

int ExitStatusOf(const BaseAudit& audit) {
  if (audit.error != 0) return 3;
  switch (audit.verdict) {
    case Verdict::Clean:
      return 0;
    case Verdict::Warnings:
      return 1;
    case Verdict::Damaged:
      return 2;
  }
  return 2;
}

void WriteBaseOutput(const BaseAudit& result, const OutputOptions& options, LineSink& sink,
                     const std::atomic<bool>* cancel) {
  if (!options.json) {
    WriteText(result, options, sink, cancel);
    return;
  }
  JsonBase(result, sink);
  if (options.records && !JsonRecords(result, sink, cancel)) return;
  if (!JsonFindings(result, sink, cancel)) return;
  JsonSummary(result, sink);
}

}  // namespace sonda
