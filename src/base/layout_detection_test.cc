// Detection of a base's layout: every layout, byte order and shift found on
// bases the writer made, sound and damaged; the candidates and their order;
// the choice among them (ties, no fit, nothing to probe); and a source that
// cannot give its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/layout.h"
#include "support/base_damage.h"
#include "writer/base_writer.h"

namespace sonda {
namespace {

using sonda_test::ChangeLeader;
using sonda_test::SetXrefEntry;
using sonda_test::XrefEntryOf;

// A base in memory, as the caller's source of bytes.
class MemorySource final : public LayoutSource {
 public:
  MemorySource(std::string mst, std::string xrf) : mst_(std::move(mst)), xrf_(std::move(xrf)) {}
  size_t ReadMaster(int64_t offset, uint8_t* out, size_t count) override {
    ++master_reads;
    return Copy(mst_, offset, out, count);
  }
  size_t ReadXref(int64_t offset, uint8_t* out, size_t count) override {
    return fail_xref ? 0 : Copy(xrf_, offset, out, count);
  }
  int master_reads = 0;
  bool fail_xref = false;

 private:
  static size_t Copy(const std::string& file, int64_t offset, uint8_t* out, size_t count) {
    if (offset < 0 || offset >= int64_t(file.size())) return 0;
    const size_t n = std::min(count, file.size() - size_t(offset));
    file.copy(reinterpret_cast<char*>(out), n, size_t(offset));
    return n;
  }
  std::string mst_, xrf_;
};

LayoutChoice Detect(const BaseImage& image) {
  EXPECT_EQ(image.error, "");
  MemorySource source(image.mst, image.xrf);
  return DetectLayout(source);
}

BaseLayout ReaderLayout(const WriterLayout& w) { return BaseLayoutOf(w); }

// 60 MFNs of every status, some records longer than a block, some with
// flag bits.
BasePlan Mixed(const WriterLayout& layout, LeaderCrossing crossing) {
  BasePlan spec;
  spec.layout = layout;
  spec.crossing = crossing;
  const WriterStatus statuses[] = {WriterStatus::Active, WriterStatus::Inactive,
                                   WriterStatus::Active, WriterStatus::Deleted,
                                   WriterStatus::Unused};
  for (int mfn = 1; mfn <= 60; ++mfn) {
    std::vector<WriterField> fields;
    for (int f = 0; f <= mfn % 5; ++f) {
      fields.push_back({int16_t(f + 1), std::string(size_t((mfn * 31 + f * 7) % 300), 'a')});
    }
    WriterRecord r = MakeRecord(fields, statuses[mfn % 5]);
    r.xref_flags = uint16_t(mfn % 4 == 0 ? kXrefNewFlag : 0);
    spec.records.push_back(r);
  }
  return spec;
}

std::string LayoutName(const WriterLayout& l) {
  return std::string(ShapeOf(l.leader).code) + (l.order == ByteOrder::Big ? "_big" : "_little") +
         "_s" + std::to_string(l.shift);
}

std::vector<WriterLayout> EveryLayout() {
  std::vector<WriterLayout> layouts;
  for (int leader = 0; leader < 4; ++leader) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      for (int shift = 0; shift <= kMaxShift; ++shift) {
        layouts.push_back({LeaderKind(leader), order, shift});
      }
    }
  }
  return layouts;
}

class DetectEveryLayoutTest : public testing::TestWithParam<WriterLayout> {};

TEST_P(DetectEveryLayoutTest, SoundBase) {
  for (LeaderCrossing crossing :
       {LeaderCrossing::Never, LeaderCrossing::LastFourBytes, LeaderCrossing::Anywhere}) {
    SCOPED_TRACE(testing::Message() << "leaders crossing block ends by rule " << int(crossing));
    const LayoutChoice choice = Detect(BuildBase(Mixed(GetParam(), crossing)));
    EXPECT_EQ(choice.layout, ReaderLayout(GetParam()));
    EXPECT_EQ(choice.outcome, DetectionOutcome::Fitted);
    EXPECT_EQ(choice.probes, kProbeRecords);
    EXPECT_EQ(choice.fits, kProbeRecords);
  }
}

// Entries aimed elsewhere, past the end and at block 0, and leaders with
// another MFN, a field count that does not give the base and a wrong
// status, among the probed records: the layout still has the most fits.
TEST_P(DetectEveryLayoutTest, DamagedBase) {
  BasePlan spec = Mixed(GetParam(), LeaderCrossing::Anywhere);
  BaseImage image = BuildBase(spec);
  ChangeLeader(image, 1, {.mfn = 99});
  ChangeLeader(image, 2, {.field_count = 7});
  ChangeLeader(image, 5, {.status = 1});          // whose entry is active
  SetXrefEntry(image, 3, XrefEntryOf(image, 6));  // a deleted MFN aimed at MFN 6's record
  SetXrefEntry(image, 7, XrefEntryAt({400000, 0}, false, 0, GetParam().shift));
  SetXrefEntry(image, 8, 5);  // block 0: outside the file
  const LayoutChoice choice = Detect(image);
  EXPECT_EQ(choice.layout, ReaderLayout(GetParam()));
  EXPECT_EQ(choice.outcome, DetectionOutcome::Fitted);
  EXPECT_EQ(choice.probes, kProbeRecords);
  EXPECT_EQ(choice.fits, kProbeRecords - 6);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DetectEveryLayoutTest, testing::ValuesIn(EveryLayout()),
                         [](const testing::TestParamInfo<WriterLayout>& info) {
                           return LayoutName(info.param);
                         });

TEST(DetectLayoutTest, NoRecordFound) {
  struct Case {
    const char* name;
    BaseImage image;
  };
  BasePlan deleted;
  for (int i = 0; i < 30; ++i) deleted.records.push_back(MakeRecord({}, WriterStatus::Deleted));
  BaseImage empty_master = BuildBase(BasePlan{});
  empty_master.mst.clear();
  BaseImage no_xref = BuildBase(Mixed({}, LeaderCrossing::Never));
  no_xref.xrf.clear();
  const Case cases[] = {
      {"an empty base", BuildBase(BasePlan{})},
      {"deleted MFNs only", BuildBase(deleted)},
      {"an empty master file", empty_master},
      {"no cross-reference block", no_xref},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutChoice choice = Detect(c.image);
    EXPECT_EQ(choice.layout, kStandardLayout);
    EXPECT_EQ(choice.outcome, DetectionOutcome::NoRecord);
  }
}

TEST(DetectLayoutTest, RecordsThatFitNoLayout) {
  // Every leader carries another MFN than the entry that points at it (as
  // in bases whose leader length and data start disagree, none of the
  // layouts accounts for them).
  BasePlan spec = Mixed({}, LeaderCrossing::Never);
  BaseImage other_mfns = BuildBase(spec);
  for (int32_t mfn = 1; mfn <= int32_t(spec.records.size()); ++mfn) {
    if (HasMasterRecord(spec.records[size_t(mfn - 1)]))
      ChangeLeader(other_mfns, mfn, {.mfn = 7777});
  }
  LayoutChoice choice = Detect(other_mfns);
  EXPECT_EQ(choice.layout, kStandardLayout);
  EXPECT_EQ(choice.outcome, DetectionOutcome::NoFit);
  EXPECT_EQ(choice.probes, kProbeRecords);
  EXPECT_EQ(choice.fits, 0);

  // Entries that all point past the end of the master file: no record
  // was found to fit anything.
  BaseImage image = BuildBase(Mixed({}, LeaderCrossing::Never));
  image.mst.resize(64);
  choice = Detect(image);
  EXPECT_EQ(choice.outcome, DetectionOutcome::NoRecord);
}

TEST(DetectLayoutTest, DamagedStandardBaseStaysStandard) {
  // Half the probed records damaged in ways that could look like another
  // layout's numbers: the standard layout keeps the most fits.
  BasePlan spec = Mixed({}, LeaderCrossing::Never);
  BaseImage image = BuildBase(spec);
  for (int i = 0; i < 30; i += 3) {
    if (HasMasterRecord(spec.records[size_t(i)])) ChangeLeader(image, i + 1, {.field_count = 3});
  }
  for (int mfn = 2; mfn <= 30; mfn += 6) SetXrefEntry(image, mfn, 2048 * 300 + 12);
  const LayoutChoice choice = Detect(image);
  EXPECT_EQ(choice.layout, kStandardLayout);
  EXPECT_EQ(choice.outcome, DetectionOutcome::Fitted);
  EXPECT_GT(choice.fits, 0);
  EXPECT_LT(choice.fits, kProbeRecords);
}

TEST(DetectLayoutTest, RecordThatFitsTwoLayoutsGoesToTheStandardOne) {
  // An inactive standard record of 26 fields whose first tag is 1 reads as
  // an aligned 20-byte leader too: base 26 = 20 + 6 * 1 (the status), one
  // field, status 1 (the tag).
  BasePlan spec;
  std::vector<WriterField> fields;
  for (int f = 0; f < 26; ++f) fields.push_back({int16_t(f == 0 ? 1 : 10 + f), "xy"});
  spec.records.push_back(MakeRecord(fields, WriterStatus::Inactive));
  BaseImage image = BuildBase(spec);
  MemorySource source(image.mst, image.xrf);
  LayoutCandidate candidates[kMaxCandidates];
  const int count = ListCandidates(reinterpret_cast<const uint8_t*>(image.mst.data()), candidates);
  ASSERT_EQ(count, 8);
  const LayoutChoice choice = DetectLayout(source);
  EXPECT_EQ(choice.layout, kStandardLayout);
  EXPECT_EQ(choice.fits, 1);
  const std::string& m = image.mst;
  EXPECT_TRUE(LeaderFits(reinterpret_cast<const uint8_t*>(m.data()) + 64, m.size() - 64,
                         LeaderKind::A20, ByteOrder::Little, 1, false));
}

TEST(DetectLayoutTest, CrossReferenceWrittenWithoutTheShift) {
  // The control record says shift 3, the entries were written for shift 0
  // (as a tool that ignores the shift rebuilds them): shift 0 fits.
  BasePlan spec = Mixed({}, LeaderCrossing::Never);
  spec.control = ControlRecord{0, 61, 1, 65, 3 << 8};
  const LayoutChoice choice = Detect(BuildBase(spec));
  EXPECT_EQ(choice.layout, kStandardLayout);
  EXPECT_EQ(choice.fits, kProbeRecords);
}

TEST(DetectLayoutTest, ProbesAtMostTwentyEntriesAndOneReadEach) {
  BaseImage image = BuildBase(Mixed({LeaderKind::A20}, LeaderCrossing::Never));
  MemorySource source(image.mst, image.xrf);
  const LayoutChoice choice = DetectLayout(source);
  EXPECT_EQ(choice.probes, kProbeRecords);
  // The control record, and one leader per probe of each byte order (no
  // shift is stored): big-endian reads 61 as a next MFN of about 10^9, and
  // its entries as records far past the end.
  EXPECT_EQ(source.master_reads, 1 + 2 * kProbeRecords);
}

TEST(DetectLayoutTest, CrossReferenceThatCannotBeRead) {
  BaseImage image = BuildBase(Mixed({}, LeaderCrossing::Never));
  MemorySource source(image.mst, image.xrf);
  source.fail_xref = true;
  const LayoutChoice choice = DetectLayout(source);
  EXPECT_EQ(choice.layout, kStandardLayout);
  EXPECT_EQ(choice.outcome, DetectionOutcome::NoRecord);
}

TEST(ListCandidatesTest, OrderOfPreference) {
  // Little-endian shift 3 (byte 15), big-endian shift 9 (byte 14): no shift
  // but 0 can be read with in big-endian.
  uint8_t control[kControlBytes] = {};
  control[14] = 9;
  control[15] = 3;
  LayoutCandidate c[kMaxCandidates];
  ASSERT_EQ(ListCandidates(control, c), 12);
  const BaseLayout expected[] = {
      {LeaderKind::P18, ByteOrder::Little, 3}, {LeaderKind::P18, ByteOrder::Little, 0},
      {LeaderKind::A20, ByteOrder::Little, 3}, {LeaderKind::A20, ByteOrder::Little, 0},
      {LeaderKind::F22, ByteOrder::Little, 3}, {LeaderKind::F22, ByteOrder::Little, 0},
      {LeaderKind::F24, ByteOrder::Little, 3}, {LeaderKind::F24, ByteOrder::Little, 0},
      {LeaderKind::P18, ByteOrder::Big, 0},    {LeaderKind::A20, ByteOrder::Big, 0},
      {LeaderKind::F22, ByteOrder::Big, 0},    {LeaderKind::F24, ByteOrder::Big, 0},
  };
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c[i].layout, expected[i]) << i;
}

// The choice on hand-made scores: fits per candidate of a base whose
// control record stores shift 3 in both byte orders.
TEST(ChooseLayoutTest, MostFitsAndTies) {
  struct Case {
    const char* name;
    std::vector<std::pair<BaseLayout, int>> fits;  // candidates not named: 0
    int in_file;  // of 20 probes, for every candidate
    BaseLayout chosen;
    DetectionOutcome outcome;
  };
  const BaseLayout p18_3{LeaderKind::P18, ByteOrder::Little, 3};
  const BaseLayout a20{LeaderKind::A20, ByteOrder::Little, 0};
  const BaseLayout a20_3{LeaderKind::A20, ByteOrder::Little, 3};
  const BaseLayout a20_big{LeaderKind::A20, ByteOrder::Big, 0};
  const BaseLayout f22{LeaderKind::F22, ByteOrder::Little, 0};
  const BaseLayout f24_big_3{LeaderKind::F24, ByteOrder::Big, 3};
  const Case cases[] = {
      {"one winner", {{a20, 20}, {kStandardLayout, 3}}, 20, a20, DetectionOutcome::Fitted},
      {"standard ties the best", {{a20, 5}, {kStandardLayout, 5}}, 20, kStandardLayout,
       DetectionOutcome::Fitted},
      {"standard ties a shift listed before it", {{p18_3, 9}, {kStandardLayout, 9}}, 20,
       kStandardLayout, DetectionOutcome::Fitted},
      {"little-endian before big-endian", {{a20_big, 4}, {a20, 4}}, 20, a20,
       DetectionOutcome::Fitted},
      {"A20 before F22", {{f22, 4}, {a20, 4}}, 20, a20, DetectionOutcome::Fitted},
      {"the stored shift before 0", {{a20, 4}, {a20_3, 4}}, 20, a20_3, DetectionOutcome::Fitted},
      {"a big-endian winner", {{f24_big_3, 20}, {a20, 19}}, 20, f24_big_3,
       DetectionOutcome::Fitted},
      {"no fit", {}, 20, kStandardLayout, DetectionOutcome::NoFit},
      {"no leader in the file", {}, 0, kStandardLayout, DetectionOutcome::NoRecord},
  };
  uint8_t control[kControlBytes] = {};
  control[14] = 3;
  control[15] = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutCandidate candidates[kMaxCandidates];
    const int count = ListCandidates(control, candidates);
    ASSERT_EQ(count, 16);
    for (int i = 0; i < count; ++i) {
      candidates[i].probes = 20;
      candidates[i].in_file = c.in_file;
      for (const auto& [layout, fits] : c.fits) {
        if (candidates[i].layout == layout) candidates[i].fits = fits;
      }
    }
    const LayoutChoice choice = ChooseLayout(candidates, count);
    EXPECT_EQ(choice.layout, c.chosen);
    EXPECT_EQ(choice.outcome, c.outcome);
  }
}

}  // namespace
}  // namespace sonda
