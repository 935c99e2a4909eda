// What the copy holds beyond the records of the table of damage: the
// cross-reference block the ISIS C library's writers add after a full one,
// the source's base type, a record longer than the recovery's window
// (streamed, never held whole), a deleted MFN's entry written without the
// shift, an inactive record that really starts where that entry points, and
// the copy places a dry run reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "salvage/salvage_run.h"
#include "support/base_damage.h"
#include "support/base_readback.h"
#include "support/test_dirs.h"
#include "writer/base_files.h"
#include "writer/encoding.h"

namespace sonda_test {
namespace {

using sonda::Outcome;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

sonda::BasePlan Letters(int count, const sonda::WriterLayout& layout = {}) {
  sonda::BasePlan plan;
  plan.layout = layout;
  plan.crossing = sonda::LeaderCrossing::LastFourBytes;
  for (int i = 0; i < count; ++i) {
    plan.records.push_back(
        sonda::MakeRecord({{int16_t(1 + i % 9), std::string(40, char('a' + i % 26))}}));
  }
  return plan;
}

// Keeps the MFN choices the run reports, with the copy's places.
struct Choices final : sonda::SalvageListener {
  void Planned(const sonda::SalvageReport&) override {}
  void Chosen(const sonda::Recovery&, const sonda::MfnChoice& choice,
              sonda::MasterPlace copy) override {
    outcomes.push_back(choice.outcome);
    repairs.push_back(choice.repairs);
    places.push_back(copy);
  }
  std::vector<Outcome> outcomes;
  std::vector<uint32_t> repairs;
  std::vector<sonda::MasterPlace> places;
};

struct Salvaged {
  sonda::SalvageReport report;
  Choices choices;
  std::string mst, xrf;
};

void SalvageImage(const sonda::BaseImage& image, Salvaged& out, bool dry_run = false) {
  out.choices = Choices{};
  const std::string dir = NewTestDir("sonda-salvage-copy");
  EXPECT_TRUE(sonda::SaveBase(dir, "SRC", image));
  sonda::SalvageOptions options;
  options.base = dir + "/SRC";
  options.newbase = dir + "/COPY";
  options.dry_run = dry_run;
  sonda::RunSalvage(options, &out.choices, out.report);
  out.mst = Contents(dir + "/COPY.MST");
  out.xrf = Contents(dir + "/COPY.XRF");
}

TEST(SalvageCopyTest, AFullCrossReferenceBlockIsFollowedByAnEmptyOne) {
  for (int count : {126, 127, 254}) {
    SCOPED_TRACE(count);
    Salvaged s;
    SalvageImage(sonda::BuildBase(Letters(count)), s);
    EXPECT_EQ(s.report.status, sonda::kSalvageKept) << s.report.message;
    EXPECT_EQ(s.xrf.size(), size_t((count / 127 + 1) * 512));
    EXPECT_EQ(
        int32_t(sonda::Load32(sonda::ByteOrder::Little,
                              reinterpret_cast<const uint8_t*>(s.xrf.data()) + s.xrf.size() - 512)),
        -(count / 127 + 1));
  }
}

TEST(SalvageCopyTest, TheBaseTypeOfAMessageBaseStays) {
  sonda::BaseImage image = sonda::BuildBase(Letters(10));
  sonda::ControlRecord control = image.control;
  control.control_word = 1;
  SetControl(image, control);
  Salvaged s;
  SalvageImage(image, s);
  EXPECT_EQ(s.report.status, sonda::kSalvageKept) << s.report.message;
  EXPECT_EQ(
      sonda::DecodeControl(sonda::ByteOrder::Little, reinterpret_cast<const uint8_t*>(s.mst.data()))
          .control_word,
      1);
  control.control_word = 7;  // no base type a writer takes
  SetControl(image, control);
  SalvageImage(image, s);
  EXPECT_EQ(s.report.status, sonda::kSalvageRepaired);
  EXPECT_EQ(s.report.plan.control_repairs, uint32_t(sonda::kControlType));
}

// A record of 3 MiB, three times the window over the master file, with a
// field past the writer's buffer: kept byte for byte.
TEST(SalvageCopyTest, ARecordLongerThanTheWindowIsKeptWhole) {
  sonda::BasePlan plan = Letters(4, {sonda::LeaderKind::F24, sonda::ByteOrder::Big, 3});
  std::string big(3 << 20, ' ');
  for (size_t k = 0; k < big.size(); ++k) big[k] = char('A' + k % 23);
  plan.records[1].fields = {{5, big}, {6, "after"}, {7, big.substr(0, 300000)}};
  Salvaged s;
  SalvageImage(sonda::BuildBase(plan), s);
  EXPECT_EQ(s.report.status, sonda::kSalvageKept) << s.report.message;
  EXPECT_TRUE(ReadBackBase(s.mst, s.xrf, BaseLayoutOf(plan.layout)) == RecordsOfPlan(plan));
}

// In a base with a shift, -2048 is a deleted MFN's entry written without
// the shift, unless the MFN's own inactive record starts at block 2^s,
// offset 0, where the entry then points.
TEST(SalvageCopyTest, TheEntryMinus2048InABaseWithAShift) {
  const sonda::WriterLayout layout{sonda::LeaderKind::A20, sonda::ByteOrder::Little, 3};
  sonda::BasePlan plan = Letters(20, layout);
  sonda::BaseImage deleted = sonda::BuildBase(plan);
  SetXrefEntry(deleted, 7, -2048);
  Salvaged s;
  SalvageImage(deleted, s);
  EXPECT_EQ(s.report.status, sonda::kSalvageRepaired) << s.report.message;
  EXPECT_EQ(s.choices.outcomes[6], Outcome::Deleted);
  EXPECT_EQ(s.choices.repairs[6], uint32_t(sonda::kRepairDeletedEntry));
  // MFN 7 inactive, its record started at block 8 (2^3), offset 0.
  plan.records[6].status = sonda::WriterStatus::Inactive;
  sonda::BaseImage inactive = BuildBaseAt(plan, {{7, sonda::MasterPlace{8, 0}}});
  ASSERT_EQ(inactive.error, "");
  ASSERT_EQ(XrefEntryOf(inactive, 7), -2048);
  SalvageImage(inactive, s);
  EXPECT_EQ(s.report.status, sonda::kSalvageKept) << s.report.message;
  EXPECT_EQ(s.choices.outcomes[6], Outcome::Kept);
}

// A dry run chooses and places every record as the run that writes does.
TEST(SalvageCopyTest, ADryRunPlacesTheRecordsAsTheRunThatWrites) {
  sonda::BaseImage image = sonda::BuildBase(Letters(300));
  SetXrefEntry(image, 30, 0);
  Salvaged dry, real;
  SalvageImage(image, dry, true);
  SalvageImage(image, real);
  EXPECT_FALSE(dry.report.written);
  EXPECT_TRUE(dry.mst.empty() && dry.xrf.empty());
  EXPECT_TRUE(real.report.written);
  EXPECT_EQ(dry.report.status, real.report.status);
  EXPECT_EQ(dry.choices.outcomes, real.choices.outcomes);
  EXPECT_EQ(dry.choices.places, real.choices.places);
  EXPECT_EQ(dry.choices.outcomes[29], Outcome::Recovered);
}

// A base of many windows' worth of records, read in MFN order straight on
// (the stretches read ahead) and in the reverse of its file order (every
// read a jump): the same records either way, byte for byte.
TEST(SalvageCopyTest, RecordsReadStraightOnAndByJumps) {
  const sonda::WriterLayout layout{sonda::LeaderKind::F24, sonda::ByteOrder::Little, 0};
  sonda::BasePlan plan = Letters(12000, layout);
  for (size_t i = 0; i < plan.records.size(); ++i) {
    plan.records[i].fields.push_back({20, std::string(200 + i % 300, char('A' + i % 26))});
  }
  Salvaged straight;
  SalvageImage(sonda::BuildBase(plan), straight);
  EXPECT_EQ(straight.report.status, sonda::kSalvageKept) << straight.report.message;
  EXPECT_GT(straight.mst.size(), size_t(4) << 20);
  EXPECT_TRUE(ReadBackBase(straight.mst, straight.xrf, BaseLayoutOf(layout)) ==
              RecordsOfPlan(plan));
  // The last MFN first in the file, the first last.
  RecordPlaces places;
  int64_t fill = sonda::kControlAreaBytes;
  for (int32_t mfn = int32_t(plan.records.size()); mfn >= 1; --mfn) {
    const int64_t start = sonda::NextRecordStart(fill, plan.crossing, layout.leader);
    places[mfn] = sonda::PlaceOfByte(start);
    fill = start + sonda::WrittenRecordLength(layout, plan.records[size_t(mfn - 1)]);
  }
  sonda::BaseImage reversed = BuildBaseAt(plan, places);
  ASSERT_EQ(reversed.error, "");
  sonda::ControlRecord control = reversed.control;  // the next place after MFN 1, the last
  const sonda::MasterPlace next =
      sonda::PlaceOfByte(sonda::NextRecordStart(fill, plan.crossing, layout.leader));
  control.next_block = next.block;
  control.next_offset = int16_t(next.offset + 1);
  SetControl(reversed, control);
  Salvaged jumps;
  SalvageImage(reversed, jumps);
  EXPECT_EQ(jumps.report.status, sonda::kSalvageKept) << jumps.report.message;
  EXPECT_TRUE(jumps.mst == straight.mst);
  EXPECT_TRUE(jumps.xrf == straight.xrf);
}

}  // namespace
}  // namespace sonda_test
