// Every finding code on a base damaged in the one way it names: the code
// comes out at its MFN, and no other damage or warning does. The table
// runs over the writer's layouts: every leader, either byte order, shifts.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "engine/finding_test_support.h"
#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

using sonda::FindingCode;

constexpr int kRecords = 150;    // two cross-reference blocks
constexpr int kFieldBytes = 30;  // records of L + D + 30 bytes, padded for a shift

// The writer's layouts the table runs over: every leader in either byte
// order, and shifts from 1 to 6 in both orders.
std::vector<sonda::WriterLayout> DamageLayouts() {
  using sonda::ByteOrder;
  using sonda::LeaderKind;
  std::vector<sonda::WriterLayout> layouts;
  for (LeaderKind leader : {LeaderKind::P18, LeaderKind::A20, LeaderKind::F22, LeaderKind::F24}) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      layouts.push_back({leader, order, 0});
    }
  }
  layouts.push_back({LeaderKind::P18, ByteOrder::Little, 1});
  layouts.push_back({LeaderKind::A20, ByteOrder::Little, 2});
  layouts.push_back({LeaderKind::F22, ByteOrder::Big, 3});
  layouts.push_back({LeaderKind::F24, ByteOrder::Little, 3});
  layouts.push_back({LeaderKind::A20, ByteOrder::Big, 5});
  layouts.push_back({LeaderKind::F24, ByteOrder::Big, 6});
  return layouts;
}

struct Fixture {
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  sonda::BaseImage image;

  const sonda::WriterLayout& Layout() const { return spec.layout; }
  int Shift() const { return spec.layout.shift; }
  int32_t MasterBlocks() const { return int32_t(image.mst.size() / 512); }
  sonda::ControlRecord Control() const { return image.control; }
  // The entry of a record at `place` in this base.
  int32_t EntryAt(sonda::MasterPlace place) const {
    return sonda::XrefEntryAt(place, false, 0, Shift());
  }
};

// A baseline of the fixture's records as they are written, for a case to
// change: each MFN active with its record's length.
std::vector<sonda::BaselineRecord> AsWritten(const sonda::BasePlan& spec) {
  std::vector<sonda::BaselineRecord> records;
  for (int32_t mfn = 1; mfn <= int32_t(spec.records.size()); ++mfn) {
    const int64_t length = sonda::WrittenRecordLength(spec.layout, spec.records[size_t(mfn - 1)]);
    records.push_back({mfn, sonda::MfnStatus::Active, length});
  }
  return records;
}

struct DamageCase {
  const char* name;
  void (*spec)(sonda::BasePlan&);  // before the base is written; may be null
  void (*image)(Fixture&);         // after; may be null
  std::vector<SeenFinding> expected;
  bool needs_shift = false;
  bool nothing_probed = false;  // no MFN below next_mfn: the layout is the standard one
  // The base is compared with this baseline, when given.
  std::vector<sonda::BaselineRecord> (*baseline)(const sonda::BasePlan&) = nullptr;
  bool standard_layout_only = false;  // the case holds in the standard layout alone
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
    {"pointer_block_zero",
     nullptr,
     [](Fixture& f) {
       SetXrefEntry(f.image, 5, f.EntryAt({0, 128}));
     },
     {At(FindingCode::PointerBlockZero, 5)}},
    {"pointer_past_end",
     nullptr,
     [](Fixture& f) {
       SetXrefEntry(f.image, 6, f.EntryAt({f.MasterBlocks() + 10, 0}));
     },
     {At(FindingCode::PointerPastEnd, 6)}},
    {"pointer_into_control",
     nullptr,
     [](Fixture& f) {
       SetXrefEntry(f.image, 7, f.EntryAt({1, 0}));
     },
     {At(FindingCode::PointerIntoControl, 7)}},
    {"leader_mfn_mismatch",
     nullptr,
     [](Fixture& f) { ChangeLeader(f.image, 8, {.mfn = 9999}); },
     {At(FindingCode::LeaderMfnMismatch, 8)}},
    {"leader_base_mismatch",
     nullptr,
     [](Fixture& f) { ChangeLeader(f.image, 9, {.field_count = 2}); },
     {At(FindingCode::LeaderBaseMismatch, 9)}},
    {"record_past_end",
     nullptr,
     [](Fixture& f) { ChangeLeader(f.image, kRecords, {.record_length = 30000}); },
     {At(FindingCode::RecordPastEnd, kRecords)}},
    {"record_length_short",
     nullptr,
     [](Fixture& f) { ChangeLeader(f.image, 10, {.record_length = 20}); },
     {At(FindingCode::RecordLengthShort, 10)}},
    {"field_outside_record",
     nullptr,
     [](Fixture& f) { ChangeLeader(f.image, 11, {.first_field_length = 100}); },
     {At(FindingCode::FieldOutsideRecord, 11)}},
    {"status_mismatch",
     nullptr,
     [](Fixture& f) { ChangeLeader(f.image, 12, {.status = 1}); },
     {At(FindingCode::StatusMismatch, 12)}},
    {"shared_record",
     nullptr,
     [](Fixture& f) { SetXrefEntry(f.image, 14, XrefEntryOf(f.image, 13)); },
     {At(FindingCode::SharedRecord, 14)}},
    {"xref_block_number",
     nullptr,
     [](Fixture& f) { PatchInt32(f.image.xrf, 512, 7, f.Layout().order); },
     {At(FindingCode::XrefBlockNumber, 0)}},
    {"xref_short",
     nullptr,
     [](Fixture& f) { ResizeFile(f.image.xrf, 512); },
     {At(FindingCode::XrefShort, 128)}},
    {"xref_lost_record",
     nullptr,
     [](Fixture& f) { SetXrefEntry(f.image, 15, 0); },
     {At(FindingCode::XrefLostRecord, 15)}},
    {"control_next_mfn",
     nullptr,
     [](Fixture& f) {
       sonda::ControlRecord c = f.Control();
       c.next_mfn = kRecords;
       SetControl(f.image, c);
     },
     {At(FindingCode::ControlNextMfn, kRecords)}},
    {"control_next_mfn_below_1", nullptr,
     [](Fixture& f) {
       sonda::ControlRecord c = f.Control();
       c.next_mfn = 0;
       SetControl(f.image, c);
     },
     NextMfnBelowOne(), false, true},
    {"control_next_position",
     nullptr,
     [](Fixture& f) {
       sonda::ControlRecord c = f.Control();
       c.next_block = f.MasterBlocks() + 5;
       SetControl(f.image, c);
     },
     {At(FindingCode::ControlNextPosition, 0)}},
    {"master_partial_block",
     nullptr,
     [](Fixture& f) {
       const size_t end =
           size_t(f.image.control.next_block - 1) * 512 + size_t(f.image.control.next_offset - 1);
       ASSERT_NE(end % 512, 0u);
       ResizeFile(f.image.mst, end);
     },
     {At(FindingCode::MasterPartialBlock, 0)}},
    {"record_locked",
     nullptr,
     [](Fixture& f) {
       const int64_t length = sonda::WrittenRecordLength(f.Layout(), Record(f.spec, 16));
       ChangeLeader(f.image, 16, {.record_length = -int32_t(length)});
     },
     {At(FindingCode::RecordLocked, 16)}},
    {"pointer_unshifted_deleted",
     nullptr,
     [](Fixture& f) { SetXrefEntry(f.image, 17, sonda::DeletedEntry(0)); },
     {At(FindingCode::PointerUnshiftedDeleted, 17)},
     true},
    {"recoverable_deleted",
     [](sonda::BasePlan& s) {
       Record(s, 18).status = sonda::WriterStatus::Deleted;
       Record(s, 18).keep_deleted_record = true;
     },
     nullptr,
     {At(FindingCode::RecoverableDeleted, 18)}},
    {"old_versions",
     nullptr,
     [](Fixture& f) { AppendNewVersion(f.image, f.spec, 19); },
     {At(FindingCode::OldVersions, 0)}},
    // Leaders that fit no layout: the base is read in the standard one, and
    // the records carry their own findings.
    {"layout_unknown",
     nullptr,
     [](Fixture& f) {
       for (int32_t mfn = 1; mfn <= sonda::kProbeRecords; ++mfn)
         ChangeLeader(f.image, mfn, {.field_count = 3});
     },
     [] {
       std::vector<SeenFinding> expected = {At(FindingCode::LayoutUnknown, 0)};
       for (int32_t mfn = 1; mfn <= sonda::kProbeRecords; ++mfn) {
         expected.push_back(At(FindingCode::LeaderBaseMismatch, mfn));
       }
       return expected;
     }(),
     false, false, nullptr, true},
    {"vanished",
     nullptr,
     nullptr,
     {At(FindingCode::Vanished, kRecords + 1)},
     false,
     false,
     [](const sonda::BasePlan& s) {
       std::vector<sonda::BaselineRecord> records = AsWritten(s);
       records.push_back({kRecords + 1, sonda::MfnStatus::Inactive, 100});
       return records;
     }},
    {"status_changed",
     nullptr,
     nullptr,
     {At(FindingCode::StatusChanged, 21)},
     false,
     false,
     [](const sonda::BasePlan& s) {
       std::vector<sonda::BaselineRecord> records = AsWritten(s);
       records[20] = {21, sonda::MfnStatus::Deleted, 0};
       return records;
     }},
    {"length_changed",
     nullptr,
     nullptr,
     {At(FindingCode::LengthChanged, 22)},
     false,
     false,
     [](const sonda::BasePlan& s) {
       std::vector<sonda::BaselineRecord> records = AsWritten(s);
       records[21].length += 2;
       return records;
     }},
};

struct Param {
  const DamageCase* damage;
  sonda::WriterLayout layout;
};

void PrintTo(const Param& p, std::ostream* out) {
  *out << p.damage->name << " " << sonda::WriterLayoutLabel(p.layout);
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const sonda::WriterLayout& layout : DamageLayouts()) {
    for (const DamageCase& c : kCases) {
      if (c.needs_shift && layout.shift == 0) continue;
      if (c.standard_layout_only && !(ReaderLayout(layout) == sonda::kStandardLayout)) continue;
      params.push_back(Param{&c, layout});
    }
  }
  return params;
}

bool IsExpectedCode(const std::vector<SeenFinding>& expected, FindingCode code) {
  for (const SeenFinding& e : expected) {
    if (e.code == code) return true;
  }
  return false;
}

bool ByCodeThenMfn(const SeenFinding& a, const SeenFinding& b) {
  return a.code != b.code ? a.code < b.code : a.mfn < b.mfn;
}

sonda::Verdict VerdictOf(const std::vector<SeenFinding>& expected) {
  auto any = [&expected](sonda::Severity severity) {
    return std::any_of(expected.begin(), expected.end(), [severity](const SeenFinding& e) {
      return sonda::SeverityOf(e.code) == severity;
    });
  };
  return any(sonda::Severity::Damage)    ? sonda::Verdict::Damaged
         : any(sonda::Severity::Warning) ? sonda::Verdict::Warnings
                                         : sonda::Verdict::Clean;
}

class DamageTableTest : public testing::TestWithParam<Param> {};

TEST_P(DamageTableTest, GivesItsCodeAtItsMfnAndNoOtherDamage) {
  const DamageCase& c = *GetParam().damage;
  Fixture f;
  f.spec.layout = GetParam().layout;
  if (c.spec != nullptr) c.spec(f.spec);
  f.image = sonda::BuildBase(f.spec);
  ASSERT_EQ(f.image.error, "");
  if (c.image != nullptr) c.image(f);
  ScannedBase scanned;
  RecordsSource baseline(c.baseline != nullptr ? c.baseline(f.spec)
                                               : std::vector<sonda::BaselineRecord>{});
  ScanStem(SaveScanImage(f.image), scanned, c.baseline != nullptr ? &baseline : nullptr);
  ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
  std::vector<SeenFinding> expected = c.expected;
  if (c.nothing_probed) {
    // Nothing tells the layout: the base is read as the standard one. A
    // big-endian base's block numbers and next place then read wrong too.
    EXPECT_EQ(scanned.result.layout, sonda::kStandardLayout);
    if (f.Layout().order == sonda::ByteOrder::Big) {
      expected.push_back(At(FindingCode::XrefBlockNumber, 0));
      expected.push_back(At(FindingCode::XrefBlockNumber, 0));
      expected.push_back(At(FindingCode::ControlNextPosition, 0));
    }
  } else {
    EXPECT_EQ(scanned.result.layout, ReaderLayout(f.Layout()))
        << DescribedLayout(scanned.result.layout);
  }
  // Info findings other than the one a case is about may come with it (a
  // record an entry no longer points at stays as a superseded copy).
  std::vector<SeenFinding> seen;
  for (const SeenFinding& s : FindingsOf(scanned.result)) {
    if (sonda::SeverityOf(s.code) != sonda::Severity::Info || IsExpectedCode(expected, s.code)) {
      seen.push_back(s);
    }
  }
  std::sort(seen.begin(), seen.end(), ByCodeThenMfn);
  std::sort(expected.begin(), expected.end(), ByCodeThenMfn);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(scanned.result.verdict, VerdictOf(expected));
  EXPECT_EQ(scanned.result.layout_unknown, IsExpectedCode(expected, FindingCode::LayoutUnknown));
  // Every finding was made with the values its message names.
  sonda::FindingReader reader;
  sonda::StartReading(scanned.result.findings, reader);
  for (sonda::Finding finding; sonda::NextFinding(reader, finding);) {
    EXPECT_TRUE(FindingIsWhole(finding))
        << sonda::CodeName(finding.code) << " " << sonda::FindingMessage(finding);
  }
}

// Adding a code is one row of the catalogue and one case of the table.
TEST(DamageTableTest, EveryCodeHasItsCase) {
  for (int c = 0; c < sonda::kFindingCodes; ++c) {
    const FindingCode code = FindingCode(c);
    bool found = false;
    for (const DamageCase& damage : kCases) found = found || IsExpectedCode(damage.expected, code);
    EXPECT_TRUE(found) << sonda::CodeName(code) << " has no case in the damage table";
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, DamageTableTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                           return std::string(info.param.damage->name) + "_" +
                                  TestNameOf(info.param.layout);
                         });

// Where a finding says it is: the entry's place for the entry and its
// record, the copy's place for what the walk found.
TEST(FindingPlaceTest, EntryPlacesAndCopyPlaces) {
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  Record(spec, 18).status = sonda::WriterStatus::Deleted;
  Record(spec, 18).keep_deleted_record = true;
  sonda::BaseImage image = sonda::BuildBase(spec);
  ChangeLeader(image, 30, {.status = 1});
  SetXrefEntry(image, 7, sonda::XrefEntryAt({1, 10}));
  SetXrefEntry(image, 15, 0);
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok);
  auto place = [&image](int32_t mfn) {
    const sonda::MasterPlace p = image.places[size_t(mfn - 1)];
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
  sonda::BaseImage image = sonda::BuildBase(spec);
  ChangeLeader(image, 3, {.field_count = 2});
  SetXrefEntry(image, 9, 0);
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok);
  EXPECT_EQ(FindingsOf(scanned.result),
            (std::vector<SeenFinding>{At(FindingCode::LeaderBaseMismatch, 3),
                                      At(FindingCode::XrefLostRecord, 9)}));
  EXPECT_EQ(scanned.result.walk.records, 11);
}

// A cross-reference file made far larger than its entries, with holes: the
// holes are taken as the zeros they read as (each block's number 0 is not
// its position), and an entry in use in a block between them is still
// found at its MFN.
TEST(SparseXrefTest, HolesReadAsZerosAndAnEntryBetweenThem) {
  const sonda::BaseImage image = sonda::BuildBase(LetterRecords(kRecords, kFieldBytes));
  const std::string stem = SaveScanImage(image);
  constexpr int64_t kFarBlock = 100000;  // from 1
  constexpr int64_t kBlocks = kFarBlock + 1000;
  const int32_t far_mfn = int32_t((kFarBlock - 1) * 127 + 5);
  {
    std::string block(512, '\0');
    PatchInt32(block, 0, int32_t(kFarBlock));
    PatchInt32(block, 4 * 5, XrefEntryOf(image, 3));
    std::FILE* xrf = std::fopen((stem + ".XRF").c_str(), "r+b");
    ASSERT_NE(xrf, nullptr);
    ASSERT_EQ(::fseeko(xrf, (kFarBlock - 1) * 512, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), xrf), block.size());
    ASSERT_EQ(std::fclose(xrf), 0);
    ASSERT_EQ(::truncate((stem + ".XRF").c_str(), kBlocks * 512), 0);
  }
  ScannedBase scanned;
  ScanStem(stem, scanned);
  ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
  const sonda::FindingStore& store = scanned.result.findings;
  EXPECT_EQ(store.tallies[int(FindingCode::XrefBlockNumber)].count, kBlocks - 3);
  EXPECT_EQ(ValueOf(store.tallies[int(FindingCode::XrefBlockNumber)].first[0],
                    sonda::FindingValue::XrefBlock),
            3);
  const sonda::CodeTally& next_mfn = store.tallies[int(FindingCode::ControlNextMfn)];
  ASSERT_EQ(next_mfn.count, 1);
  EXPECT_EQ(next_mfn.first[0].mfn, far_mfn);
  EXPECT_EQ(FindingCount(store), kBlocks - 3 + 1);
}

// A baseline that can no longer be read, at its start or part way, fails
// the audit with the source's own words.
TEST(BaselineSourceTest, ABrokenSourceFailsTheAudit) {
  const sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  const std::string stem = SaveScanImage(sonda::BuildBase(spec));
  for (size_t breaks_after : {size_t(0), size_t(5), size_t(kRecords)}) {
    SCOPED_TRACE(breaks_after);
    RecordsSource baseline(AsWritten(spec), breaks_after);
    ScannedBase scanned;
    ScanStem(stem, scanned, &baseline);
    EXPECT_FALSE(scanned.ok);
    EXPECT_FALSE(scanned.result.interrupted);
    EXPECT_EQ(scanned.result.error, sonda::kErrDiskRead);
    EXPECT_EQ(scanned.result.error_text, "the baseline broke");
  }
  RecordsSource whole(AsWritten(spec));
  ScannedBase scanned;
  ScanStem(stem, scanned, &whole);
  EXPECT_TRUE(scanned.ok);
  EXPECT_EQ(FindingCount(scanned.result.findings), 0);
}

// Counts come from the entries; an entry of block part 0 counts as unused.
TEST(CountsTest, FromTheEntries) {
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  for (int32_t mfn : {3, 4, 5}) Record(spec, mfn).status = sonda::WriterStatus::Inactive;
  for (int32_t mfn : {6, 7}) Record(spec, mfn).status = sonda::WriterStatus::Deleted;
  Record(spec, 8).status = sonda::WriterStatus::Unused;
  sonda::BaseImage image = sonda::BuildBase(spec);
  SetXrefEntry(image, 9, 100);
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok);
  const sonda::MfnCounts& n = scanned.result.counts;
  EXPECT_EQ(n.active, kRecords - 7);
  EXPECT_EQ(n.inactive, 3);
  EXPECT_EQ(n.deleted, 2);
  EXPECT_EQ(n.unused, 2);
}

}  // namespace
}  // namespace sonda_test
