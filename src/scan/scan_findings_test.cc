// Every finding code on a base damaged in the one way it names: the code
// comes out at its MFN, and no other damage or warning does. The table
// runs over every layout a fixture can be written in (scan_test_support.h).
#include <algorithm>

#include "scan/scan_test_support.h"

namespace sonda_test {
namespace {

using sonda::FindingCode;

constexpr int kRecords = 150;       // two cross-reference blocks
constexpr int kFieldBytes = 30;     // records of 18 + 6 + 30 = 54 bytes
constexpr size_t kRecordLength = 54;

struct Fixture {
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  sonda::BaseImage image;
  FixtureLayout layout{};

  int32_t MasterBlocks() const { return int32_t(image.mst.size() / 512); }
  sonda::WriterControl Control() const { return image.control; }
};

struct DamageCase {
  const char* name;
  void (*spec)(sonda::BasePlan&);  // before the base is written; may be null
  void (*image)(Fixture&);         // after; may be null
  std::vector<SeenFinding> expected;
  bool needs_shift = false;
  bool nothing_probed = false;  // no MFN below next_mfn: the layout is the standard one
};

SeenFinding At(FindingCode code, int32_t mfn) { return SeenFinding{code, mfn, 0, 0}; }

// A next MFN below 1, and every entry in use at or after it.
std::vector<SeenFinding> NextMfnBelowOne() {
  std::vector<SeenFinding> expected = {At(FindingCode::ControlNextMfn, 0)};
  for (int32_t mfn = 1; mfn <= kRecords; ++mfn) {
    expected.push_back(At(FindingCode::ControlNextMfn, mfn));
  }
  return expected;
}

sonda::WriterRecord& Record(sonda::BasePlan& spec, int32_t mfn) {
  return spec.records[size_t(mfn - 1)];
}

const DamageCase kCases[] = {
    {"undamaged", nullptr, nullptr, {}},
    {"pointer_block_zero", nullptr,
     [](Fixture& f) { sonda::SetXrefEntry(f.image, 5, EntryIn(f.layout, 0, 100)); },
     {At(FindingCode::PointerBlockZero, 5)}},
    {"pointer_past_end", nullptr,
     [](Fixture& f) {
       sonda::SetXrefEntry(f.image, 6, EntryIn(f.layout, f.MasterBlocks() + 10, 0));
     },
     {At(FindingCode::PointerPastEnd, 6)}},
    {"pointer_into_control", nullptr,
     [](Fixture& f) { sonda::SetXrefEntry(f.image, 7, EntryIn(f.layout, 1, 10)); },
     {At(FindingCode::PointerIntoControl, 7)}},
    {"leader_mfn_mismatch", [](sonda::BasePlan& s) { Record(s, 8).leader_mfn = 9999; }, nullptr,
     {At(FindingCode::LeaderMfnMismatch, 8)}},
    {"leader_base_mismatch", [](sonda::BasePlan& s) { Record(s, 9).leader_field_count = 2; },
     nullptr, {At(FindingCode::LeaderBaseMismatch, 9)}},
    {"record_past_end",
     [](sonda::BasePlan& s) { Record(s, kRecords).leader_record_length = 30000; }, nullptr,
     {At(FindingCode::RecordPastEnd, kRecords)}},
    {"record_length_short", [](sonda::BasePlan& s) { Record(s, 10).leader_record_length = 20; },
     nullptr, {At(FindingCode::RecordLengthShort, 10)}},
    {"field_outside_record", nullptr,
     [](Fixture& f) {
       sonda::PatchInt16(f.image.mst, RecordAt(f.image, 11) + kLeaderBytes + kFieldLengthAt, 100);
     },
     {At(FindingCode::FieldOutsideRecord, 11)}},
    {"status_mismatch", [](sonda::BasePlan& s) { Record(s, 12).leader_status = 1; }, nullptr,
     {At(FindingCode::StatusMismatch, 12)}},
    {"shared_record", nullptr,
     [](Fixture& f) { sonda::SetXrefEntry(f.image, 14, EntryOf(f.image, 13)); },
     {At(FindingCode::SharedRecord, 14)}},
    {"xref_block_number", nullptr, [](Fixture& f) { sonda::PatchInt32(f.image.xrf, 512, 7); },
     {At(FindingCode::XrefBlockNumber, 0)}},
    {"xref_short", nullptr, [](Fixture& f) { sonda::ResizeFile(f.image.xrf, 512); },
     {At(FindingCode::XrefShort, 128)}},
    {"xref_lost_record", nullptr, [](Fixture& f) { sonda::SetXrefEntry(f.image, 15, 0); },
     {At(FindingCode::XrefLostRecord, 15)}},
    {"control_next_mfn", nullptr,
     [](Fixture& f) {
       sonda::WriterControl c = f.Control();
       c.next_mfn = kRecords;
       sonda::SetControl(f.image, c);
     },
     {At(FindingCode::ControlNextMfn, kRecords)}},
    {"control_next_mfn_below_1", nullptr,
     [](Fixture& f) {
       sonda::WriterControl c = f.Control();
       c.next_mfn = 0;
       sonda::SetControl(f.image, c);
     },
     NextMfnBelowOne(), false, true},
    {"control_next_position", nullptr,
     [](Fixture& f) {
       sonda::WriterControl c = f.Control();
       c.next_block = f.MasterBlocks() + 5;
       sonda::SetControl(f.image, c);
     },
     {At(FindingCode::ControlNextPosition, 0)}},
    {"master_partial_block", nullptr,
     [](Fixture& f) {
       const size_t end = size_t(f.image.control.next_block - 1) * 512 +
                          size_t(f.image.control.next_offset - 1);
       ASSERT_NE(end % 512, 0u);
       sonda::ResizeFile(f.image.mst, end);
     },
     {At(FindingCode::MasterPartialBlock, 0)}},
    {"record_locked",
     [](sonda::BasePlan& s) { Record(s, 16).leader_record_length = -int16_t(kRecordLength); },
     nullptr, {At(FindingCode::RecordLocked, 16)}},
    {"pointer_unshifted_deleted", nullptr,
     [](Fixture& f) { sonda::SetXrefEntry(f.image, 17, sonda::kXrefDeletedEntry); },
     {At(FindingCode::PointerUnshiftedDeleted, 17)}, true},
    {"recoverable_deleted",
     [](sonda::BasePlan& s) {
       Record(s, 18).status = sonda::WriterStatus::Deleted;
       Record(s, 18).keep_deleted_record = true;
     },
     nullptr, {At(FindingCode::RecoverableDeleted, 18)}},
    {"old_versions", nullptr,
     [](Fixture& f) { AppendNewVersion(f.image, f.layout, 19, kRecordLength); },
     {At(FindingCode::OldVersions, 0)}},
};

struct Param {
  const DamageCase* damage;
  const FixtureLayout* layout;
};

void PrintTo(const Param& p, std::ostream* out) { *out << p.damage->name << "_" << p.layout->name; }

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const FixtureLayout& layout : kFixtureLayouts) {
    for (const DamageCase& c : kCases) {
      if (c.needs_shift && layout.shift == 0) continue;
      params.push_back(Param{&c, &layout});
    }
  }
  return params;
}

bool IsExpectedCode(const DamageCase& c, FindingCode code) {
  for (const SeenFinding& e : c.expected) {
    if (e.code == code) return true;
  }
  return false;
}

bool ByCodeThenMfn(const SeenFinding& a, const SeenFinding& b) {
  return a.code != b.code ? a.code < b.code : a.mfn < b.mfn;
}

class DamageTableTest : public testing::TestWithParam<Param> {};

TEST_P(DamageTableTest, GivesItsCodeAtItsMfnAndNoOtherDamage) {
  const DamageCase& c = *GetParam().damage;
  Fixture f;
  f.layout = *GetParam().layout;
  if (c.spec != nullptr) c.spec(f.spec);
  f.image = sonda::BuildBase(f.spec);
  ApplyLayout(f.image, kRecords, f.layout);
  if (c.image != nullptr) c.image(f);
  ScannedBase scanned;
  ScanStem(SaveScanImage(f.image), scanned);
  ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
  if (!c.nothing_probed) {
    EXPECT_EQ(scanned.result.layout.shift, f.layout.shift);
  }
  // Info findings other than the one a case is about may come with it (a
  // record an entry no longer points at stays as a superseded copy).
  std::vector<SeenFinding> seen;
  for (const SeenFinding& s : FindingsOf(scanned.result)) {
    if (sonda::SeverityOf(s.code) != sonda::Severity::Info || IsExpectedCode(c, s.code)) {
      seen.push_back(s);
    }
  }
  std::vector<SeenFinding> expected = c.expected;
  std::sort(seen.begin(), seen.end(), ByCodeThenMfn);
  std::sort(expected.begin(), expected.end(), ByCodeThenMfn);
  EXPECT_EQ(seen, expected);
  const sonda::Verdict verdict =
      expected.empty() ? sonda::Verdict::Clean
      : std::any_of(expected.begin(), expected.end(),
                    [](const SeenFinding& e) {
                      return sonda::SeverityOf(e.code) == sonda::Severity::Damage;
                    })
          ? sonda::Verdict::Damaged
      : std::any_of(expected.begin(), expected.end(),
                    [](const SeenFinding& e) {
                      return sonda::SeverityOf(e.code) == sonda::Severity::Warning;
                    })
          ? sonda::Verdict::Warnings
          : sonda::Verdict::Clean;
  EXPECT_EQ(scanned.result.verdict, verdict);
}

INSTANTIATE_TEST_SUITE_P(Codes, DamageTableTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                           return std::string(info.param.damage->name) + "_" +
                                  info.param.layout->name;
                         });

// Records that fit no layout: the base is read in the standard layout, and
// the records carry their own findings.
TEST(LayoutUnknownTest, ProbedRecordsThatFitNoLayout) {
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  for (int32_t mfn = 1; mfn <= sonda::kProbeRecords; ++mfn) Record(spec, mfn).leader_field_count = 3;
  ScannedBase scanned;
  ScanStem(SaveScanImage(sonda::BuildBase(spec)), scanned);
  ASSERT_TRUE(scanned.ok);
  EXPECT_TRUE(scanned.result.layout_unknown);
  EXPECT_EQ(scanned.result.layout, sonda::ScanLayout{});
  std::vector<SeenFinding> expected = {At(FindingCode::LayoutUnknown, 0)};
  for (int32_t mfn = 1; mfn <= sonda::kProbeRecords; ++mfn) {
    expected.push_back(At(FindingCode::LeaderBaseMismatch, mfn));
  }
  EXPECT_EQ(FindingsOf(scanned.result), expected);
}

// Where a finding says it is: the entry's place for the entry and its
// record, the copy's place for what the walk found.
TEST(FindingPlaceTest, EntryPlacesAndCopyPlaces) {
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  Record(spec, 18).status = sonda::WriterStatus::Deleted;
  Record(spec, 18).keep_deleted_record = true;
  Record(spec, 30).leader_status = 1;
  sonda::BaseImage image = sonda::BuildBase(spec);
  sonda::SetXrefEntry(image, 7, EntryIn(FixtureLayout{"standard", 0}, 1, 10));
  sonda::SetXrefEntry(image, 15, 0);
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok);
  auto place = [&image](int32_t mfn) {
    const sonda::WriterPlace p = image.places[size_t(mfn - 1)];
    return std::pair{p.block, p.offset};
  };
  for (const SeenFinding& f : FindingsOf(scanned.result)) {
    SCOPED_TRACE(testing::PrintToString(f));
    const std::pair<int32_t, int32_t> at{f.block, f.offset};
    switch (f.code) {
      case FindingCode::PointerIntoControl:
        EXPECT_EQ(at, std::pair(1, 10));
        break;
      case FindingCode::XrefLostRecord:
      case FindingCode::RecoverableDeleted:
      case FindingCode::StatusMismatch:
        EXPECT_EQ(at, place(f.mfn));
        break;
      case FindingCode::OldVersions:  // MFN 7's record, no longer pointed at
        EXPECT_EQ(at, place(7));
        break;
      default:
        ADD_FAILURE() << "unexpected";
    }
  }
  EXPECT_EQ(FindingCount(scanned.result.findings), 5);
}

// Records longer than a block: after a leader that does not pass, the next
// block starts inside a record's data, and the walk goes on at the next
// record an entry names; so it still finds the record whose entry was lost.
TEST(WalkTest, GoesOnWhereAnEntryNamesARecord) {
  sonda::BasePlan spec = LetterRecords(12, 1500);
  Record(spec, 3).leader_field_count = 2;
  sonda::BaseImage image = sonda::BuildBase(spec);
  sonda::SetXrefEntry(image, 9, 0);
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok);
  EXPECT_EQ(FindingsOf(scanned.result),
            (std::vector<SeenFinding>{At(FindingCode::LeaderBaseMismatch, 3),
                                      At(FindingCode::XrefLostRecord, 9)}));
  EXPECT_EQ(scanned.result.walk.records, 11);
}

// Counts come from the entries; an entry of block part 0 counts as unused.
TEST(CountsTest, FromTheEntries) {
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  for (int32_t mfn : {3, 4, 5}) Record(spec, mfn).status = sonda::WriterStatus::Inactive;
  for (int32_t mfn : {6, 7}) Record(spec, mfn).status = sonda::WriterStatus::Deleted;
  Record(spec, 8).status = sonda::WriterStatus::Unused;
  sonda::BaseImage image = sonda::BuildBase(spec);
  sonda::SetXrefEntry(image, 9, 100);
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok);
  const sonda::ScanCounts& n = scanned.result.counts;
  EXPECT_EQ(n.active, kRecords - 7);
  EXPECT_EQ(n.inactive, 3);
  EXPECT_EQ(n.deleted, 2);
  EXPECT_EQ(n.unused, 2);
}

}  // namespace
}  // namespace sonda_test
