// What the audit settles per MFN for a program that goes on to read the
// records: its status, the record chosen (the entry's), the newest copy
// the walk found elsewhere that checks out, and how many other copies it
// found. A table of bases, each damaged or updated in one way, over
// layouts with and without a shift.
#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

constexpr int kRecords = 40;
constexpr int kFieldBytes = 30;

struct Expected {
  int32_t mfn;
  sonda::MfnStatus status;
  bool record;      // the entry puts a record in the master file
  int newest_copy;  // -1: none; else the copy kept: 0 the record as first written, 1
                    // the first version appended after it, ...
  int other_copies;
};

struct CopyCase {
  const char* name;
  void (*spec)(sonda::BasePlan&);
  // Damage after the base is written; returns the places of the versions of
  // the MFN it is about, oldest first.
  std::vector<size_t> (*image)(sonda::BaseImage&, const sonda::BasePlan&);
  Expected expected;
};

sonda::WriterRecord& Record(sonda::BasePlan& spec, int32_t mfn) {
  return spec.records[size_t(mfn - 1)];
}

// Appends `times` versions of MFN `mfn` after the last record; returns the
// places of all its versions, the first one as written first.
std::vector<size_t> Updated(sonda::BaseImage& image, const sonda::BasePlan& spec, int32_t mfn,
                            int times) {
  std::vector<size_t> places = {RecordAt(image, mfn)};
  for (int k = 0; k < times; ++k) {
    // Where the control record says the next record goes.
    places.push_back(size_t(image.control.next_block - 1) * 512 +
                     size_t(image.control.next_offset - 1));
    AppendNewVersion(image, spec, mfn);
  }
  return places;
}

int32_t Shift(const sonda::BaseImage& image) { return image.layout.shift; }

const CopyCase kCases[] = {
    {"sound", nullptr, nullptr, {5, sonda::MfnStatus::Active, true, -1, 0}},
    {"updated_once",
     nullptr,
     [](sonda::BaseImage& image, const sonda::BasePlan& spec) {
       return Updated(image, spec, 7, 1);
     },
     {7, sonda::MfnStatus::Active, true, 0, 0}},
    {"updated_three_times",
     nullptr,
     [](sonda::BaseImage& image, const sonda::BasePlan& spec) {
       return Updated(image, spec, 8, 3);
     },
     {8, sonda::MfnStatus::Active, true, 2, 2}},
    // Every version has a field past its record: none checks out.
    {"updated_copies_unsound",
     nullptr,
     [](sonda::BaseImage& image, const sonda::BasePlan& spec) {
       ChangeLeader(image, 9, {.first_field_length = 100});
       return Updated(image, spec, 9, 2);
     },
     {9, sonda::MfnStatus::Active, true, -1, 2}},
    {"entry_lost",
     nullptr,
     [](sonda::BaseImage& image, const sonda::BasePlan&) {
       const std::vector<size_t> places = {RecordAt(image, 10)};
       SetXrefEntry(image, 10, 0);
       return places;
     },
     {10, sonda::MfnStatus::Unused, false, 0, 0}},
    {"entry_past_the_end",
     nullptr,
     [](sonda::BaseImage& image, const sonda::BasePlan&) {
       const std::vector<size_t> places = {RecordAt(image, 11)};
       const int32_t blocks = int32_t(image.mst.size() / 512);
       SetXrefEntry(image, 11, sonda::XrefEntryAt({blocks + 10, 0}, false, 0, Shift(image)));
       return places;
     },
     {11, sonda::MfnStatus::Active, true, 0, 0}},
    {"deleted_with_its_record",
     [](sonda::BasePlan& s) {
       Record(s, 12).status = sonda::WriterStatus::Deleted;
       Record(s, 12).keep_deleted_record = true;
     },
     [](sonda::BaseImage& image, const sonda::BasePlan&) {
       return std::vector<size_t>{sonda::MasterOffset(image.places[11])};
     },
     {12, sonda::MfnStatus::Deleted, false, 0, 0}},
    {"inactive",
     [](sonda::BasePlan& s) { Record(s, 13).status = sonda::WriterStatus::Inactive; },
     nullptr,
     {13, sonda::MfnStatus::Inactive, true, -1, 0}},
};

struct Param {
  const CopyCase* copy;
  sonda::WriterLayout layout;
};

void PrintTo(const Param& p, std::ostream* out) {
  *out << p.copy->name << " " << sonda::WriterLayoutLabel(p.layout);
}

std::vector<Param> AllParams() {
  using sonda::ByteOrder;
  using sonda::LeaderKind;
  std::vector<Param> params;
  for (const sonda::WriterLayout& layout :
       {sonda::WriterLayout{LeaderKind::P18, ByteOrder::Little, 0},
        sonda::WriterLayout{LeaderKind::A20, ByteOrder::Little, 2},
        sonda::WriterLayout{LeaderKind::F24, ByteOrder::Big, 6}}) {
    for (const CopyCase& c : kCases) params.push_back(Param{&c, layout});
  }
  return params;
}

class MfnAuditTest : public testing::TestWithParam<Param> {};

TEST_P(MfnAuditTest, RecordChosenAndNewestSoundCopy) {
  const CopyCase& c = *GetParam().copy;
  sonda::BasePlan spec = LetterRecords(kRecords, kFieldBytes);
  spec.layout = GetParam().layout;
  if (c.spec != nullptr) c.spec(spec);
  sonda::BaseImage image = sonda::BuildBase(spec);
  ASSERT_EQ(image.error, "");
  const std::vector<size_t> versions =
      c.image != nullptr ? c.image(image, spec) : std::vector<size_t>{};
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
  const Expected& e = c.expected;
  const sonda::MfnAudit m = sonda::AuditOfMfn(scanned.result, e.mfn);
  EXPECT_EQ(m.status, e.status);
  EXPECT_EQ(m.record_at >= 0, e.record);
  if (e.record) {
    EXPECT_EQ(m.record_at, sonda::StartOf(m.entry));
  }
  if (e.newest_copy < 0) {
    EXPECT_EQ(m.newest_copy_at, -1);
  } else {
    ASSERT_LT(size_t(e.newest_copy), versions.size());
    EXPECT_EQ(m.newest_copy_at, int64_t(versions[size_t(e.newest_copy)]));
  }
  EXPECT_EQ(m.other_copies, e.other_copies);
  // The MFNs the case is not about have no copy.
  for (int32_t mfn = 1; mfn <= kRecords; ++mfn) {
    if (mfn == e.mfn) continue;
    const sonda::MfnAudit other = sonda::AuditOfMfn(scanned.result, mfn);
    EXPECT_EQ(other.newest_copy_at, -1) << mfn;
    EXPECT_EQ(other.other_copies, 0) << mfn;
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, MfnAuditTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                           return std::string(info.param.copy->name) + "_" +
                                  TestNameOf(info.param.layout);
                         });

// A record's leader where its entry puts it, and nothing outside the MFNs.
TEST(MfnAuditTest, LeaderValuesAndMfnsOutsideTheBase) {
  ScannedBase scanned;
  ScanStem(SaveScanImage(sonda::BuildBase(LetterRecords(kRecords, kFieldBytes))), scanned);
  ASSERT_TRUE(scanned.ok);
  const sonda::MfnAudit first = sonda::AuditOfMfn(scanned.result, 1);
  EXPECT_TRUE(first.leader_read);
  EXPECT_EQ(first.field_count, 1);
  EXPECT_EQ(first.record_at, 64);
  EXPECT_GT(first.record_length, kFieldBytes);
  EXPECT_FALSE(first.damaged);
  for (int32_t mfn : {0, -1, kRecords + 1}) {
    const sonda::MfnAudit m = sonda::AuditOfMfn(scanned.result, mfn);
    EXPECT_EQ(m.status, sonda::MfnStatus::Missing) << mfn;
    EXPECT_EQ(m.record_at, -1) << mfn;
    EXPECT_EQ(m.newest_copy_at, -1) << mfn;
  }
}

}  // namespace
}  // namespace sonda_test
