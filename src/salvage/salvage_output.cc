/*
 * Puts a salvage run into words in two separate ways. JsonSalvageLines listens while the run goes
 * on: Planned comes first, then Chosen for each MFN as it is written, and Finish is called by the
 * program after the run, each building its lines in the shared buffer line_ before handing them to
 * the sink. WriteSalvageText works only from the finished report, going back to the outcome and
 * repair bits held per MFN to list the MFNs behind each count. Both forms draw on the same report,
 * so a new outcome, repair or control bit has to make sense in each.
 */
#include "salvage/salvage_output.h"

#include <charconv>

#include "outputs/json_line.h"
#include "outputs/layout_words.h"
#include "outputs/text_lists.h"

namespace sonda {
namespace {

// AppendKey brings the comma before the key, so the object must already hold a first member; that
// is why each JSON line starts from a literal with its type.
void AppendStringField(std::string& out, const char* key, std::string_view value) {
  AppendKey(out, key);
  AppendJsonString(out, value);
}

// The leader and byte order words go between literal quotes without escaping, so they must stay
// plain words with no quote or backslash.
void AppendLayout(std::string& out, const char* key, const BaseLayout& layout) {
  AppendKey(out, key);
  out += "{\"leader\":\"";
  out += LeaderCode(layout.leader);
  out += "\",\"byte_order\":\"";
  out += ByteOrderWord(layout.order);
  out += "\",\"shift\":";
  AppendNumber(out, layout.shift);
  out += "}";
}

// A place of the master file as its block and offset, null for none.
void AppendPlace(std::string& out, const char* block_key, const char* offset_key,
                 MasterPlace place) {
  AppendKey(out, block_key);
  // The block alone decides whether there is a place, for the offset too: an offset of 0 in a real
  // block is written as 0, not null.
  if (place.block == 0) {
    out += "null";
  } else {
    AppendNumber(out, place.block);
  }
  AppendKey(out, offset_key);
  if (place.block == 0) {
    out += "null";
  } else {
    AppendNumber(out, place.offset);
  }
}

// Any negative byte position means no place; position 0 is taken as a real one.
MasterPlace PlaceOrNone(int64_t at) { return at >= 0 ? PlaceOfByte(at) : kNoPlace; }

// The words come in the order of the bits, not in the order the repairs were made; no repairs give
// an empty array.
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

// True for the outcomes that StatusInCopy writes as active or inactive records. Lost, deleted and
// unused MFNs have no record in the copy, so their JSON status is null. The two lists must change
// together.
bool HasRecord(Outcome outcome) {
  return outcome == Outcome::Kept || outcome == Outcome::Recovered || outcome == Outcome::Rebuilt ||
         outcome == Outcome::Partial;
}

// The words of the control record's repairs, one clause each.
std::vector<std::string> ControlWords(const SalvageReport& report) {
  const RecoveryPlan& plan = report.plan;
  std::vector<std::string> words;
  if ((plan.control_repairs & kControlNextMfn) != 0) {
    // Widened before adding, as the highest 32-bit MFN plus one would overflow. With a highest MFN
    // of 3,224, a source value of 3,000 gives "raised to 3,225" and one of 5,000 "lowered to
    // 3,225".
    const int64_t next = int64_t(plan.highest) + 1;
    words.push_back(std::string("next MFN ") + Grouped(plan.source_next_mfn) +
                    (next > plan.source_next_mfn ? " raised" : " lowered") + " to " +
                    Grouped(next));
  }
  if ((plan.control_repairs & kControlNextPosition) != 0) {
    words.push_back("the next block and offset, which did not fit the master file, set anew");
  }
  if ((plan.control_repairs & kControlLocks) != 0) {
    words.push_back("lock counters " + Grouped(plan.data_entry_lock) + " and " +
                    Grouped(plan.exclusive_write_lock) + " cleared");
  }
  if ((plan.control_repairs & kControlType) != 0) {
    words.push_back("a base type other than 0 and 1 made 0");
  }
  if ((plan.control_repairs & kControlNumber) != 0) {
    words.push_back("the control record's own MFN made 0");
  }
  if ((plan.control_repairs & kControlShift) != 0) {
    // The shift named is the one the copy is written with, which may come from the options rather
    // than from the source.
    words.push_back("a stored shift the base cannot be read with made " +
                    std::to_string(report.copy_layout.shift));
  }
  // An empty list makes the text summary leave out its control paragraph.
  return words;
}

// The control record's repairs as the JSON words.
void AppendControlRepairs(std::string& out, uint32_t repairs) {
  // The order here is the order of the output, the same as in ControlWords. A control bit without
  // a row here and a clause there would be repaired without either output naming it.
  static constexpr std::pair<uint32_t, const char*> kWords[] = {
      {kControlNextMfn, "next-mfn"},   {kControlNextPosition, "next-position"},
      {kControlLocks, "locks"},        {kControlType, "base-type"},
      {kControlNumber, "control-mfn"}, {kControlShift, "shift"},
  };
  out += '[';
  bool first = true;
  for (const auto& [bit, word] : kWords) {
    if ((repairs & bit) == 0) continue;
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, word);
  }
  out += ']';
}

}  // namespace

void JsonSalvageLines::Planned(const SalvageReport& report) {
  // Lets Finish write the summary. At this point nothing has been written to the copy, so the line
  // can only hold names, layouts and the plan, no counts.
  planned_ = true;
  line_ = "{\"type\":\"salvage\"";
  AppendStringField(line_, "source", report.source.shown);
  // The last dot is the one NameCopy put before the extension, and an extension holds no dot
  // itself, so "out/new.v2.mst" gives back "out/new.v2".
  AppendStringField(line_, "copy", report.copy_master.substr(0, report.copy_master.rfind('.')));
  AppendStringField(line_, "copy_master", report.copy_master);
  AppendStringField(line_, "copy_xref", report.copy_xref);
  AppendLayout(line_, "source_layout", report.source_layout);
  AppendLayout(line_, "copy_layout", BaseLayoutOf(report.copy_layout));
  AppendField(line_, "mfns", report.plan.highest);
  AppendField(line_, "source_next_mfn", report.plan.source_next_mfn);
  AppendField(line_, "next_mfn", int64_t(report.plan.highest) + 1);
  AppendKey(line_, "dry_run");
  line_ += dry_run_ ? "true" : "false";
  line_ += '}';
  EmitLine(sink_, line_);
}

void JsonSalvageLines::Chosen(const Recovery& recovery, const MfnChoice& choice, MasterPlace copy) {
  // A deleted MFN whose old copy is still in the source's master file is listed even without
  // --records; these are the same MFNs that Tally counts in old_copies.
  const bool listed =
      !CameThroughAsItWas(choice) || (choice.outcome == Outcome::Deleted && choice.source_at >= 0);
  if (!listed && !records_) return;
  line_ = "{\"type\":\"mfn\"";
  AppendField(line_, "mfn", choice.mfn);
  AppendStringField(line_, "outcome", OutcomeWord(choice.outcome));
  AppendKey(line_, "status");
  line_ += !HasRecord(choice.outcome) ? "null" : choice.inactive ? "\"inactive\"" : "\"active\"";
  AppendKey(line_, "repairs");
  AppendRepairs(line_, choice.repairs);
  AppendPlace(line_, "source_block", "source_offset", PlaceOrNone(choice.source_at));
  // A dry run goes through the same writer with sinks that discard, so these are the places the
  // records would have had.
  AppendPlace(line_, "copy_block", "copy_offset", copy);
  if (choice.outcome == Outcome::Partial) {
    AppendKey(line_, "dropped_tags");
    line_ += '[';
    for (size_t k = 0; k < choice.dropped.size(); ++k) {
      if (k > 0) line_ += ',';
      // A dropped field with a negative tag still takes its place in the array, as null, so the
      // array's length is the number of fields dropped.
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

void JsonSalvageLines::Finish(const SalvageReport& report) {
  // Once there is a plan the summary is written even for a run that failed or was stopped; it then
  // holds the counts reached so far, with written false.
  if (!planned_) return;
  // RunSalvage fills the strays only after the whole copy is written, so a run that ended during
  // the writing gives no stray lines.
  for (const WalkedRecord& stray : report.strays) {
    line_ = "{\"type\":\"stray\"";
    AppendField(line_, "mfn", stray.mfn);
    AppendPlace(line_, "source_block", "source_offset", PlaceOfByte(stray.at));
    line_ += '}';
    EmitLine(sink_, line_);
  }
  line_ = "{\"type\":\"summary\",\"counts\":{";
  // Every outcome is given, a count of 0 too, so the index can place the commas. The repairs below
  // leave out zeros and need a flag of their own.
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
  AppendField(line_, "old_copies", report.old_copies);
  AppendField(line_, "strays", int64_t(report.strays.size()));
  AppendKey(line_, "control_repairs");
  AppendControlRepairs(line_, report.plan.control_repairs);
  AppendKey(line_, "transfer_undone");
  line_ += '[';
  if (report.undone.master) line_ += "\"master\"";
  if (report.undone.master && report.undone.xref) line_ += ',';
  if (report.undone.xref) line_ += "\"xref\"";
  line_ += ']';
  AppendKey(line_, "written");
  line_ += report.written ? "true" : "false";
  AppendField(line_, "status", report.status);
  // A run ended by a stop has an empty message: it gets no error member, and only the status tells
  // of the stop.
  if (!report.message.empty()) AppendStringField(line_, "error", report.message);
  line_ += '}';
  EmitLine(sink_, line_);
}

namespace {

void WriteOutcomes(const SalvageReport& report, LineSink& sink) {
  for (int k = 0; k < kOutcomes; ++k) {
    const int64_t n = report.outcomes[k];
    const std::string head =
        "  " + Padded(OutcomeWord(Outcome(k)), 10) + RightAligned(Grouped(n), 11);
    if (n == 0) {
      EmitLine(sink, head);
      continue;
    }
    // The stored byte may also carry the old copy and inactive flags that Tally adds, so it is
    // compared through OutcomeOf and not directly.
    ListMfns(sink, head + "  ", report.plan.highest,
             [&](int32_t mfn) { return OutcomeOf(OutcomeByteOf(report, mfn)) == Outcome(k); });
  }
}

void WriteRepairs(const SalvageReport& report, LineSink& sink) {
  bool any = false;
  for (int bit = 0; bit < kRepairs; ++bit) {
    const int64_t n = report.repairs[bit];
    if (n == 0) continue;
    // The heading waits for the first repair that has a count, so a run without repairs prints
    // nothing here.
    if (!any) EmitLine(sink, "  repairs");
    any = true;
    const Repair repair = RepairOfBit(bit);
    const std::string head =
        "    " + Padded(RepairWord(repair), 22) + RightAligned(Grouped(n), 9);
    // An MFN with two repairs shows up in both lists, so these counts can add up to more than the
    // MFNs repaired.
    ListMfns(sink, head + "  ", report.plan.highest,
             [&](int32_t mfn) { return (RepairsOf(report, mfn) & repair) != 0; });
  }
}

void WriteLosses(const SalvageReport& report, LineSink& sink) {
  if (report.losses.empty()) return;
  // Tally stops keeping details at kLossDetails but goes on counting, so the outcomes give the
  // true total. With 50 such MFNs and 20 details held, the heading says the first 20 of 50.
  const int64_t total =
      report.outcomes[int(Outcome::Lost)] + report.outcomes[int(Outcome::Partial)];
  EmitLine(sink, total > int64_t(report.losses.size())
                     ? "  what was lost, the first " + std::to_string(report.losses.size()) +
                           " of " + Grouped(total) + " MFNs (all with --json)"
                     : "  what was lost");
  for (const LossDetail& loss : report.losses) {
    WrappedList words(sink,
                      "    MFN " + std::to_string(loss.mfn) + " " + OutcomeWord(loss.outcome) + ":",
                      8, false);
    AddWords(words, loss.reason);
    words.End();
  }
}

void WriteStrays(const SalvageReport& report, LineSink& sink) {
  if (report.strays.empty()) return;
  EmitLine(sink, "  records whose MFN fits no slot, not written: " +
                     Grouped(int64_t(report.strays.size())));
  size_t shown = 0;
  for (const WalkedRecord& stray : report.strays) {
    // Exactly kLossDetails strays are all shown without the dots; one more brings them. The report
    // holds every stray, so the count in the heading is complete.
    if (++shown > kLossDetails) {
      EmitLine(sink, "    ... (all with --json)");
      break;
    }
    const MasterPlace place = PlaceOfByte(stray.at);
    EmitLine(sink, "    MFN " + std::to_string(stray.mfn) + " at block " +
                       std::to_string(place.block) + " offset " + std::to_string(place.offset));
  }
}

void WriteTransfer(const SalvageReport& report, LineSink& sink) {
  for (auto [undone, pairs, what] :
       {std::tuple{report.undone.master, report.undone.master_pairs, "master"},
        std::tuple{report.undone.xref, report.undone.xref_pairs, "cross-reference"}}) {
    // The two files are judged apart: one, both or neither may have a paragraph.
    if (!undone) continue;
    WrappedList words(sink, "  transfer  ", 12, false);
    AddWords(words, std::string("the ") + what + " file read with its " + Grouped(pairs) +
                        " CR LF pairs made LF, as a text-mode transfer had made each LF CR LF (a "
                        "CR LF that was in the data became LF too)");
    words.End();
  }
}

}  // namespace

std::string SalvageLastLine(const SalvageReport& report, const SalvageOptions& options) {
  std::string line = options.newbase + ": ";
  if (options.dry_run) line += "(dry run, nothing written) ";
  line += Grouped(report.plan.highest) + (report.plan.highest == 1 ? " MFN: " : " MFNs: ");
  line += Grouped(report.outcomes[int(Outcome::Kept)]) + " kept";
  // Outcomes between kept and lost are named only when they occur, while kept and lost are given
  // even at 0: nine kept MFNs alone read "9 MFNs: 9 kept, 0 lost".
  for (Outcome o : {Outcome::Recovered, Outcome::Rebuilt, Outcome::Partial, Outcome::Deleted,
                    Outcome::Unused}) {
    if (report.outcomes[int(o)] > 0) {
      line += ", " + Grouped(report.outcomes[int(o)]) + " " + OutcomeWord(o);
    }
  }
  line += ", " + Grouped(report.outcomes[int(Outcome::Lost)]) + " lost";
  line += "; re-index the copy before use";
  return line;
}

// Needs a report whose plan was made: the layouts, the copy's next MFN and the upper end of every
// MFN list are taken from it.
void WriteSalvageText(const SalvageReport& report, const SalvageOptions& options, LineSink& sink) {
  EmitLine(sink, report.source.shown + " into " + options.newbase +
                     (options.dry_run ? " (dry run: nothing written)" : ""));
  EmitLine(sink, "  source    " + LayoutWords(report.source_layout) +
                     (report.layout_unknown ? " (no layout fits the records)" : "") +
                     ", next MFN " + Grouped(report.plan.source_next_mfn));
  EmitLine(sink, "  copy      " + LayoutWords(BaseLayoutOf(report.copy_layout)) + ", next MFN " +
                     Grouped(int64_t(report.plan.highest) + 1));
  EmitLine(sink, "  files     " + report.copy_master + ", " + report.copy_xref);
  WriteTransfer(report, sink);
  WriteOutcomes(report, sink);
  WriteRepairs(report, sink);
  WriteLosses(report, sink);
  if (report.old_copies > 0) {
    // These MFNs are already in the deleted count above; the flag bit picks out the ones whose old
    // record was found.
    ListMfns(sink,
             "  deleted, an old copy still in the master file (not revived): " +
                 Grouped(report.old_copies) + "  ",
             report.plan.highest,
             [&](int32_t mfn) { return (OutcomeByteOf(report, mfn) & kOldCopyRemains) != 0; });
  }
  WriteStrays(report, sink);
  const std::vector<std::string> control = ControlWords(report);
  if (!control.empty()) {
    WrappedList list(sink, "  control  ", 11);
    for (const std::string& clause : control) list.Add(clause);
    list.End();
  }
  EmitLine(sink, SalvageLastLine(report, options));
}

}  // namespace sonda
