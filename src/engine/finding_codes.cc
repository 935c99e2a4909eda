/*
 * Holds the catalogue of findings and turns a finding into words. A finding stores bare numbers in
 * numbered slots: MakeFinding walks the template chosen by code and form and puts a value in the
 * slot its {name} gets there, and ValueOf and FindingMessage walk the same template to find the
 * slots again. Writer and readers must therefore settle on the same wording, which is why they all
 * go through WordingOf and WalkTemplate. The tables are constant and the functions keep no state
 * between calls, so the finding itself is all that passes from one to the other.
 */
#include "engine/finding_codes.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include "platform/blocks.h"

namespace sonda {
namespace {

using F = MessageForm;

// In the order of FindingCode.
constexpr FindingRow kRows[kFindingCodes] = {
    {FindingCode::PointerBlockZero,
     "pointer-block-zero",
     Severity::Damage,
     {{F::Only, "the entry {entry} has block part 0 and offset part {offset_part}"}},
     "An entry with block part 0 and a non-zero offset part, which no writer makes; the MFN "
     "counts as unused.",
     "The ISIS C library stops at this MFN: restore the cross-reference file from a copy, or "
     "have sonda-salvage write a copy of the base, which takes the MFN's record where the "
     "master file still holds one and names the MFN lost where it does not."},
    {FindingCode::PointerPastEnd,
     "pointer-past-end",
     Severity::Damage,
     {{F::Only,
       "the record would start at byte {start}, past the master file's end at byte "
       "{file_end}"}},
     "The entry puts the record's start past the master file's end.",
     "Compare the master file's size with a copy: if it lost its end, restore it; if not, "
     "the entry is wrong: restore the cross-reference file from a copy, or have "
     "sonda-salvage write a copy of the base, which takes the record where the master file "
     "still holds one and names the MFN lost where it does not."},
    {FindingCode::PointerIntoControl,
     "pointer-into-control",
     Severity::Damage,
     {{F::Only, "the record would start at byte {start}, inside the control record"}},
     "The entry puts the record's start inside the control record (the first 64 bytes).",
     "The entry is wrong: restore the cross-reference file from a copy, or have "
     "sonda-salvage write a copy of the base, which takes the record where the master file "
     "still holds one and names the MFN lost where it does not."},
    {FindingCode::LeaderMfnMismatch,
     "leader-mfn-mismatch",
     Severity::Damage,
     {{F::Only, "the leader there carries MFN {leader_mfn}"}},
     "The leader where the entry points carries another MFN.",
     "The entry points at bytes that are not this MFN's record; a copy of the record may "
     "still be in the master file: restore the cross-reference file from a copy, or have "
     "sonda-salvage write a copy of the base, which takes that copy (or the record there, "
     "when its leader's MFN is plainly damaged) and names the MFN lost where there is none."},
    {FindingCode::LeaderBaseMismatch,
     "leader-base-mismatch",
     Severity::Damage,
     {{F::Only,
       "the leader's base is {base}, not {expected_base} for its {field_count} "
       "fields"}},
     "The leader's base is not the leader's length plus the directory's (L + D x nvf), or its "
     "field count is negative.",
     "The ISIS C library stops at this record: restore the master file from a copy, or have "
     "sonda-salvage write a copy of the base, which takes another copy of the record where "
     "the master file holds one, or else works the base out from the field count (or the "
     "count from the base) where the record's fields then lie inside it."},
    {FindingCode::RecordPastEnd,
     "record-past-end",
     Severity::Damage,
     {{F::Only,
       "the record ends at byte {record_end}, past the master file's end at byte "
       "{file_end}"}},
     "The record runs past the master file's end.",
     "The master file was cut short (a copy that stopped early, a full disk): restore it "
     "from a complete copy, or have sonda-salvage write a copy of the base, which keeps the "
     "fields of the record that lie wholly in the file and names those lost."},
    {FindingCode::RecordLengthShort,
     "record-length-short",
     Severity::Damage,
     {{F::Only, "the record length {record_length} is below its base {base}"}},
     "The record's length (without its sign) is below its base.",
     "The leader is damaged and the ISIS C library stops at this record: restore the master "
     "file from a copy, or have sonda-salvage write a copy of the base, which works the "
     "record's length out from its directory where that reads true and names the MFN lost "
     "where it cannot."},
    {FindingCode::FieldOutsideRecord,
     "field-outside-record",
     Severity::Damage,
     {{F::Only,
       "field {field} (tag {tag}) ends at byte {field_end} of a record of "
       "{record_bytes} bytes"}},
     "A directory entry's position and length run past the record.",
     "The record's directory or length is damaged, and what the field holds is lost from it: "
     "restore the record from a copy of the base, or have sonda-salvage write a copy of the "
     "base, which keeps the record with its length worked out anew where only the length was "
     "wrong, or else with its other fields, naming the tags it leaves out."},
    {FindingCode::StatusMismatch,
     "status-mismatch",
     Severity::Damage,
     {{F::Only, "the entry says {entry_status}, the leader's status is {leader_status}"}},
     "The entry says active and the leader's status is not 0, or the entry says inactive and "
     "the status is 0.",
     "Programs disagree on whether the record is active: decide which status is right and "
     "set it again in the ISIS program, on a copy of the base first (sonda-salvage writes a "
     "copy in which the record is inactive, to be set active again if it should be)."},
    {FindingCode::SharedRecord,
     "shared-record",
     Severity::Damage,
     {{F::Only, "it starts where the record of MFN {other_mfn} starts"}},
     "The entry points at the start of another MFN's record.",
     "At most one of the two entries is right: restore the cross-reference file from a copy, "
     "or have sonda-salvage write a copy of the base, which gives the record to the MFN its "
     "leader carries and takes the other MFN's record from another copy in the master file, "
     "or names it lost."},
    {FindingCode::XrefBlockNumber,
     "xref-block-number",
     Severity::Damage,
     {{F::OneBlock, "cross-reference block {xref_block} carries the number {block_number}"},
      {F::ZeroRun, "cross-reference blocks {xref_block} to {last_xref_block} are all zeros"}},
     "A cross-reference block whose number is not its position (the sign is not checked: the "
     "last block's number is negative); blocks one after another that are all zeros (a hole "
     "or a zeroed stretch of the file) are one finding.",
     "The ISIS C library stops at this block: restore the cross-reference file from a copy, "
     "or have sonda-salvage write a copy of the base, whose cross-reference file is made "
     "anew, the records of the MFNs whose entries are lost taken from the master file."},
    {FindingCode::XrefShort,
     "xref-short",
     Severity::Damage,
     {{F::Only,
       "the cross-reference file ends after MFN {last_held}; MFNs {first_missing} to "
       "{last_missing} have no entry"}},
     "The cross-reference file ends before MFN next_mfn - 1: the MFNs after its end have no "
     "entry.",
     "The cross-reference file was cut short: restore it from a complete copy, or have "
     "sonda-salvage write a copy of the base, which takes the records of the MFNs without an "
     "entry from the master file."},
    {FindingCode::XrefLostRecord,
     "xref-lost-record",
     Severity::Damage,
     {{F::Only, "the entry is 0, but the master file holds a record of this MFN here"}},
     "An MFN below next_mfn whose entry is 0 while the master file holds a record of it.",
     "The record is still in the master file: a cross-reference file rebuilt from the master "
     "file, or restored from a copy, gives it its entry back; sonda-salvage writes a copy of "
     "the base with it."},
    {FindingCode::ControlNextMfn,
     "control-next-mfn",
     Severity::Damage,
     {{F::EntryInUse, "the entry {entry} is in use, at or after the next MFN {next_mfn}"},
      {F::BelowOne, "the next MFN {next_mfn} is below 1"}},
     "An entry in use at or after the control record's next MFN, or a next MFN below 1 (then "
     "without an MFN).",
     "The control record or the cross-reference file is damaged, and the next record added "
     "would take an MFN in use: add none, and restore both files from a copy, or have "
     "sonda-salvage write a copy of the base, whose next MFN is one past the highest in use."},
    {FindingCode::ControlNextPosition,
     "control-next-position",
     Severity::Damage,
     {{F::NotAPlace,
       "the next block/offset {next_block}/{next_offset} is no place in a master "
       "file"},
      {F::PastEnd,
       "the next record would start at byte {next_byte}, past the master file's "
       "end at byte {file_end}"},
      {F::InsideRecord,
       "the next record would start before byte {record_end}, where the "
       "record of MFN {other_mfn} ends"},
      {F::InsideControl,
       "the next record would start at byte {next_byte}, inside the control "
       "record"}},
     "The control record's next block and offset name no place in a master file, lie past its "
     "end or in the control record, or before the end of a record.",
     "The next record written would go to the wrong place and may overwrite another: add "
     "none, and restore the master file from a copy, or have sonda-salvage write a copy of "
     "the base, whose control record agrees with its records."},
    {FindingCode::MasterPartialBlock,
     "master-partial-block",
     Severity::Damage,
     {{F::Only,
       "the master file's {file_bytes} bytes end {bytes_into_block} bytes into block "
       "{last_block}"}},
     "The master file's size is not a multiple of 512.",
     "The master file was cut short or a transfer changed it: compare its size with a copy, "
     "and restore it if it lost bytes; sonda-salvage writes a copy of the base that keeps "
     "every record still whole in it, and undoes a text-mode transfer (each LF made CR LF) "
     "where the base reads far better so."},
    {FindingCode::LayoutUnknown,
     "layout-unknown",
     Severity::Damage,
     {{F::Only,
       "none of the {probed} records probed fits any layout; read in the standard "
       "layout"}},
     "Records exist but none of those probed fits any layout; the base is read in the standard "
     "layout.",
     "Check that the master and cross-reference files belong together and come from one "
     "writer; if they do, its first records are damaged: restore the base from a copy."},
    {FindingCode::RecordOverlap,
     "record-overlap",
     Severity::Damage,
     {{F::Only,
       "the record ends at byte {record_end}, past byte {start} where the record of MFN "
       "{other_mfn} starts"}},
     "The record runs into the record of another MFN that an entry points at: those bytes are "
     "claimed twice (a record length that grew, or a record written over another).",
     "The next update of either record may overwrite the other: update neither, and restore "
     "the master file from a copy, or have sonda-salvage write a copy of the base, in which "
     "each record has bytes of its own (check both records there)."},
    {FindingCode::FieldOverlap,
     "field-overlap",
     Severity::Damage,
     {{F::Only,
       "fields {field} (tag {tag}) and {other_field} both hold byte {data_byte} of the data "
       "area"}},
     "Two fields of the record's directory claim the same bytes of its data area.",
     "A directory entry's position or length is damaged, and at least one of the two fields "
     "reads wrong: restore the record from a copy of the base."},
    {FindingCode::LeaderSplit,
     "leader-split",
     Severity::Damage,
     {{F::Only,
       "the record starts at byte {start_offset} of its block, past byte {last_start}: its "
       "leader crosses the block's end"}},
     "The record starts too close to the end of its block for its leader (past byte 498, 496, "
     "494 or 492 for 18-, 20-, 22- and 24-byte leaders), where the ISIS C library refuses to "
     "read it.",
     "No ISIS program reads this record as it lies: restore the master file from a copy, or "
     "have the base rewritten by a program that reads the record where it is (sonda-salvage "
     "writes such a copy)."},
    {FindingCode::ControlShift,
     "control-shift",
     Severity::Damage,
     {{F::Only,
       "the control record stores shift {stored_shift}, but the records fit shift {shift}"}},
     "The shift the control record stores (the high byte of its word at bytes 14-15) is not "
     "the one the entries and records fit; the base is read with the one they fit.",
     "Programs that trust the stored shift read every entry wrong: restore the master file "
     "from a copy, or have sonda-salvage write a copy of the base, whose control record "
     "stores the shift its records fit."},
    {FindingCode::ControlMfn,
     "control-mfn",
     Severity::Damage,
     {{F::Only, "the control record's MFN is {control_mfn}, not 0"}},
     "The control record's first 4 bytes, its MFN, are not 0.",
     "The ISIS C library stops on this base, and the rest of the control record may be "
     "damaged too: restore the master file from a copy, or have sonda-salvage write a copy "
     "of the base, whose control record is made anew from its records."},
    {FindingCode::RecordLocked,
     "record-locked",
     Severity::Warning,
     {{F::Only, "the record length is {record_length}: a lock left set"}},
     "A negative record length: a lock left set.",
     "When no one is editing the record, the ISIS C library's retag BASE unlock clears "
     "record locks in place; make a copy of the base first (sonda-salvage writes a copy with "
     "the locks cleared)."},
    {FindingCode::PointerUnshiftedDeleted,
     "pointer-unshifted-deleted",
     Severity::Warning,
     {{F::Only,
       "the entry is -2048 in a base of shift {shift}: probably a deleted MFN written "
       "without the shift"}},
     "The entry -2048 in a base with a shift: probably a deleted MFN written without the "
     "shift.",
     "A tool wrote a deleted MFN without the base's shift (the ISIS C library's crunchmf "
     "does for the MFNs it skips), and the library reads it as an inactive record elsewhere: "
     "take the MFN as deleted (sonda-salvage's copy writes it so)."},
    {FindingCode::Vanished,
     "vanished",
     Severity::Warning,
     {{F::Only, "was {before}, now {now}"}},
     "With --baseline: active or inactive before; deleted, unused or missing now.",
     "Check whether the record was deleted on purpose; if not, a version of it may still be in "
     "the master file (recoverable-deleted) or in a copy of the base."},
    {FindingCode::FieldGap,
     "field-gap",
     Severity::Warning,
     {{F::Only, "{gap_bytes} bytes of the data area from byte {data_byte} on belong to no field"}},
     "Bytes of the record's data area before the end of its last field that no field holds "
     "(fields of no bytes, and the padding after the last field, leave no gap).",
     "A directory entry's position or length may be damaged and part of a field lost from "
     "it; ISIS programs read the record as its directory says: compare it with a copy of the "
     "base."},
    {FindingCode::ControlLocked,
     "control-locked",
     Severity::Warning,
     {{F::Only,
       "the data-entry lock is {data_entry_lock} and the exclusive write lock is "
       "{exclusive_write_lock}"}},
     "The control record's data-entry lock counter (bytes 24-27) or exclusive write lock "
     "(bytes 28-31) is left set: every ISIS program takes the base as locked.",
     "When no one is working on the base, the ISIS C library's retag BASE unlock clears them "
     "in place (make a copy of the base first); sonda-salvage writes a copy with them "
     "cleared."},
    {FindingCode::RecoverableDeleted,
     "recoverable-deleted",
     Severity::Info,
     {{F::Only, "deleted, but a version of its record is still here"}},
     "A deleted MFN whose last version is still in the master file.",
     "Nothing to do unless the deletion was a mistake: the bytes stay until the master file is "
     "reorganised."},
    {FindingCode::OldVersions,
     "old-versions",
     Severity::Info,
     {{F::One, "the master file holds 1 superseded copy of a record, here"},
      {F::Many,
       "the master file holds {copies} superseded copies of records; the first is "
       "here"}},
     "One per base: how many superseded copies of records the master file holds.",
     "Nothing to do: a reorganisation of the master file gives their space back "
     "(sonda-salvage's copy holds none)."},
    {FindingCode::StatusChanged,
     "status-changed",
     Severity::Info,
     {{F::Only, "was {before}, now {now}"}},
     "With --baseline: the status changed otherwise.",
     "Nothing to do if the change was made on purpose."},
    {FindingCode::LengthChanged,
     "length-changed",
     Severity::Info,
     {{F::Only, "the record length was {length_before}, now {length_now}"}},
     "With --baseline: the record length changed.",
     "Nothing to do if the record was edited on purpose."},
    {FindingCode::BaseVanished,
     "base-vanished",
     Severity::Warning,
     {{F::Only, "the baseline holds this base, and it is not found now"}},
     "With --baseline: a base the baseline holds that the scan did not find (removed, renamed "
     "or moved); its own summary says so, with the verdict vanished.",
     "Check whether the base was removed or renamed on purpose; if not, restore it from a "
     "copy. Once it is meant, a baseline written again (rolled forward) no longer holds it."},
    {FindingCode::BaseNew,
     "base-new",
     Severity::Info,
     {{F::Only, "the baseline holds no records of this base"}},
     "With --baseline: a base the scan found that the baseline does not hold, or holds as one "
     "it could not read; it is scanned as usual.",
     "Nothing to do if the base was made on purpose; roll the baseline forward to compare it "
     "next time."},
    {FindingCode::LayoutChanged,
     "layout-changed",
     Severity::Warning,
     {{F::WasLittle,
       "the baseline gives {leader_before}-byte leaders, little-endian, shift {shift_before}"},
      {F::WasBig,
       "the baseline gives {leader_before}-byte leaders, big-endian, shift {shift_before}"}},
     "With --baseline: the base's layout (its leaders, byte order or shift) is not the "
     "baseline's: another program rewrote the base since, or the baseline is of another base.",
     "Check that the baseline is of this base; if the base was converted on purpose, roll the "
     "baseline forward, and if not, compare the base with a copy."},
};

// A row is found by using its code as the index, so the codes must run 0, 1, 2 and so on down the
// table. Comparing each row's own code with its position proves it: with the first two rows
// swapped, row 0 would carry the code 1 and the check would fail at c = 0.
constexpr bool RowsInCodeOrder() {
  for (int c = 0; c < kFindingCodes; ++c) {
    if (int(kRows[c].code) != c) return false;
  }
  return true;
}
// The order has to be checked at build time because a lookup cannot notice a shifted row: the
// finding would simply take its neighbour's name, severity and advice. A new code needs its row at
// the position of its enumerator.
static_assert(RowsInCodeOrder(), "the catalogue's rows follow FindingCode");

// Read in both directions: ValueName and IsStatusValue go from the enumerator to its row by index,
// ValueNamed goes from the word to the enumerator by search. A row out of place would therefore
// give a value another one's name in both directions.
struct ValueRow {
  // Must match the word between the braces of the templates letter for letter, since that
  // comparison is how a value finds its slot.
  const char* name;
  // Set for entry_status, before and now. leader_status stays a plain number in spite of its name,
  // so StatusMismatch shows the entry's status as a word and the leader's as digits.
  bool status;  // an MfnStatus, written as its word
};

// In the order of FindingValue.
constexpr ValueRow kValues[kFindingValueNames] = {
    {"entry", false},
    {"offset_part", false},
    {"start", false},
    {"file_end", false},
    {"leader_mfn", false},
    {"base", false},
    {"expected_base", false},
    {"field_count", false},
    {"record_end", false},
    {"record_length", false},
    {"field", false},
    {"tag", false},
    {"field_end", false},
    {"record_bytes", false},
    {"entry_status", true},
    {"leader_status", false},
    {"other_mfn", false},
    {"xref_block", false},
    {"block_number", false},
    {"last_held", false},
    {"first_missing", false},
    {"last_missing", false},
    {"next_mfn", false},
    {"next_block", false},
    {"next_offset", false},
    {"next_byte", false},
    {"file_bytes", false},
    {"bytes_into_block", false},
    {"last_block", false},
    {"probed", false},
    {"shift", false},
    {"before", true},
    {"now", true},
    {"length_before", false},
    {"length_now", false},
    {"copies", false},
    {"start_offset", false},
    {"last_start", false},
    {"other_field", false},
    {"data_byte", false},
    {"gap_bytes", false},
    {"control_mfn", false},
    {"stored_shift", false},
    {"data_entry_lock", false},
    {"exclusive_write_lock", false},
    {"last_xref_block", false},
    {"leader_before", false},
    {"shift_before", false},
};

// Calls `literal(piece)` for the text of a template between its names and
// `each(name, slot)` for each {name}: the slots go to the names in the
// order they first appear.
template <typename Literal, typename Each>
void WalkTemplate(const char* text, Literal literal, Each each) {
  // The names met so far, each at the index of its slot. The slots index the values of a Finding,
  // so the bound is kFindingValues, the room in one finding, and not kFindingValueNames, the
  // length of the table of names.
  std::string_view names[kFindingValues];
  int slots = 0;
  // The pieces and names handed to the callbacks are views into `text`, not copies, so they are
  // good only as long as the template is.
  std::string_view rest(text);
  // Each round cuts the text it has dealt with off the front of `rest`, so positions count from
  // the end of the last name and the search needs no start index.
  for (size_t open = rest.find('{'); open != std::string_view::npos; open = rest.find('{')) {
    const size_t close = rest.find('}', open);
    // An opening brace that is never closed ends the search for names. `rest` has not been cut yet
    // in this round, so the brace and all that follows it come out as plain text after the loop.
    if (close == std::string_view::npos) break;
    // Comes before the call for the name so that the callbacks run in reading order and a caller
    // can build the message by appending. The piece is empty when a template opens with a name, as
    // FieldGap's does with {gap_bytes}.
    literal(rest.substr(0, open));
    const std::string_view name = rest.substr(open + 1, close - open - 1);
    int slot = 0;
    while (slot < slots && names[slot] != name) ++slot;
    // The search above stops at `slots` for a name not met before, which then takes the next free
    // slot; a repeated name stops at the slot it already has. In RecordOverlap's template
    // record_end gets slot 0, start 1 and other_mfn 2.
    if (slot == slots && slots < kFindingValues) names[slots++] = name;
    // A new name that found all slots taken still has slot equal to slots here. It is reported as
    // -1, which the callbacks must test before they use it as an index.
    each(name, slot < slots ? slot : -1);
    rest.remove_prefix(close + 1);
  }
  // The text behind the last name, or the whole template when it has no names, as with
  // BaseVanished.
  literal(rest);
}

// The slot of `value` in the template, or -1.
int SlotOf(const char* text, FindingValue value) {
  int found = -1;
  // Answered before the walk because a string_view must not be built from a null pointer.
  if (text == nullptr) return found;
  const std::string_view wanted = ValueName(value);
  WalkTemplate(
      text, [](std::string_view) {},
      [&](std::string_view name, int slot) {
        // The walk cannot be broken off from a callback, so the first match is kept and the rest
        // of the template runs by without effect. A repeat of the name would bring the same slot
        // anyway.
        if (found < 0 && name == wanted) found = slot;
      });
  return found;
}

// The template a finding of `form` is worded by: the code's first form
// stands in for one it lacks.
const char* WordingOf(FindingCode code, MessageForm form) {
  // Indexed without a range check, so the code must be one of the catalogue's.
  const FindingRow& row = kRows[int(code)];
  const char* text = TemplateOf(row, form);
  // OldVersions, for example, has the forms One and Many, so a finding of it made with Only is
  // worded as One. This needs a text in the first form of every row.
  return text != nullptr ? text : row.forms[0].text;
}

// The value a {name} of a template stands for.
bool ValueNamed(std::string_view name, FindingValue& value) {
  // An exact comparison, name by name, in the order of FindingValue; the position of the match is
  // the enumerator's number.
  for (int v = 0; v < kFindingValueNames; ++v) {
    if (name == kValues[v].name) {
      value = FindingValue(v);
      return true;
    }
  }
  // `value` has not been touched in this case, so a caller that passes an unset variable must look
  // at the result before reading it.
  return false;
}

void AppendNumber(std::string& out, int64_t value) {
  // The longest int64_t in decimal is the lowest one, a sign and 19 digits, so 20 characters are
  // enough and to_chars cannot run out of room here.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  // to_chars writes no terminating zero; the length has to come from the end pointer it returns.
  out.append(digits, size_t(result.ptr - digits));
}

// The name decides how the number is written, since the finding itself does not record which of
// its values are statuses.
void AppendValue(std::string& out, FindingValue name, int64_t value) {
  if (!IsStatusValue(name)) {
    AppendNumber(out, value);
  } else if (value >= 0 && value <= int64_t(MfnStatus::Missing)) {
    // The range is tested on the 64-bit number before the cast, so a number outside the
    // enumeration is never narrowed into one that looks like a status. Missing serves as the
    // highest status: one added after it would need the bound moved.
    out += StatusWord(MfnStatus(value));
  } else {
    // The same sign FindingMessage writes for a name it cannot resolve, so a number that is no
    // status spoils one word and not the rest of the message.
    out += '?';
  }
}

}  // namespace

// The index is not checked, here or in IsStatusValue. The text returned is a literal of the table:
// it stays valid for the whole run and is not the caller's to free.
const char* ValueName(FindingValue value) { return kValues[int(value)].name; }
bool IsStatusValue(FindingValue value) { return kValues[int(value)].status; }

// Values may be given in any order, since each is placed by its name; a name given twice keeps the
// later number. For PointerPastEnd with Start 70000 and FileEnd 65536 the template names start
// first, so values[0] becomes 70000 and values[1] 65536, and values_set gains the bits 1 and 2.
Finding MakeFinding(FindingCode code, MessageForm form, int32_t mfn, MasterPlace place,
                    std::initializer_list<NamedValue> values) {
  Finding f;
  f.code = code;
  // Kept as the caller gave it, even where WordingOf falls back to another form: the readers
  // repeat the same fallback and arrive at the same template.
  f.form = form;
  f.mfn = mfn;
  f.block = place.block;
  f.offset = place.offset;
  // The slots depend on the form as well as on the code. For XrefBlockNumber slot 1 holds
  // block_number in the form OneBlock and last_xref_block in ZeroRun, so changing the form of a
  // finished finding would give its numbers other meanings.
  const char* text = WordingOf(code, form);
  for (const NamedValue& v : values) {
    const int slot = SlotOf(text, v.name);
    if (slot < 0) {
      // The wording has no place for this value, so the number is dropped and this flag is the one
      // trace of it. Skipping the rest of the round also keeps -1 away from the index and the
      // shift below.
      f.values_set |= kUnnamedValue;
      continue;
    }
    f.values[slot] = v.value;
    // One bit for each filled slot, slot 0 lowest, so a value given as 0 can be told from one
    // never given. The cast keeps eight bits: a slot of 8 or higher would leave no mark.
    f.values_set |= uint8_t(1 << slot);
  }
  return f;
}

// Callers ask by name and need not know the template, but the answer depends on it: a value can be
// read back only if the finding's wording mentions it. Rewording a template so that it loses a
// {name} takes that value from the callers of this function too.
int64_t ValueOf(const Finding& finding, FindingValue name) {
  const int slot = SlotOf(WordingOf(finding.code, finding.form), name);
  // 0 also stands for a name the wording lacks, so the result alone does not tell that case from a
  // value that is 0.
  return slot < 0 ? 0 : finding.values[slot];
}

bool MadeByTheAudit(FindingCode code) {
  // These three compare a whole base with the baseline. Vanished, StatusChanged and LengthChanged
  // also need a baseline but are about single MFNs and count as the audit's own. A new code counts
  // as the audit's unless it is added here.
  return code != FindingCode::BaseVanished && code != FindingCode::BaseNew &&
         code != FindingCode::LayoutChanged;
}

const char* CodeName(FindingCode code) { return kRows[int(code)].name; }
// NoteFinding marks MFNs damaged or warned by this answer, so changing the severity in a row
// changes the marks in the MFN table as well as the word that is printed.
Severity SeverityOf(FindingCode code) { return kRows[int(code)].severity; }
// The reference is to the constant table itself and so outlives any finding.
const FindingRow& RowOf(FindingCode code) { return kRows[int(code)]; }

const char* TemplateOf(const FindingRow& row, MessageForm form) {
  for (const MessageTemplate& t : row.forms) {
    // A place in the row without a text is passed over whatever form it carries, so an unused
    // place cannot be taken for a match.
    if (t.text != nullptr && t.form == form) return t.text;
  }
  // Null tells the caller that the code has no such form; the fallback to the first form is left
  // to WordingOf, so that callers who walk a row's forms can see which ones exist.
  return nullptr;
}

const char* SeverityWord(Severity severity) {
  // Without a default label, a compiler that warns about unhandled enumerators can point here when
  // a severity is added.
  switch (severity) {
    case Severity::Info:
      return "info";
    case Severity::Warning:
      return "warning";
    case Severity::Damage:
      return "damage";
  }
  // Reached only by a number that is none of the three enumerators.
  return "?";
}

// Builds the message in one walk, copying the text and filling in the names as they come. A
// PointerPastEnd finding with 70000 and 65536 in its slots reads "the record would start at byte
// 70000, past the master file's end at byte 65536". The code's name, the severity and the MFN are
// not part of it.
std::string FindingMessage(const Finding& finding) {
  std::string out;
  WalkTemplate(
      WordingOf(finding.code, finding.form), [&out](std::string_view piece) { out += piece; },
      [&](std::string_view name, int slot) {
        // Left unset on purpose of the test below: it is read only after ValueNamed has returned
        // true and filled it.
        FindingValue value;
        // Covers a name beyond the slots a finding has and a word that is not in kValues, such as
        // a misspelt one. The slot is tested first, so the index below is never negative.
        if (slot < 0 || !ValueNamed(name, value)) {
          out += '?';
        } else {
          // Takes the slot's number without looking at values_set, so whoever makes a finding has
          // to supply every value its wording names.
          AppendValue(out, value, finding.values[slot]);
        }
      });
  return out;
}

}  // namespace sonda
