// One bit flipped in a record's length (upward, into the next record) or in
// a directory entry's position or length (either way) never leaves a base
// clean: the record runs into the next one, past its end, or its fields
// claim bytes twice or leave some to none. Records of three fields one
// after another, in layouts of 16- and 32-bit numbers.
#include <vector>

#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

constexpr int kRecords = 40;

sonda::BasePlan ThreeFieldRecords(const sonda::WriterLayout& layout) {
  sonda::BasePlan spec;
  spec.layout = layout;
  spec.crossing = sonda::LeaderCrossing::LastFourBytes;
  for (int i = 0; i < kRecords; ++i) {
    spec.records.push_back(sonda::MakeRecord(
        {{10, std::string(10, 'a')}, {20, std::string(10, 'b')}, {30, std::string(10, 'c')}}));
  }
  return spec;
}

// The first MFN from 10 on whose record the next one follows at once.
int32_t FollowedAtOnce(const sonda::BaseImage& image, int64_t length) {
  for (int32_t mfn = 10; mfn < kRecords; ++mfn) {
    if (RecordAt(image, mfn) + size_t(length) == RecordAt(image, mfn + 1)) return mfn;
  }
  return 0;
}

struct Flip {
  enum What { Length, Position, FieldLength } what;
  int bit;
};

std::string Describe(const Flip& flip) {
  static const char* const kWhat[] = {"record length", "field 2's position", "field 2's length"};
  return std::string(kWhat[flip.what]) + " bit " + std::to_string(flip.bit);
}

TEST(DamageSweepTest, NoFlipOfALengthOrADirectoryEntryIsClean) {
  const sonda::WriterLayout layouts[] = {{sonda::LeaderKind::P18, sonda::ByteOrder::Little, 0},
                                         {sonda::LeaderKind::A20, sonda::ByteOrder::Big, 0},
                                         {sonda::LeaderKind::F22, sonda::ByteOrder::Little, 0},
                                         {sonda::LeaderKind::F24, sonda::ByteOrder::Big, 0}};
  for (const sonda::WriterLayout& layout : layouts) {
    SCOPED_TRACE(WriterLayoutLabel(layout));
    const sonda::BasePlan spec = ThreeFieldRecords(layout);
    const sonda::BaseImage sound = sonda::BuildBase(spec);
    ASSERT_EQ(sound.error, "");
    const int64_t length = sonda::WrittenRecordLength(layout, spec.records[0]);
    const int32_t mfn = FollowedAtOnce(sound, length);
    ASSERT_NE(mfn, 0);
    const int width = sonda::ShapeOf(layout.leader).entry_width * 8;
    std::vector<Flip> flips;
    for (int bit = 0; bit < width; ++bit) {
      if ((length >> bit & 1) == 0) flips.push_back({Flip::Length, bit});
      flips.push_back({Flip::Position, bit});
      flips.push_back({Flip::FieldLength, bit});
    }
    {
      ScannedBase scanned;
      ScanStem(SaveScanImage(sound), scanned);
      ASSERT_EQ(scanned.result.verdict, sonda::Verdict::Clean);
    }
    for (const Flip& flip : flips) {
      sonda::BaseImage image = sound;
      const int32_t mask = int32_t(uint32_t(1) << flip.bit);
      if (flip.what == Flip::Length) {
        ChangeLeader(image, mfn, {.record_length = int32_t(length) ^ mask});
      } else {
        // Field 2 holds bytes 10 to 19 of the data area.
        const int32_t position = flip.what == Flip::Position ? 10 ^ mask : 10;
        const int32_t bytes = flip.what == Flip::FieldLength ? 10 ^ mask : 10;
        SetDirectoryEntry(image, mfn, 1, position, bytes);
      }
      ScannedBase scanned;
      ScanStem(SaveScanImage(image), scanned);
      ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
      EXPECT_NE(scanned.result.verdict, sonda::Verdict::Clean) << Describe(flip);
    }
  }
}

}  // namespace
}  // namespace sonda_test
