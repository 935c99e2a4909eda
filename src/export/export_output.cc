/*
 * Puts an export run into words, either as JSON lines sent while it goes or as a text summary
 * drawn from the finished report. On the JSON side Planned comes first and sets the flag Finish
 * depends on, Chosen reports single MFNs, and Finish closes with strays and totals. These methods
 * share one string, which each line starts by assigning anew, so nothing carries over. The text
 * side keeps no state: WriteExportText calls its helpers in reading order, and they list the MFNs
 * behind a count by testing the fate or repairs the report holds for an MFN.
 */
#include "export/export_output.h"

#include <charconv>
#include <tuple>

#include "outputs/json_line.h"
#include "outputs/layout_words.h"
#include "outputs/text_lists.h"

namespace sonda {
namespace {


void AppendStringField(std::string& out, const char* key, std::string_view value) {
  AppendKey(out, key);
  AppendJsonString(out, value);
}

void AppendBool(std::string& out, const char* key, bool value) {
  AppendKey(out, key);
  out += value ? "true" : "false";
}

// A negative position means there is no place in the source to give. Both keys are still written,
// as null, so a reader finds the same keys with and without a place.
void AppendPlace(std::string& out, int64_t at) {
  AppendKey(out, "source_block");
  if (at < 0) {
    out += "null,\"source_offset\":null";
    return;
  }
  const MasterPlace place = PlaceOfByte(at);
  AppendNumber(out, place.block);
  AppendField(out, "source_offset", place.offset);
}

// Turns the mask into an array of words in bit order. A mask with the repairs of bits 0 and 2
// gives two words and one comma, since the comma hangs on a word being out already and not on the
// bit number; a mask of 0 gives [].
void AppendRepairs(std::string& out, uint32_t repairs) {
  out += '[';
  bool first = true;
  for (int bit = 0; bit < kRepairs; ++bit) {
    if ((repairs & RepairOfBit(bit)) == 0) continue;
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, RepairWord(RepairOfBit(bit)));
  }
  out += ']';
}

// Tells which outcomes have a record to call active or inactive. Chosen writes the status as null
// for the others, so an outcome added to the enum reports null until it is named here.
bool HasRecord(Outcome outcome) {
  return outcome == Outcome::Kept || outcome == Outcome::Recovered || outcome == Outcome::Rebuilt ||
         outcome == Outcome::Partial;
}

std::string FileShown(const ExportOptions& options) {
  return options.file == "-" ? "standard output" : options.file;
}

// The format in words: "JSON Lines, the data as UTF-8".
std::string FormatWords(const FormatOptions& f) {
  std::string words;
  switch (f.format) {
    case ExportFormat::Jsonl:
      words = "JSON Lines";
      break;
    case ExportFormat::Isis2json:
      words = "the isis2json array (active records)";
      break;
    case ExportFormat::Iso:
      words =
          f.iso.hash ? "ISO 2709 with '#' separators" : "ISO 2709 with the standard's separators";
      words += f.iso.line > 0 ? ", lines of " + std::to_string(f.iso.line) : ", no line ends";
      if (f.iso.line > 0) words += f.iso.crlf ? " ending in CR LF" : " ending in LF";
      break;
  }
  // Stored means no conversion was asked for. ISO 2709 then carries the bytes untouched, while the
  // JSON formats hold them as UTF-8, hence the two wordings.
  if (f.from == TextEncoding::Stored) {
    words += f.format == ExportFormat::Iso ? ", the bytes as stored" : ", the data as UTF-8";
  } else {
    words += std::string(", converted from ") + EncodingName(f.from) + " to UTF-8";
  }
  if (f.mfn_tag > 0) words += ", the MFN as field " + std::to_string(f.mfn_tag);
  return words;
}

}  // namespace

void JsonExportLines::Planned(const ExportReport& report, const ExportOptions& options) {
  planned_ = true;
  line_ = "{\"type\":\"export\"";
  AppendStringField(line_, "source", report.source.shown);
  AppendStringField(line_, "file", options.file);
  AppendStringField(line_, "format", FormatName(options.format.format));
  AppendKey(line_, "encoding");
  if (options.format.from == TextEncoding::Stored) {
    line_ += "null";
  } else {
    AppendJsonString(line_, EncodingName(options.format.from));
  }
  AppendKey(line_, "source_layout");
  line_ += "{\"leader\":\"";
  line_ += LeaderCode(report.source_layout.leader);
  line_ += "\",\"byte_order\":\"";
  line_ += ByteOrderWord(report.source_layout.order);
  line_ += "\",\"shift\":";
  AppendNumber(line_, report.source_layout.shift);
  line_ += '}';
  AppendField(line_, "mfns", report.plan.highest);
  AppendField(line_, "source_next_mfn", report.plan.source_next_mfn);
  line_ += '}';
  EmitLine(sink_, line_);
}

void JsonExportLines::Chosen(const Recovery& recovery, const MfnChoice& choice,
                             const WriteResult& result) {
  // Three tests, each enough to list the MFN without records_. A deleted MFN passes the second
  // only when a source position is known for it. The fate is asked as well because a record can be
  // read whole and still be left out of FILE.
  const bool listed = !CameThroughAsItWas(choice) ||
                      (choice.outcome == Outcome::Deleted && choice.source_at >= 0) ||
                      result.fate == RecordFate::LeftOut;
  if (!listed && !records_) return;
  line_ = "{\"type\":\"mfn\"";
  AppendField(line_, "mfn", choice.mfn);
  AppendStringField(line_, "outcome", OutcomeWord(choice.outcome));
  AppendKey(line_, "status");
  line_ += !HasRecord(choice.outcome) ? "null" : choice.inactive ? "\"inactive\"" : "\"active\"";
  AppendKey(line_, "repairs");
  AppendRepairs(line_, choice.repairs);
  AppendPlace(line_, choice.source_at);
  AppendBool(line_, "written", result.fate == RecordFate::Written);
  // The key is present only for a record left out, so a false "written" without it has another
  // cause, such as a deleted MFN.
  if (result.fate == RecordFate::LeftOut) {
    AppendStringField(line_, "left_out", IsoRefusalText(result.check));
  }
  if (choice.outcome == Outcome::Partial) {
    AppendKey(line_, "dropped_tags");
    line_ += '[';
    for (size_t k = 0; k < choice.dropped.size(); ++k) {
      if (k > 0) line_ += ',';
      if (choice.dropped[k].tag < 0) {
        line_ += "null";
      } else {
        AppendNumber(line_, choice.dropped[k].tag);
      }
    }
    line_ += ']';
  }
  AppendStringField(line_, "reason", ChoiceReason(recovery, choice));
  line_ += '}';
  EmitLine(sink_, line_);
}

void JsonExportLines::Finish(const ExportReport& report) {
  if (!planned_) return;
  for (const WalkedRecord& stray : report.strays) {
    line_ = "{\"type\":\"stray\"";
    AppendField(line_, "mfn", stray.mfn);
    AppendPlace(line_, stray.at);
    line_ += '}';
    EmitLine(sink_, line_);
  }
  line_ = "{\"type\":\"summary\",\"counts\":{";
  // Outcomes are listed even at zero, so the keys are the same in each summary, while the repairs
  // below leave zeros out. The loop relies on the outcomes being numbered from 0 to kOutcomes - 1,
  // as report.outcomes is indexed by the same numbers.
  for (int k = 0; k < kOutcomes; ++k) {
    if (k > 0) line_ += ',';
    AppendJsonString(line_, OutcomeWord(Outcome(k)));
    line_ += ':';
    AppendNumber(line_, report.outcomes[k]);
  }
  line_ += "},\"repairs\":{";
  bool first = true;
  for (int bit = 0; bit < kRepairs; ++bit) {
    if (report.repairs[bit] == 0) continue;
    if (!first) line_ += ',';
    first = false;
    AppendJsonString(line_, RepairWord(RepairOfBit(bit)));
    line_ += ':';
    AppendNumber(line_, report.repairs[bit]);
  }
  line_ += '}';
  // Inactive records are part of this total, not beside it: two active and one inactive give
  // records_written 3 and inactive_written 1.
  AppendField(line_, "records_written", report.written_active + report.written_inactive);
  AppendField(line_, "inactive_written", report.written_inactive);
  AppendField(line_, "left_out", report.left_out);
  AppendField(line_, "not_in_format", report.not_in_format);
  AppendField(line_, "old_copies", report.old_copies);
  AppendField(line_, "strays", int64_t(report.strays.size()));
  AppendKey(line_, "transfer_undone");
  line_ += '[';
  if (report.master_undone) line_ += "\"master\"";
  if (report.master_undone && report.xref_undone) line_ += ',';
  if (report.xref_undone) line_ += "\"xref\"";
  line_ += ']';
  AppendField(line_, "bytes", report.file_bytes);
  AppendBool(line_, "written", report.written);
  AppendField(line_, "status", report.status);
  if (!report.message.empty()) AppendStringField(line_, "error", report.message);
  line_ += '}';
  EmitLine(sink_, line_);
}

namespace {

// Writes a line for each outcome in enum order, even at zero. After two spaces the name fills 10
// columns and the count 11, so the count ends in column 23 and the MFNs start two spaces later.
void WriteOutcomes(const ExportReport& report, LineSink& sink) {
  for (int k = 0; k < kOutcomes; ++k) {
    const int64_t n = report.outcomes[k];
    const std::string head =
        "  " + Padded(OutcomeWord(Outcome(k)), 10) + RightAligned(Grouped(n), 11);
    if (n == 0) {
      EmitLine(sink, head);
      continue;
    }
    // The low three bits of an MFN's fate hold its outcome number; the mask drops the flags that
    // are tested elsewhere in the same value. Three bits reach 7, so an outcome numbered 8 would
    // find no MFNs here.
    ListMfns(sink, head + "  ", report.plan.highest,
             [&](int32_t mfn) { return (FateOf(report, mfn) & 0x07) == k; });
  }
}

// Zero counts are skipped and the heading waits for the first count above zero, so a run without
// repairs adds no lines. Repairs are a mask, so one MFN can be listed under several of them,
// unlike with outcomes.
void WriteRepairs(const ExportReport& report, LineSink& sink) {
  bool any = false;
  for (int bit = 0; bit < kRepairs; ++bit) {
    const int64_t n = report.repairs[bit];
    if (n == 0) continue;
    if (!any) EmitLine(sink, "  repairs");
    any = true;
    const Repair repair = RepairOfBit(bit);
    const std::string head =
        "    " + Padded(RepairWord(repair), 22) + RightAligned(Grouped(n), 9);
    ListMfns(sink, head + "  ", report.plan.highest,
             [&](int32_t mfn) { return (RepairsOf(report, mfn) & repair) != 0; });
  }
}

// The list may hold fewer entries than total. With 20 details and a total of 1500 the heading ends
// in ", the first 20 of 1,500 MFNs (all with --json)"; when the numbers agree it is the head
// alone.
void WriteDetails(LineSink& sink, const std::vector<ExportDetail>& details, int64_t total,
                  const std::string& head, bool with_outcome) {
  if (details.empty()) return;
  EmitLine(sink, total > int64_t(details.size())
                     ? "  " + head + ", the first " + std::to_string(details.size()) + " of " +
                           Grouped(total) + " MFNs (all with --json)"
                     : "  " + head);
  for (const ExportDetail& detail : details) {
    WrappedList words(sink,
                      "    MFN " + std::to_string(detail.mfn) +
                          (with_outcome ? std::string(" ") + OutcomeWord(detail.outcome) : "") +
                          ":",
                      8, false);
    AddWords(words, detail.reason);
    words.End();
  }
}

void WriteStrays(const ExportReport& report, LineSink& sink) {
  if (report.strays.empty()) return;
  EmitLine(sink, "  records whose MFN fits no slot, not written: " +
                     Grouped(int64_t(report.strays.size())));
  size_t shown = 0;
  for (const WalkedRecord& stray : report.strays) {
    // Counting before the test lets exactly kExportDetails strays through; the next one brings the
    // closing hint and ends the loop.
    if (++shown > kExportDetails) {
      EmitLine(sink, "    ... (all with --json)");
      break;
    }
    const MasterPlace place = PlaceOfByte(stray.at);
    EmitLine(sink, "    MFN " + std::to_string(stray.mfn) + " at block " +
                       std::to_string(place.block) + " offset " + std::to_string(place.offset));
  }
}

void WriteTransfer(const ExportReport& report, LineSink& sink) {
  // Both tuples must have the same type for the braces to form one list, so the flags and the pair
  // counts of the two files need matching types in ExportReport.
  for (auto [undone, pairs, what] :
       {std::tuple{report.master_undone, report.master_pairs, "master"},
        std::tuple{report.xref_undone, report.xref_pairs, "cross-reference"}}) {
    if (!undone) continue;
    WrappedList words(sink, "  transfer  ", 12, false);
    AddWords(words, std::string("the ") + what + " file read with its " + Grouped(pairs) +
                        " CR LF pairs made LF, as a text-mode transfer had made each LF CR LF (a "
                        "CR LF that was in the data became LF too)");
    words.End();
  }
}

void WriteLeftOut(const ExportReport& report, const ExportOptions& options, LineSink& sink) {
  const int32_t highest = report.plan.highest;
  if (report.left_out > 0) {
    ListMfns(sink, "  left out, ISO 2709 cannot hold them: " + Grouped(report.left_out) + "  ",
             highest,
             [&](int32_t mfn) { return (FateOf(report, mfn) & kFateLeftOut) != 0; });
    WriteDetails(sink, report.left_outs, report.left_out, "why they were left out", false);
  }
  if (report.not_in_format > 0) {
    // A format other than ISO gets the isis2json wording, so the count has to stay 0 for JSON
    // Lines if the words are to be true.
    const std::string why = options.format.format == ExportFormat::Iso
                                ? "inactive, not written as the ISIS programs do (--inactive "
                                  "writes them): "
                                : "inactive, not written (the isis2json array holds active "
                                  "records only): ";
    ListMfns(
        sink, "  " + why + Grouped(report.not_in_format) + "  ", highest,
        [&](int32_t mfn) { return (FateOf(report, mfn) & kFateNotInFormat) != 0; });
  }
}

}  // namespace

// Kept and lost are shown even at zero, the outcomes between them only when they occurred. Records
// left out are counted under their outcome too, so the numbers can add up to more than the MFNs:
// "4 kept, 0 lost, 2 left out" speaks of 4 MFNs, not 6.
std::string ExportLastLine(const ExportReport& report, const ExportOptions& options) {
  const int64_t written = report.written_active + report.written_inactive;
  std::string line = FileShown(options) + ": ";
  line += Grouped(report.plan.highest) + (report.plan.highest == 1 ? " MFN, " : " MFNs, ");
  line += Grouped(written) + (written == 1 ? " record written: " : " records written: ");
  line += Grouped(report.outcomes[int(Outcome::Kept)]) + " kept";
  for (Outcome o : {Outcome::Recovered, Outcome::Rebuilt, Outcome::Partial, Outcome::Deleted,
                    Outcome::Unused}) {
    if (report.outcomes[int(o)] > 0) {
      line += ", " + Grouped(report.outcomes[int(o)]) + " " + OutcomeWord(o);
    }
  }
  line += ", " + Grouped(report.outcomes[int(Outcome::Lost)]) + " lost";
  if (report.left_out > 0) line += ", " + Grouped(report.left_out) + " left out";
  return line;
}

void WriteExportText(const ExportReport& report, const ExportOptions& options, LineSink& sink) {
  EmitLine(sink, report.source.shown + " into " + FileShown(options));
  EmitLine(sink, "  source    " + LayoutWords(report.source_layout) +
                     (report.layout_unknown ? " (no layout fits the records)" : "") +
                     ", next MFN " + Grouped(report.plan.source_next_mfn));
  WrappedList format(sink, "  format    ", 12, false);
  AddWords(format, FormatWords(options.format));
  format.End();
  WriteTransfer(report, sink);
  WriteOutcomes(report, sink);
  WriteRepairs(report, sink);
  // The total is lost plus partial MFNs, so each entry names its outcome to tell the two apart.
  WriteDetails(sink, report.losses,
               report.outcomes[int(Outcome::Lost)] + report.outcomes[int(Outcome::Partial)],
               "what was lost", true);
  WriteLeftOut(report, options, sink);
  if (report.old_copies > 0) {
    ListMfns(sink,
             "  deleted, an old copy still in the master file (not revived): " +
                 Grouped(report.old_copies) + "  ",
             report.plan.highest,
             [&](int32_t mfn) { return (FateOf(report, mfn) & kFateOldCopy) != 0; });
  }
  WriteStrays(report, sink);
  EmitLine(sink, ExportLastLine(report, options));
}

}  // namespace sonda
