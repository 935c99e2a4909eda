// The byte-level reading of the scan: leaders of each kind from bytes of
// real bases, cross-reference entries with and without a shift, and the
// choice among the candidate layouts.
#include "scan/scan_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_test_support.h"

namespace sonda {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

struct LeaderCase {
  const char* name;
  LeaderKind kind;
  const char* bytes;  // the first leader of a real base of that kind
  int32_t length;
  uint32_t base;
  int16_t fields;
};

// Leaders of MFN 1 in lilacs30, the ISIS library's CDS test base, and the
// two dubcore bases of the ABCD distribution.
const LeaderCase kLeaders[] = {
    {"P18", LeaderKind::P18, "01000000 280c 00000000 0000 d200 2000 0000", 3112, 210, 32},
    {"A20", LeaderKind::A20, "01000000 8001 0000 00000000 0000 4400 0800 0000", 384, 68, 8},
    {"F22", LeaderKind::F22, "01000000 f0010000 00000000 0000 8e000000 0c00 0000", 496, 142, 12},
    {"F24", LeaderKind::F24, "01000000 00020000 00000000 0000 0000 a8000000 0c00 0000", 512, 168,
     12},
};

TEST(DecodeLeaderTest, EveryKindInEitherByteOrder) {
  for (const LeaderCase& c : kLeaders) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> little = Hex(c.bytes);
    ASSERT_EQ(int(little.size()), LeaderBytes(c.kind));
    // The same leader big-endian: every number's bytes reversed, the slack
    // (A20 at 6, F24 at 14) left where it is.
    std::vector<uint8_t> big = little;
    const int wide = c.kind == LeaderKind::F22 || c.kind == LeaderKind::F24 ? 4 : 2;
    const int base_at = c.kind == LeaderKind::P18 ? 12 : c.kind == LeaderKind::F24 ? 16 : 14;
    const int back_at = c.kind == LeaderKind::P18 ? 6 : 8;
    const int fields_at = base_at + wide;
    auto swap = [&big](int at, int n) { std::reverse(big.begin() + at, big.begin() + at + n); };
    swap(0, 4);
    swap(4, wide);
    swap(back_at, 4);
    swap(back_at + 4, 2);
    swap(base_at, wide);
    swap(fields_at, 2);
    swap(fields_at + 2, 2);
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      const ScanLeader leader =
          DecodeLeader(order == ByteOrder::Little ? little.data() : big.data(),
                       ScanLayout{c.kind, order, 0});
      EXPECT_EQ(leader.mfn, 1);
      EXPECT_EQ(leader.length, c.length);
      EXPECT_EQ(leader.base, c.base);
      EXPECT_EQ(leader.fields, c.fields);
      EXPECT_EQ(leader.status, 0);
      EXPECT_TRUE(BaseMatchesFields(leader, c.kind));
    }
  }
}

TEST(DecodeLeaderTest, LengthIsSigned) {
  const std::vector<uint8_t> p18 = Hex("05000000 02ff 00000000 0000 1e00 0200 0000");
  EXPECT_EQ(DecodeLeader(p18.data(), ScanLayout{}).length, -254);
  const std::vector<uint8_t> f22 = Hex("05000000 02ffffff 00000000 0000 2a000000 0200 0000");
  EXPECT_EQ(DecodeLeader(f22.data(), ScanLayout{LeaderKind::F22, ByteOrder::Little, 0}).length,
            -254);
}

struct EntryCase {
  int32_t entry;
  int shift;
  EntryState state;
  int32_t block;
  int32_t offset;
};

// Real entries (layouts.md) and the edge cases of the status rules.
const EntryCase kEntries[] = {
    {0, 0, EntryState::Unused, 0, 0},
    {100, 0, EntryState::BlockZero, 0, 100},
    {-100, 0, EntryState::BlockZero, 0, 100},
    {0x400, 0, EntryState::BlockZero, 0, 0},    // flag bits only
    {3 * 2048 + 98, 0, EntryState::Active, 3, 98},
    {0xc62, 0, EntryState::Active, 1, 98},      // the new-record flag taken off
    {2048 + 1536 + 10, 0, EntryState::Active, 1, 522},  // both flags: 1024 taken off, once
    {-12610, 0, EntryState::Inactive, 6, 322},  // the whole word negated
    {-2048, 0, EntryState::Deleted, -1, 0},
    {-4096, 0, EntryState::Inactive, 2, 0},     // -(b x 2048): offset 0 of block b
    {INT32_MIN, 0, EntryState::Inactive, 1 << 20, 0},
    {INT32_MAX, 0, EntryState::Active, (1 << 20) - 1, 1023},
    {0x188, 3, EntryState::Active, 1, 64},
    {0x734, 3, EntryState::Active, 7, 416},
    {-256, 3, EntryState::Deleted, -1, 0},
    {-2048, 3, EntryState::Inactive, 8, 0},     // an unshifted deleted entry
    {0x31, 6, EntryState::Active, 1, 64},
    {0x162, 6, EntryState::Active, 11, 128},
    {-32, 6, EntryState::Deleted, -1, 0},
    {-64, 6, EntryState::Inactive, 2, 0},
    {7, 6, EntryState::BlockZero, 0, 448},
};

TEST(DecodeEntryTest, KnownEntries) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(std::to_string(c.entry) + " shift " + std::to_string(c.shift));
    const EntryPlace place = DecodeEntry(c.entry, c.shift);
    EXPECT_EQ(int(place.state), int(c.state));
    EXPECT_EQ(place.block, c.block);
    EXPECT_EQ(place.offset, c.offset);
  }
}

LayoutTrial Trial(LeaderKind kind, ByteOrder order, int shift, int fits, int probes = 20) {
  return LayoutTrial{ScanLayout{kind, order, shift}, probes, fits};
}

struct ChoiceCase {
  const char* name;
  std::vector<LayoutTrial> trials;  // in the order of preference
  ScanLayout chosen;
  bool unknown;
};

const ScanLayout kStandard{};
const ScanLayout kA20{LeaderKind::A20, ByteOrder::Little, 0};

const ChoiceCase kChoices[] = {
    {"no_records", {Trial(LeaderKind::P18, ByteOrder::Little, 0, 0, 0)}, kStandard, false},
    {"nothing_fits",
     {Trial(LeaderKind::P18, ByteOrder::Little, 0, 0), Trial(LeaderKind::A20, ByteOrder::Little, 0, 0)},
     kStandard, true},
    {"most_fits",
     {Trial(LeaderKind::P18, ByteOrder::Little, 0, 3), Trial(LeaderKind::A20, ByteOrder::Little, 0, 20)},
     kA20, false},
    {"standard_ties_the_best",
     {Trial(LeaderKind::P18, ByteOrder::Little, 3, 20), Trial(LeaderKind::P18, ByteOrder::Little, 0, 20),
      Trial(LeaderKind::A20, ByteOrder::Little, 0, 20)},
     kStandard, false},
    {"other_ties_go_to_the_first",
     {Trial(LeaderKind::P18, ByteOrder::Little, 0, 1), Trial(LeaderKind::A20, ByteOrder::Little, 0, 9),
      Trial(LeaderKind::F24, ByteOrder::Little, 0, 9), Trial(LeaderKind::A20, ByteOrder::Big, 0, 9)},
     kA20, false},
    {"stored_shift_before_0",
     {Trial(LeaderKind::F24, ByteOrder::Little, 3, 7), Trial(LeaderKind::F24, ByteOrder::Little, 0, 7)},
     ScanLayout{LeaderKind::F24, ByteOrder::Little, 3}, false},
};

TEST(ChooseLayoutTest, MostFitsWithTheTieRules) {
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(c.name);
    const LayoutChoice choice = ChooseLayout(c.trials.data(), int(c.trials.size()));
    EXPECT_EQ(choice.layout, c.chosen) << LayoutWords(choice.layout);
    EXPECT_EQ(choice.unknown, c.unknown);
  }
}

// A standard base some of whose probed records are damaged stays standard.
TEST(DetectLayoutTest, DamagedStandardBaseStaysStandard) {
  BasePlan spec = sonda_test::LetterRecords(30, 20);
  for (int i : {0, 3, 7}) spec.records[size_t(i)].leader_field_count = 4;
  const BaseImage image = BuildBase(spec);
  auto read = [](void* context, int64_t offset, uint8_t* out, int64_t size) {
    const std::string& file = *static_cast<const std::string*>(context);
    for (int64_t i = 0; i < size; ++i) {
      out[i] = offset + i < int64_t(file.size()) ? uint8_t(file[size_t(offset + i)]) : 0;
    }
    return true;
  };
  const ByteSource master{read, const_cast<std::string*>(&image.mst), int64_t(image.mst.size())};
  const ByteSource xref{read, const_cast<std::string*>(&image.xrf), int64_t(image.xrf.size())};
  const LayoutChoice choice = DetectLayout(master, xref);
  EXPECT_EQ(choice.layout, ScanLayout{});
  EXPECT_FALSE(choice.unknown);
  EXPECT_EQ(choice.probes, 20);
}

}  // namespace
}  // namespace sonda
