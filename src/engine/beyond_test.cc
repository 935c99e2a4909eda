// What an audit keeps, when asked, of the MFNs past its table: the entries
// in use after the control record's next MFN, and the records whose MFN has
// no entry (past the next MFN, past a cross-reference file cut short, or no
// MFN at all), and the copies where another MFN's entry points. A scan keeps
// none of it.
#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

constexpr int kRecords = 300;  // three cross-reference blocks

struct BeyondCase {
  const char* name;
  void (*damage)(sonda::BaseImage&);
  int32_t count;                           // the table's MFNs
  std::vector<int32_t> entries_beyond;     // MFNs past count with their entry kept
  std::vector<int32_t> records_beyond;     // MFNs of the records kept, in file order
  std::vector<int32_t> named_copies = {};  // MFNs of the copies where another entry points
};

void NextMfn(sonda::BaseImage& image, int32_t next_mfn) {
  sonda::ControlRecord control = image.control;
  control.next_mfn = next_mfn;
  SetControl(image, control);
}

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> mfns;
  for (int32_t mfn = first; mfn <= last; ++mfn) mfns.push_back(mfn);
  return mfns;
}

const BeyondCase kCases[] = {
    {"sound", nullptr, kRecords, {}, {}},
    {"next_mfn_too_low", [](sonda::BaseImage& image) { NextMfn(image, 291); }, 290, Range(291, 300),
     Range(291, 300)},
    {"xref_cut_short",
     [](sonda::BaseImage& image) { ResizeFile(image.xrf, 2 * 512); },
     254,
     {},
     Range(255, 300)},
    {"leaders_of_no_slot",
     [](sonda::BaseImage& image) {
       ChangeLeader(image, 3, {.mfn = 0});
       ChangeLeader(image, 4, {.mfn = -7});
       ChangeLeader(image, 5, {.mfn = 100000});
     },
     kRecords,
     {},
     {0, -7, 100000}},
    // Zero blocks up to it: only the entry in use is kept.
    {"entry_far_past_the_next_mfn",
     [](sonda::BaseImage& image) { SetXrefEntry(image, 50000, XrefEntryOf(image, 10)); },
     kRecords,
     {50000},
     {}},
    {"leader_of_another_mfn",
     [](sonda::BaseImage& image) { ChangeLeader(image, 7, {.mfn = 6}); },
     kRecords,
     {},
     {},
     {6}},
};

class BeyondTest : public testing::TestWithParam<const BeyondCase*> {};

TEST_P(BeyondTest, KeptOnlyWhenAsked) {
  const BeyondCase& c = *GetParam();
  for (const sonda::WriterLayout& layout :
       {sonda::WriterLayout{},
        sonda::WriterLayout{sonda::LeaderKind::F24, sonda::ByteOrder::Big, 3}}) {
    SCOPED_TRACE(sonda::WriterLayoutLabel(layout));
    sonda::BasePlan plan = LetterRecords(kRecords, 20);
    plan.layout = layout;
    sonda::BaseImage image = sonda::BuildBase(plan);
    ASSERT_EQ(image.error, "");
    if (c.damage != nullptr) c.damage(image);
    const std::string stem = SaveScanImage(image);
    for (const bool keep : {false, true}) {
      sonda::AuditSettings settings;
      settings.keep_beyond = keep;
      sonda::BaseAudit audit;
      ASSERT_TRUE(sonda::AuditBase(FilesOf(stem), settings, audit)) << audit.error_text;
      EXPECT_EQ(audit.mfns.count, c.count);
      std::vector<int32_t> entries, records, named;
      for (const sonda::BeyondEntry& e : audit.beyond.entries) {
        EXPECT_EQ(e.entry, XrefEntryOf(image, e.mfn)) << e.mfn;
        entries.push_back(e.mfn);
      }
      for (const sonda::WalkedRecord& r : audit.beyond.records) {
        records.push_back(r.mfn);
        if (r.mfn >= 1 && r.mfn <= kRecords) {
          EXPECT_EQ(r.at, int64_t(RecordAt(image, r.mfn))) << r.mfn;
        }
      }
      for (const sonda::WalkedRecord& r : audit.beyond.named_copies) {
        named.push_back(r.mfn);
        EXPECT_EQ(r.at, int64_t(RecordAt(image, 7)));
      }
      EXPECT_EQ(named, keep ? c.named_copies : std::vector<int32_t>{});
      EXPECT_EQ(entries, keep ? c.entries_beyond : std::vector<int32_t>{});
      EXPECT_EQ(records, keep ? c.records_beyond : std::vector<int32_t>{});
      sonda::ReleaseAudit(audit);
      EXPECT_TRUE(audit.beyond.entries.empty() && audit.beyond.records.empty() &&
                  audit.beyond.named_copies.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BeyondTest, testing::ValuesIn([] {
                           std::vector<const BeyondCase*> cases;
                           for (const BeyondCase& c : kCases) cases.push_back(&c);
                           return cases;
                         }()),
                         [](const testing::TestParamInfo<const BeyondCase*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
}  // namespace sonda_test
