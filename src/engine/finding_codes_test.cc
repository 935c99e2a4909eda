// The catalogue of finding codes: one finding of every code and form gives
// the message the scan has always written for it, each value put by name
// where its template says; every row is whole (a name, templates that name
// known values, a sentence on what it means and one on what to do).
#include "engine/finding_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/finding_test_support.h"

namespace sonda {
namespace {

using sonda_test::FindingIsWhole;
using sonda_test::TemplateNames;
using V = FindingValue;

// NamedValue carries an int64_t, so a status is cast here before it goes into the table.
// FindingMessage turns it back into its word for names where IsStatusValue holds, such as
// EntryStatus or Before; LeaderStatus is a plain number, which is why its cases give 1 and 0
// directly.
int64_t Status(MfnStatus status) { return int64_t(status); }

// One row of the table: what is handed to MakeFinding and the exact text expected back. The values
// are a vector because their number differs from case to case, from none up to the four slots a
// finding has.
struct MessageCase {
  FindingCode code;
  MessageForm form;
  std::vector<NamedValue> values;
  const char* message;
};

// A finding of every code and form, with the message it had before the
// catalogue.
const MessageCase kMessages[] = {
    {FindingCode::PointerBlockZero,
     MessageForm::Only,
     {{V::Entry, 100}, {V::OffsetPart, 100}},
     "the entry 100 has block part 0 and offset part 100"},
    {FindingCode::PointerPastEnd,
     MessageForm::Only,
     {{V::Start, 1234567}, {V::FileEnd, 62976}},
     "the record would start at byte 1234567, past the master file's end at byte 62976"},
    {FindingCode::PointerIntoControl,
     MessageForm::Only,
     {{V::Start, 10}},
     "the record would start at byte 10, inside the control record"},
    {FindingCode::LeaderMfnMismatch,
     MessageForm::Only,
     {{V::LeaderMfn, 9999}},
     "the leader there carries MFN 9999"},
    {FindingCode::LeaderBaseMismatch,
     MessageForm::Only,
     {{V::Base, 30}, {V::ExpectedBase, 24}, {V::FieldCount, 2}},
     "the leader's base is 30, not 24 for its 2 fields"},
    {FindingCode::RecordPastEnd,
     MessageForm::Only,
     {{V::RecordEnd, 70000}, {V::FileEnd, 62976}},
     "the record ends at byte 70000, past the master file's end at byte 62976"},
    {FindingCode::RecordLengthShort,
     MessageForm::Only,
     {{V::RecordLength, 20}, {V::Base, 24}},
     "the record length 20 is below its base 24"},
    {FindingCode::FieldOutsideRecord,
     MessageForm::Only,
     {{V::Field, 1}, {V::Tag, 10}, {V::FieldEnd, 124}, {V::RecordBytes, 74}},
     "field 1 (tag 10) ends at byte 124 of a record of 74 bytes"},
    {FindingCode::StatusMismatch,
     MessageForm::Only,
     {{V::EntryStatus, Status(MfnStatus::Active)}, {V::LeaderStatus, 1}},
     "the entry says active, the leader's status is 1"},
    {FindingCode::StatusMismatch,
     MessageForm::Only,
     {{V::EntryStatus, Status(MfnStatus::Inactive)}, {V::LeaderStatus, 0}},
     "the entry says inactive, the leader's status is 0"},
    {FindingCode::SharedRecord,
     MessageForm::Only,
     {{V::OtherMfn, 13}},
     "it starts where the record of MFN 13 starts"},
    {FindingCode::XrefBlockNumber,
     MessageForm::OneBlock,
     {{V::XrefBlock, 2}, {V::BlockNumber, -7}},
     "cross-reference block 2 carries the number -7"},
    {FindingCode::XrefBlockNumber,
     MessageForm::ZeroRun,
     {{V::XrefBlock, 3}, {V::LastXrefBlock, 99999}},
     "cross-reference blocks 3 to 99999 are all zeros"},
    {FindingCode::XrefShort,
     MessageForm::Only,
     {{V::LastHeld, 127}, {V::FirstMissing, 128}, {V::LastMissing, 150}},
     "the cross-reference file ends after MFN 127; MFNs 128 to 150 have no entry"},
    {FindingCode::XrefLostRecord,
     MessageForm::Only,
     {},
     "the entry is 0, but the master file holds a record of this MFN here"},
    {FindingCode::ControlNextMfn,
     MessageForm::EntryInUse,
     {{V::Entry, 6144}, {V::NextMfn, 150}},
     "the entry 6144 is in use, at or after the next MFN 150"},
    {FindingCode::ControlNextMfn,
     MessageForm::BelowOne,
     {{V::NextMfn, -5}},
     "the next MFN -5 is below 1"},
    {FindingCode::ControlNextPosition,
     MessageForm::NotAPlace,
     {{V::NextBlock, 0}, {V::NextOffset, 600}},
     "the next block/offset 0/600 is no place in a master file"},
    {FindingCode::ControlNextPosition,
     MessageForm::PastEnd,
     {{V::NextByte, 99999}, {V::FileEnd, 62976}},
     "the next record would start at byte 99999, past the master file's end at byte 62976"},
    {FindingCode::ControlNextPosition,
     MessageForm::InsideRecord,
     {{V::RecordEnd, 5000}, {V::OtherMfn, 17}},
     "the next record would start before byte 5000, where the record of MFN 17 ends"},
    {FindingCode::ControlNextPosition,
     MessageForm::InsideControl,
     {{V::NextByte, 10}},
     "the next record would start at byte 10, inside the control record"},
    {FindingCode::MasterPartialBlock,
     MessageForm::Only,
     {{V::FileBytes, 2554}, {V::BytesIntoBlock, 506}, {V::LastBlock, 5}},
     "the master file's 2554 bytes end 506 bytes into block 5"},
    {FindingCode::LayoutUnknown,
     MessageForm::Only,
     {{V::Probed, 4}},
     "none of the 4 records probed fits any layout; read in the standard layout"},
    {FindingCode::RecordOverlap,
     MessageForm::Only,
     {{V::RecordEnd, 504}, {V::Start, 434}, {V::OtherMfn, 2}},
     "the record ends at byte 504, past byte 434 where the record of MFN 2 starts"},
    {FindingCode::FieldOverlap,
     MessageForm::Only,
     {{V::Field, 3}, {V::Tag, 70}, {V::OtherField, 2}, {V::DataByte, 40}},
     "fields 3 (tag 70) and 2 both hold byte 40 of the data area"},
    {FindingCode::LeaderSplit,
     MessageForm::Only,
     {{V::StartOffset, 500}, {V::LastStart, 498}},
     "the record starts at byte 500 of its block, past byte 498: its leader crosses the "
     "block's end"},
    {FindingCode::ControlShift,
     MessageForm::Only,
     {{V::StoredShift, 200}, {V::Shift, 0}},
     "the control record stores shift 200, but the records fit shift 0"},
    {FindingCode::ControlMfn,
     MessageForm::Only,
     {{V::ControlMfn, -1}},
     "the control record's MFN is -1, not 0"},
    {FindingCode::RecordLocked,
     MessageForm::Only,
     {{V::RecordLength, -74}},
     "the record length is -74: a lock left set"},
    {FindingCode::PointerUnshiftedDeleted,
     MessageForm::Only,
     {{V::Shift, 3}},
     "the entry is -2048 in a base of shift 3: probably a deleted MFN written without the shift"},
    {FindingCode::Vanished,
     MessageForm::Only,
     {{V::Before, Status(MfnStatus::Active)}, {V::Now, Status(MfnStatus::Missing)}},
     "was active, now missing"},
    {FindingCode::FieldGap,
     MessageForm::Only,
     {{V::GapBytes, 16}, {V::DataByte, 24}},
     "16 bytes of the data area from byte 24 on belong to no field"},
    {FindingCode::ControlLocked,
     MessageForm::Only,
     {{V::DataEntryLock, 2}, {V::ExclusiveWriteLock, 0}},
     "the data-entry lock is 2 and the exclusive write lock is 0"},
    {FindingCode::RecoverableDeleted,
     MessageForm::Only,
     {},
     "deleted, but a version of its record is still here"},
    {FindingCode::OldVersions,
     MessageForm::One,
     {},
     "the master file holds 1 superseded copy of a record, here"},
    {FindingCode::OldVersions,
     MessageForm::Many,
     {{V::Copies, 47}},
     "the master file holds 47 superseded copies of records; the first is here"},
    {FindingCode::StatusChanged,
     MessageForm::Only,
     {{V::Before, Status(MfnStatus::Deleted)}, {V::Now, Status(MfnStatus::Unused)}},
     "was deleted, now unused"},
    // A status no MFN has, as a baseline that was tampered with could give.
    {FindingCode::StatusChanged,
     MessageForm::Only,
     {{V::Before, 9}, {V::Now, Status(MfnStatus::Inactive)}},
     "was ?, now inactive"},
    {FindingCode::LengthChanged,
     MessageForm::Only,
     {{V::LengthBefore, 74}, {V::LengthNow, 80}},
     "the record length was 74, now 80"},
};

// Builds the finding of a case by merging one-value findings, since a vector cannot be passed
// where MakeFinding takes an initializer_list. This works because a value's slot depends on its
// name's place in the template, not on its place in the list. For LeaderBaseMismatch, Base 30,
// ExpectedBase 24 and FieldCount 2 land in slots 0, 1 and 2, and values_set grows from 1 to 3 to
// 7.
Finding Made(const MessageCase& c) {
  // The empty list gives the code, form, MFN and place with no slot set; a case without values,
  // such as XrefLostRecord, is returned just so. MFN 7 and place 2/40 are arbitrary, but the test
  // below checks for the same numbers.
  Finding f = MakeFinding(c.code, c.form, 7, MasterPlace{2, 40}, {});
  // The values one by one, as MakeFinding takes its list.
  for (const NamedValue& v : c.values) {
    const Finding one = MakeFinding(c.code, c.form, 7, MasterPlace{2, 40}, {v});
    for (int k = 0; k < kFindingValues; ++k) {
      // The slots that `one` was not given hold 0, so copying them too would wipe out values
      // merged on earlier turns. The bit in values_set tells a slot given the value 0 from one
      // left empty.
      if ((one.values_set & (1 << k)) != 0) f.values[k] = one.values[k];
    }
    // The OR also carries over kUnnamedValue (0x80), which lies outside the slot bits 0 to 3, so a
    // name in the table that its template lacks still marks the merged finding.
    f.values_set |= one.values_set;
  }
  return f;
}

// Runs the table through Made and FindingMessage, then goes the other way, from the catalogue to
// the table, so that a form added to a row without a case here fails.
TEST(FindingMessageTest, EveryCodeAndFormAsBefore) {
  // Pairs of code and form met in the table. Being a set, it takes the two StatusMismatch cases as
  // one pair, so a form may have several cases.
  std::set<std::pair<int, int>> seen;
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(std::string(CodeName(c.code)) + " " + c.message);
    const Finding f = Made(c);
    EXPECT_EQ(FindingMessage(f), c.message);
    // Catches a case that leaves out a value its template names, or gives one it does not.
    EXPECT_TRUE(FindingIsWhole(f));
    // ValueOf also returns 0 for a name the template lacks, so for a case value of 0, such as
    // NextBlock in 0/600, this check alone proves little; the wholeness check above covers it.
    for (const NamedValue& v : c.values) EXPECT_EQ(ValueOf(f, v.name), v.value);
    EXPECT_EQ(f.mfn, 7);
    EXPECT_EQ(f.block, 2);
    EXPECT_EQ(f.offset, 40);
    seen.insert({int(c.code), int(c.form)});
  }
  // Every form of every row has its case above.
  for (int c = 0; c < kFindingCodes; ++c) {
    for (const MessageTemplate& t : RowOf(FindingCode(c)).forms) {
      // A row has room for kMostForms templates; places without a text are unused and need no
      // case.
      if (t.text == nullptr) continue;
      EXPECT_EQ(seen.count({c, int(t.form)}), 1u) << CodeName(FindingCode(c)) << " " << t.text;
    }
  }
}

// Shows how a finding made with the wrong names is told from a whole one, and that its properly
// named values are still kept.
TEST(FindingMessageTest, AValueNamedWrongIsLeftOutAndTold) {
  const struct {
    const char* why;
    Finding finding;
    // What FindingIsWhole should say. It is false both for a slot left empty and for a value or
    // form that does not belong, even when every slot of the template was filled.
    bool whole;
  } cases[] = {
      {"all of its values",
       MakeFinding(FindingCode::PointerPastEnd, 3, kNoPlace, {{V::Start, 9}, {V::FileEnd, 8}}),
       true},
      {"one missing", MakeFinding(FindingCode::PointerPastEnd, 3, kNoPlace, {{V::Start, 9}}),
       false},
      {"a name its template lacks",
       MakeFinding(FindingCode::PointerPastEnd, 3, kNoPlace,
                   {{V::Start, 9}, {V::FileEnd, 8}, {V::Shift, 1}}),
       false},
      {"a name of another form",
       MakeFinding(FindingCode::ControlNextMfn, MessageForm::BelowOne, 0, kNoPlace,
                   {{V::NextMfn, 0}, {V::Entry, 5}}),
       false},
      {"a form its code lacks",
       MakeFinding(FindingCode::RecordLocked, MessageForm::Many, 3, kNoPlace,
                   {{V::RecordLength, -20}}),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindingIsWhole(c.finding), c.whole) << c.why;
  }
  // These checks pick cases by index, so a case added before them or moved means changing the
  // numbers. Shift was given as 1 but has no slot in the template, hence 0.
  EXPECT_EQ(ValueOf(cases[2].finding, V::Shift), 0);
  // The name left out does not disturb the others: FileEnd keeps its 8.
  EXPECT_EQ(ValueOf(cases[2].finding, V::FileEnd), 8);
  // A form its code lacks is worded in the code's first form.
  EXPECT_EQ(FindingMessage(cases[4].finding), "the record length is -20: a lock left set");
}

TEST(FindingCatalogueTest, EveryRowIsWhole) {
  std::set<std::string> names;
  std::set<std::string> value_names;
  // Walks the enum by number, which relies on its values running from 0 without gaps and on
  // LastXrefBlock staying last, as kFindingValueNames is derived from it.
  for (int v = 0; v < kFindingValueNames; ++v) value_names.insert(ValueName(FindingValue(v)));
  // Two values sharing a name would collapse into one element and make the set smaller than the
  // enum.
  EXPECT_EQ(value_names.size(), size_t(kFindingValueNames)) << "value names are unique";
  for (int c = 0; c < kFindingCodes; ++c) {
    const FindingRow& row = RowOf(FindingCode(c));
    SCOPED_TRACE(row.name);
    // Ties the row to its code, so a row placed under another code's number is noticed.
    EXPECT_EQ(int(row.code), c);
    EXPECT_TRUE(names.insert(row.name).second) << "names are unique";
    EXPECT_EQ(std::string(row.name).find_first_not_of("abcdefghijklmnopqrstuvwxyz-"),
              std::string::npos);
    EXPECT_STREQ(CodeName(FindingCode(c)), row.name);
    EXPECT_EQ(SeverityOf(FindingCode(c)), row.severity);
    for (const char* sentence : {row.meaning, row.action}) {
      // An ASSERT rather than an EXPECT, because building a std::string from a null pointer is
      // undefined; it ends the whole test at the first such row.
      ASSERT_NE(sentence, nullptr);
      const std::string s = sentence;
      // Also guards the reads of the first and last character below, which need a string that is
      // not empty.
      ASSERT_GT(s.size(), 10u);
      EXPECT_TRUE(s[0] >= 'A' && s[0] <= 'Z') << s;
      EXPECT_EQ(s.back(), '.') << s;
    }
    std::set<int> forms;
    // The first form must have a text because it is the fallback for a form the code lacks.
    ASSERT_NE(row.forms[0].text, nullptr);
    for (const MessageTemplate& t : row.forms) {
      if (t.text == nullptr) continue;
      EXPECT_TRUE(forms.insert(int(t.form)).second) << "forms are unique in a row";
      const std::vector<std::string> in_template = TemplateNames(t.text);
      // A finding has four slots, so a template with more names could not have all its values
      // stored.
      EXPECT_LE(in_template.size(), size_t(kFindingValues)) << t.text;
      for (const std::string& name : in_template) {
        EXPECT_EQ(value_names.count(name), 1u) << name << " in " << t.text;
      }
    }
    // Compares two truths, so it fails either way round: a lone form not marked Only, or several
    // forms led by Only. ControlNextPosition has four forms and starts with another one, giving
    // false on both sides. The short MakeFinding overload passes Only, which suits the codes of
    // one form.
    EXPECT_EQ(row.forms[0].form == MessageForm::Only, forms.size() == 1)
        << "a code of one form has the form Only";
  }
}

TEST(FindingCatalogueTest, SeverityWordsAndPlaces) {
  EXPECT_STREQ(SeverityWord(Severity::Damage), "damage");
  EXPECT_STREQ(SeverityWord(Severity::Warning), "warning");
  EXPECT_STREQ(SeverityWord(Severity::Info), "info");
  const struct {
    int64_t at;
    // Blocks count from 1 and offsets from 0, with 512 bytes to a block: byte 511 is the last of
    // block 1 and byte 512 is 2/0. A negative byte gives 0/0. Byte 2^42 would fall in block 2^33 +
    // 1, too large for an int32_t, so the block is held at INT32_MAX with offset 0.
    int32_t block, offset;
  } places[] = {{-1, 0, 0},    {0, 1, 0},   {64, 1, 64},
                {511, 1, 511}, {512, 2, 0}, {int64_t(1) << 42, INT32_MAX, 0}};
  for (const auto& p : places) {
    const MasterPlace place = PlaceOfByte(p.at);
    EXPECT_EQ(place.block, p.block) << p.at;
    EXPECT_EQ(place.offset, p.offset) << p.at;
  }
}

}  // namespace
}  // namespace sonda
