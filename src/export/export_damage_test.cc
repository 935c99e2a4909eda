// A damaged base exports what its salvage keeps: a base written by the
// project's writer, damaged in one way, in several layouts and shifts, is
// salvaged and exported, and for every MFN the export gives the salvage's
// outcome and the record the salvage's copy holds (status, tags and bytes
// in order); a lost MFN is a "lost" line; the exit statuses agree but
// where only a lock or the control record was mended, which an export
// does not carry.
#include <gtest/gtest.h>

#include <functional>

#include "engine/scan_test_support.h"
#include "export/export_run.h"
#include "export/export_test_support.h"
#include "salvage/salvage_run.h"
#include "support/base_damage.h"
#include "support/test_dirs.h"

namespace sonda_test {
namespace {

using sonda::WriterStatus;

constexpr int32_t kMfns = 200;

// Records that cross block ends, of tag 10 (the byte a text-mode transfer
// hits) and others, bytes of any value; every 17th MFN inactive, every
// 23rd deleted, every 29th unused.
sonda::BasePlan DamagePlan(const sonda::WriterLayout& layout) {
  sonda::BasePlan plan;
  plan.layout = layout;
  plan.crossing = sonda::LeaderCrossing::LastFourBytes;
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    std::vector<sonda::WriterField> fields;
    for (int f = 0; f < 2 + mfn % 4; ++f) {
      std::string data(size_t((mfn * 37 + f * 101) % (mfn % 9 == 0 ? 700 : 120)), ' ');
      for (size_t k = 0; k < data.size(); ++k) data[k] = char((mfn + f * 3 + int(k)) * 29);
      fields.push_back({int16_t(f == 0 ? 10 : 1 + (mfn + f * 7) % 40), data});
    }
    WriterStatus status = WriterStatus::Active;
    if (mfn % 17 == 0) status = WriterStatus::Inactive;
    if (mfn % 23 == 0) status = WriterStatus::Deleted;
    if (mfn % 29 == 0) status = WriterStatus::Unused;
    plan.records.push_back(sonda::MakeRecord(fields, status));
  }
  return plan;
}

struct Fixture {
  sonda::BasePlan plan;
  sonda::BaseImage image;
  // The export's status where it differs from the salvage's.
  int export_status = -1;
  size_t Start(int32_t mfn) const { return RecordAt(image, mfn); }
  int64_t Length(int32_t mfn) const {
    return sonda::WrittenRecordLength(image.layout, plan.records[size_t(mfn - 1)]);
  }
};

std::string TextModeTransfer(const std::string& bytes) {
  std::string sent;
  for (char c : bytes) {
    if (c == '\n') sent += '\r';
    sent += c;
  }
  return sent;
}

struct DamageCase {
  const char* name;
  std::function<void(Fixture&)> damage;
};

int32_t EntryAt(const Fixture& f, size_t at) {
  return sonda::XrefEntryAt(sonda::PlaceOfByte(int64_t(at)), false, 0, f.image.layout.shift);
}

const DamageCase kCases[] = {
    {"sound", [](Fixture&) {}},
    {"entry_zeroed", [](Fixture& f) { SetXrefEntry(f.image, 100, 0); }},
    {"entry_at_another_record",
     [](Fixture& f) { SetXrefEntry(f.image, 101, EntryAt(f, f.Start(150))); }},
    {"leader_field_count_wrong",
     [](Fixture& f) {
       const auto count = int16_t(f.plan.records[129].fields.size());
       ChangeLeader(f.image, 130, {.field_count = int16_t(count + 1)});
     }},
    {"field_outside_its_record",
     [](Fixture& f) { ChangeLeader(f.image, 160, {.first_field_length = 5000}); }},
    {"master_cut_inside_a_record",
     [](Fixture& f) { ResizeFile(f.image.mst, f.Start(180) + size_t(f.Length(180)) / 2 + 9); }},
    {"xref_cut_short", [](Fixture& f) { ResizeFile(f.image.xrf, 512); }},
    {"stale_entry",
     [](Fixture& f) {
       const int32_t old_entry = XrefEntryOf(f.image, 50);
       AppendNewVersion(f.image, f.plan, 50);
       SetXrefEntry(f.image, 50, old_entry);
     }},
    {"status_disagrees", [](Fixture& f) { ChangeLeader(f.image, 190, {.status = 1}); }},
    {"lock_left_set",
     [](Fixture& f) {
       ChangeLeader(f.image, 120, {.record_length = int32_t(-f.Length(120))});
       f.export_status = sonda::kExportWhole;  // a lock is no repair in an export
     }},
    {"lock_counters_left_set",
     [](Fixture& f) {
       PatchInt32(f.image.mst, 24, 2, f.image.layout.order);
       f.export_status = sonda::kExportWhole;
     }},
    {"text_mode_transfer_of_the_master_file",
     [](Fixture& f) { f.image.mst = TextModeTransfer(f.image.mst); }},
    {"record_of_no_slot",
     [](Fixture& f) {
       const size_t at =
           size_t(f.image.control.next_block - 1) * 512 + size_t(f.image.control.next_offset - 1);
       const int32_t entry = XrefEntryOf(f.image, 5);
       AppendNewVersion(f.image, f.plan, 5);
       SetXrefEntry(f.image, 5, entry);
       PatchInt32(f.image.mst, at, 999999, f.image.layout.order);
     }},
};

const char* StatusWord(const ReadBackRecord& r) {
  switch (r.status) {
    case WriterStatus::Active:
      return "active";
    case WriterStatus::Inactive:
      return "inactive";
    case WriterStatus::Deleted:
      return "deleted";
    case WriterStatus::Unused:
      break;
  }
  return "unused";
}

struct Param {
  const DamageCase* c;
  sonda::WriterLayout layout;
};

class ExportDamageTest : public testing::TestWithParam<Param> {};

TEST_P(ExportDamageTest, ExportsWhatTheSalvageKeeps) {
  const Param& p = GetParam();
  Fixture f;
  f.plan = DamagePlan(p.layout);
  f.image = sonda::BuildBase(f.plan);
  ASSERT_EQ(f.image.error, "");
  p.c->damage(f);
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "SRC", f.image);

  sonda::SalvageOptions salvage_options;
  salvage_options.base = base;
  salvage_options.newbase = dir + "/COPY";
  sonda::SalvageReport salvage;
  sonda::RunSalvage(salvage_options, nullptr, salvage);
  ASSERT_TRUE(salvage.written) << salvage.message;
  const std::vector<ReadBackRecord> copy = ReadBackBase(
      Contents(dir + "/COPY.MST"), Contents(dir + "/COPY.XRF"), sonda::BaseLayoutOf(p.layout));

  sonda::ExportOptions options;
  options.base = base;
  options.file = dir + "/out.jsonl";
  options.format.from = sonda::TextEncoding::Latin1;
  options.format.all = true;
  sonda::ExportReport report;
  ASSERT_TRUE(sonda::CheckExportNames(options, report)) << report.message;
  sonda::RunExport(options, nullptr, report);
  ASSERT_EQ(report.message, "");
  EXPECT_EQ(report.status, f.export_status >= 0 ? f.export_status : salvage.status);
  EXPECT_EQ(report.master_undone, salvage.undone.master);
  EXPECT_EQ(report.strays.size(), salvage.strays.size());

  const std::vector<Exported> exported = ReadJsonLines(Contents(options.file), true);
  ASSERT_EQ(report.plan.highest, salvage.plan.highest);
  ASSERT_EQ(exported.size(), size_t(salvage.plan.highest));
  ASSERT_EQ(copy.size(), exported.size());
  for (int32_t mfn = 1; mfn <= salvage.plan.highest; ++mfn) {
    const auto outcome = sonda::OutcomeOf(sonda::OutcomeByteOf(salvage, mfn));
    EXPECT_EQ(sonda::Outcome(sonda::FateOf(report, mfn) & 7), outcome) << "MFN " << mfn;
    const ReadBackRecord& kept = copy[size_t(mfn - 1)];
    Exported expected{mfn, outcome == sonda::Outcome::Lost ? "lost" : StatusWord(kept),
                      kept.fields};
    EXPECT_EQ(exported[size_t(mfn - 1)], expected);
  }
  EXPECT_EQ(Contents(base + ".MST"), f.image.mst);
  EXPECT_EQ(Contents(base + ".XRF"), f.image.xrf);
}

// A base damaged in a few places whose data hold CR LF pairs: its master
// file is searched for a text-mode transfer only when its size is no whole
// number of blocks, and read as it is either way.
TEST(ExportTransferTest, SearchedForOnlyWhereATransferMayHaveBeen) {
  sonda::BasePlan plan = DamagePlan({});
  plan.records[40].fields.push_back({20, "a line\r\nand the next\r\n"});
  for (const size_t grown : {size_t(0), size_t(100)}) {
    SCOPED_TRACE(grown);
    sonda::BaseImage image = sonda::BuildBase(plan);
    ASSERT_EQ(image.error, "");
    SetXrefEntry(image, 5, 0);
    ResizeFile(image.mst, image.mst.size() + grown);
    const std::string dir = NewTestDir("sonda-export");
    sonda::ExportOptions options;
    options.base = SaveImage(dir, "SRC", image);
    options.file = dir + "/out.jsonl";
    options.format.from = sonda::TextEncoding::Latin1;
    sonda::ExportReport report;
    ASSERT_TRUE(sonda::CheckExportNames(options, report)) << report.message;
    sonda::RunExport(options, nullptr, report);
    ASSERT_EQ(report.message, "");
    EXPECT_EQ(report.master_pairs > 0, grown > 0);
    EXPECT_FALSE(report.master_undone);
    EXPECT_EQ(sonda::Outcome(sonda::FateOf(report, 5) & 7), sonda::Outcome::Recovered);
  }
}

// A next MFN far past the records, with cross-reference slots for all of
// them (zeros, as a sparse file reads): every MFN after the last record is
// unused, and the run keeps per-MFN tables only as far as the records go.
TEST(ExportBoundsTest, AClaimedNextMfnFarPastTheRecords) {
  sonda::BaseImage image = sonda::BuildBase(DamagePlan({}));
  ASSERT_EQ(image.error, "");
  constexpr int32_t kHighest = 127 * 400;
  sonda::ControlRecord control = image.control;
  control.next_mfn = kHighest + 1;
  SetControl(image, control);
  image.xrf.resize(size_t(kHighest / 127) * 512, '\0');
  const std::string dir = NewTestDir("sonda-export");
  sonda::ExportOptions options;
  options.base = SaveImage(dir, "SRC", image);
  options.file = dir + "/out.jsonl";
  options.format.from = sonda::TextEncoding::Latin1;
  sonda::ExportReport report;
  ASSERT_TRUE(sonda::CheckExportNames(options, report)) << report.message;
  sonda::RunExport(options, nullptr, report);
  ASSERT_EQ(report.message, "");
  EXPECT_EQ(report.plan.highest, kHighest);
  EXPECT_EQ(report.fate_of.size(), size_t(kMfns));
  EXPECT_EQ(sonda::Outcome(sonda::FateOf(report, kHighest) & 7), sonda::Outcome::Unused);
}

std::vector<Param> AllParams() {
  using sonda::ByteOrder;
  using sonda::LeaderKind;
  std::vector<Param> params;
  for (const sonda::WriterLayout& layout :
       {sonda::WriterLayout{LeaderKind::P18, ByteOrder::Little, 0},
        sonda::WriterLayout{LeaderKind::A20, ByteOrder::Big, 2},
        sonda::WriterLayout{LeaderKind::F24, ByteOrder::Little, 6}}) {
    for (const DamageCase& c : kCases) params.push_back({&c, layout});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Damage, ExportDamageTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                           return std::string(info.param.c->name) + "_" +
                                  TestNameOf(info.param.layout);
                         });

}  // namespace
}  // namespace sonda_test
