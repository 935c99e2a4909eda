// The catalogue of finding codes, one row per code as a problem table: the
// code's name, its severity, its message with named values (and the other
// forms of the message a code has), a sentence on what it means and one on
// what a keeper can do about it. Every output words a finding from here;
// the README's table and the manual's FINDINGS section are checked against
// it by a test.
//
// A finding is plain data: its code, the form of its message, the MFN and
// master file place it is about, and up to four values. The template of
// its form names them: the values take the slots in the order their names
// first appear in it. It is made by MakeFinding with its values given by
// name, so that what each value means is said where the finding is made
// and in the row, never only in the code that words it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/layout.h"
#include "engine/mfn_status.h"

namespace sonda {

enum class Severity : uint8_t { Info = 0, Warning = 1, Damage = 2 };

enum class FindingCode : uint8_t {
  // damage
  PointerBlockZero,
  PointerPastEnd,
  PointerIntoControl,
  LeaderMfnMismatch,
  LeaderBaseMismatch,
  RecordPastEnd,
  RecordLengthShort,
  FieldOutsideRecord,
  StatusMismatch,
  SharedRecord,
  XrefBlockNumber,
  XrefShort,
  XrefLostRecord,
  ControlNextMfn,
  ControlNextPosition,
  MasterPartialBlock,
  LayoutUnknown,
  RecordOverlap,
  FieldOverlap,
  LeaderSplit,
  ControlShift,
  ControlMfn,
  // warning
  RecordLocked,
  PointerUnshiftedDeleted,
  Vanished,
  FieldGap,
  ControlLocked,
  // info
  RecoverableDeleted,
  OldVersions,
  StatusChanged,
  LengthChanged,
};
constexpr int kFindingCodes = int(FindingCode::LengthChanged) + 1;

// The values a message names, each written in its template as {name}
// (ValueName): a number, or a status word for the status values.
enum class FindingValue : uint8_t {
  Entry,         // a cross-reference entry as stored
  OffsetPart,    // its offset part (|entry| mod d)
  Start,         // the byte where the entry puts the record's start
  FileEnd,       // the master file's size in bytes
  LeaderMfn,     // the MFN the leader carries
  Base,          // the leader's base as stored
  ExpectedBase,  // L + D x field count
  FieldCount,    // the leader's field count
  RecordEnd,     // the byte where a record ends
  RecordLength,  // the leader's record length, with its sign
  Field,         // a directory entry, from 1
  Tag,           // its tag
  FieldEnd,      // the byte of the record where its field ends
  RecordBytes,   // the record's length without its sign
  EntryStatus,   // the status the entry gives (a status word)
  LeaderStatus,  // the leader's status as stored
  OtherMfn,      // the MFN of the record another entry points at
  XrefBlock,     // a cross-reference block's position, from 1
  BlockNumber,   // the number it carries
  LastHeld,      // the last MFN the cross-reference file holds
  FirstMissing,  // the first and last MFN below next_mfn without an entry
  LastMissing,
  NextMfn,    // the control record's next MFN
  NextBlock,  // its next block and offset as stored
  NextOffset,
  NextByte,            // the byte they name
  FileBytes,           // the master file's size
  BytesIntoBlock,      // how far into its last block it ends
  LastBlock,           // that block, from 1
  Probed,              // the records layout detection probed
  Shift,               // the base's shift
  Before,              // the status the baseline gives (a status word)
  Now,                 // the status now (a status word)
  LengthBefore,        // the record length the baseline gives
  LengthNow,           // the record length now
  Copies,              // superseded copies in the master file
  StartOffset,         // the byte of its block where a record starts
  LastStart,           // the last byte of a block where a record of the layout may start
  OtherField,          // another directory entry, from 1
  DataByte,            // a byte of a record's data area, from 0
  GapBytes,            // bytes of it that belong to no field
  ControlMfn,          // the control record's MFN (bytes 0-3)
  StoredShift,         // the shift the control record stores
  DataEntryLock,       // the control record's data-entry lock counter
  ExclusiveWriteLock,  // and its exclusive write lock
  LastXrefBlock,       // the last cross-reference block of a stretch, from 1
};
constexpr int kFindingValueNames = int(FindingValue::LastXrefBlock) + 1;
// "entry", "offset_part", ...: the name a template writes in braces.
const char* ValueName(FindingValue value);
// True for the values that are an MfnStatus, written as its word.
bool IsStatusValue(FindingValue value);

// The forms a message comes in, where a code has more than one: which one
// a finding takes is chosen when it is made.
enum class MessageForm : uint8_t {
  Only,           // the code's one form
  BelowOne,       // control-next-mfn: the next MFN itself is below 1
  EntryInUse,     // control-next-mfn: an entry in use at or after it
  NotAPlace,      // control-next-position: the stored block/offset
  PastEnd,        // control-next-position: past the master file's end
  InsideRecord,   // control-next-position: before the end of a record
  InsideControl,  // control-next-position: inside the control record
  One,            // old-versions: one copy
  Many,           // old-versions: more than one
  OneBlock,       // xref-block-number: one block
  ZeroRun,        // xref-block-number: a stretch of blocks all zeros
};

constexpr int kFindingValues = 4;  // values a finding carries, at most

// One finding. The master file location is the one the entry gives for
// findings about an MFN's entry or record, the copy found for a record the
// walk found, 0/0 for findings about the cross-reference file.
struct Finding {
  FindingCode code = FindingCode::PointerBlockZero;
  MessageForm form = MessageForm::Only;
  uint8_t values_set = 0;  // a bit per slot given a value; kUnnamedValue: a name left out
  int32_t mfn = 0;         // 0: the finding is about no one MFN
  int32_t block = 0;
  int32_t offset = 0;
  int64_t values[kFindingValues] = {};  // in the order its template names them
};
constexpr uint8_t kUnnamedValue = 0x80;

struct NamedValue {
  FindingValue name;
  int64_t value;
};

// A finding of `code` in message form `form` about `mfn` at `place`, with
// `values` each put in the slot the form's template gives its name. A name
// the template does not hold is left out and marks the finding
// (kUnnamedValue), so that a test can tell. A form the code lacks is taken
// as its first, here and in the message.
Finding MakeFinding(FindingCode code, MessageForm form, int32_t mfn, MasterPlace place,
                    std::initializer_list<NamedValue> values);
inline Finding MakeFinding(FindingCode code, int32_t mfn, MasterPlace place,
                           std::initializer_list<NamedValue> values) {
  return MakeFinding(code, MessageForm::Only, mfn, place, values);
}
// The value named `name`, or 0 when the finding's template names none such.
int64_t ValueOf(const Finding& finding, FindingValue name);

// "pointer-block-zero", ...
const char* CodeName(FindingCode code);
Severity SeverityOf(FindingCode code);
const char* SeverityWord(Severity severity);  // "damage", "warning", "info"

// One form of a code's message: a template with {name} for each value
// (ValueName), at most kFindingValues names.
struct MessageTemplate {
  MessageForm form;
  const char* text;
};
constexpr int kMostForms = 4;

// A row of the catalogue: the forms of its message (those with a text),
// what the code means and what a keeper can do about it, a sentence each.
struct FindingRow {
  FindingCode code;
  const char* name;
  Severity severity;
  MessageTemplate forms[kMostForms];
  const char* meaning;
  const char* action;
};
const FindingRow& RowOf(FindingCode code);
// The template of `form` in the row, or nullptr when the code has no such form.
const char* TemplateOf(const FindingRow& row, MessageForm form);

// The short message of a finding, in English: its form's template with
// each {name} replaced by its value (a status word for a status value, "?"
// for a status no MFN has).
std::string FindingMessage(const Finding& finding);

}  // namespace sonda
