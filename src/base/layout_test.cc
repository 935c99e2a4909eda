// The layout pieces on known bytes: the byte readers, leaders and directory
// entries of the four layouts as real bases hold them, the control record in
// both byte orders, cross-reference entries with every shift, and the names
// of layouts.
#include "base/layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace sonda {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(uint8_t(v));
  return bytes;
}

TEST(ByteReadersTest, KnownAnswers) {
  const std::vector<uint8_t> b = Bytes({0x12, 0x34, 0x56, 0x78});
  EXPECT_EQ(LoadLe16(b.data()), 0x3412);
  EXPECT_EQ(LoadBe16(b.data()), 0x1234);
  EXPECT_EQ(LoadLe32(b.data()), 0x78563412u);
  EXPECT_EQ(LoadBe32(b.data()), 0x12345678u);
  EXPECT_EQ(Load32(ByteOrder::Big, b.data()), 0x12345678u);
  const std::vector<uint8_t> high = Bytes({0xFF, 0xFE, 0x80, 0x00});
  EXPECT_EQ(LoadSignedWidth(ByteOrder::Little, high.data(), 2), -257);
  EXPECT_EQ(LoadSignedWidth(ByteOrder::Big, high.data(), 2), -2);
  EXPECT_EQ(LoadWidth(ByteOrder::Big, high.data(), 2), 0xFFFEu);
  EXPECT_EQ(LoadSignedWidth(ByteOrder::Little, high.data(), 4), int32_t(0x0080FEFF));
  EXPECT_EQ(LoadSignedWidth(ByteOrder::Big, high.data(), 4), int32_t(0xFFFE8000u));
}

// The first leader of real bases of each layout, as published with the
// layouts: lilacs30 (P18), the C library's CDS sample (A20), and the same
// 12-field record of a Windows (F22) and a Linux (F24) build.
struct KnownLeader {
  const char* name;
  LeaderKind kind;
  std::vector<uint8_t> bytes;
  int32_t record_length;
  uint32_t base;
  int16_t field_count;
};

std::vector<KnownLeader> KnownLeaders() {
  return {
      {"P18 lilacs30", LeaderKind::P18,
       Bytes({1, 0, 0, 0, 0x28, 0x0c, 0, 0, 0, 0, 0, 0, 0xd2, 0, 0x20, 0, 0, 0}), 3112, 210, 32},
      {"A20 CDS", LeaderKind::A20,
       Bytes({1, 0, 0, 0, 0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x44, 0, 8, 0, 0, 0}), 384, 68, 8},
      {"F22 dubcore", LeaderKind::F22,
       Bytes({1, 0, 0, 0, 0xf0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x8e, 0, 0, 0, 0x0c, 0, 0, 0}), 496,
       142, 12},
      {"F24 dubcore", LeaderKind::F24,
       Bytes({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xa8, 0, 0, 0, 0x0c, 0, 0, 0}), 512,
       168, 12},
  };
}

// The bytes of `leader` with every number of `kind` swapped into the other
// byte order.
std::vector<uint8_t> Swapped(const std::vector<uint8_t>& leader, LeaderKind kind) {
  const LeaderShape& s = ShapeOf(kind);
  std::vector<uint8_t> out = leader;
  auto swap = [&](int at, int width) {
    for (int i = 0; i < width; ++i) out[size_t(at + i)] = leader[size_t(at + width - 1 - i)];
  };
  swap(0, 4);
  swap(s.length_at, s.length_width);
  swap(s.back_block_at, 4);
  swap(s.back_position_at, 2);
  swap(s.base_at, s.base_width);
  swap(s.field_count_at, 2);
  swap(s.status_at, 2);
  return out;
}

TEST(LeaderDecodingTest, KnownLeadersOfEachLayout) {
  for (const KnownLeader& k : KnownLeaders()) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.bytes.size(), ShapeOf(k.kind).leader_bytes);
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      const std::vector<uint8_t> bytes =
          order == ByteOrder::Little ? k.bytes : Swapped(k.bytes, k.kind);
      RecordLeader leader;
      DecodeLeader({k.kind, order, 0}, bytes.data(), leader);
      EXPECT_EQ(leader.mfn, 1);
      EXPECT_EQ(leader.record_length, k.record_length);
      EXPECT_EQ(leader.stored_base, k.base);
      EXPECT_EQ(leader.field_count, k.field_count);
      EXPECT_EQ(leader.status, 0);
      EXPECT_EQ(DataStart(k.kind, leader.field_count), int64_t(k.base));
      // It fits its own layout only; and neither a shorter read of it nor
      // another MFN or an inactive entry.
      for (int other = 0; other < kLeaderKinds; ++other) {
        EXPECT_EQ(LeaderFits(bytes.data(), bytes.size(), LeaderKind(other), order, 1, true),
                  LeaderKind(other) == k.kind)
            << ShapeOf(LeaderKind(other)).code;
      }
      EXPECT_FALSE(LeaderFits(bytes.data(), bytes.size() - 1, k.kind, order, 1, true));
      EXPECT_FALSE(LeaderFits(bytes.data(), bytes.size(), k.kind, order, 2, true));
      EXPECT_FALSE(LeaderFits(bytes.data(), bytes.size(), k.kind, order, 1, false));
    }
  }
}

TEST(LeaderDecodingTest, WideAndSignedValues) {
  // F22: a record length of -100000 (a lock left set), base 0xFFFFFFFF,
  // field count -1, status 1.
  std::vector<uint8_t> bytes =
      Bytes({7, 0, 0, 0, 0x60, 0x79, 0xFE, 0xFF, 2, 0, 0, 0, 9, 0, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF, 0xFF, 1, 0});
  RecordLeader leader;
  DecodeLeader({LeaderKind::F22, ByteOrder::Little, 0}, bytes.data(), leader);
  EXPECT_EQ(leader.mfn, 7);
  EXPECT_EQ(leader.record_length, -100000);
  EXPECT_EQ(leader.leader_number, 2);
  EXPECT_EQ(leader.leader_word, 9);
  EXPECT_EQ(leader.stored_base, 0xFFFFFFFFu);
  EXPECT_EQ(leader.field_count, -1);
  EXPECT_EQ(leader.status, 1);
  EXPECT_FALSE(LeaderFits(bytes.data(), bytes.size(), LeaderKind::F22, ByteOrder::Little, 7, false));

  // A lock left set on a sound record still fits: |length| >= base.
  std::vector<uint8_t> locked = KnownLeaders()[0].bytes;
  locked[4] = uint8_t(-3112 & 0xFF);
  locked[5] = uint8_t((-3112 >> 8) & 0xFF);
  DecodeLeader(kStandardLayout, locked.data(), leader);
  EXPECT_EQ(leader.record_length, -3112);
  EXPECT_TRUE(LeaderFits(locked.data(), locked.size(), LeaderKind::P18, ByteOrder::Little, 1, true));
}

// The two checks of a leader that the fit test and a scan of every record
// share: the stored base against the field count, and the length without
// its sign.
TEST(LeaderChecksTest, BaseOfTheFieldCountAndExtent) {
  struct Case {
    LeaderKind kind;
    uint32_t stored_base;
    int16_t field_count;
    bool fits;
  };
  const Case cases[] = {
      {LeaderKind::P18, 18, 0, true},
      {LeaderKind::P18, 18 + 6 * 32, 32, true},
      {LeaderKind::P18, 18 + 6 * 32, 31, false},
      {LeaderKind::A20, 20 + 6 * 8, 8, true},
      {LeaderKind::A20, 18 + 6 * 8, 8, false},
      {LeaderKind::F22, 22 + 10 * 12, 12, true},
      {LeaderKind::F24, 24 + 12 * 12, 12, true},
      {LeaderKind::F24, 22 + 10 * 12, 12, false},
      // A negative count fits no base, not even the one its product gives.
      {LeaderKind::P18, uint32_t(18 - 6), -1, false},
      {LeaderKind::F24, 24 + 12 * 32767, 32767, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ShapeOf(c.kind).code << " base " << c.stored_base
                                    << " fields " << c.field_count);
    RecordLeader leader;
    leader.stored_base = c.stored_base;
    leader.field_count = c.field_count;
    EXPECT_EQ(BaseFitsFieldCount(c.kind, leader), c.fits);
  }
  RecordLeader leader;
  for (int32_t length : {0, 54, -54, INT_MAX}) {
    leader.record_length = length;
    EXPECT_EQ(RecordExtent(leader), length < 0 ? -int64_t(length) : length);
  }
  leader.record_length = INT_MIN;  // wider than 32 bits without its sign
  EXPECT_EQ(RecordExtent(leader), int64_t(1) << 31);
}

TEST(DirectoryDecodingTest, EntriesOfEachLayout) {
  struct Case {
    LeaderKind kind;
    ByteOrder order;
    std::vector<uint8_t> bytes;
  };
  // Tag 26, position 70000 (12 in the 16-bit layouts), length 40 (the F24
  // slack after the tag holds what the writer's memory held: "he").
  const Case cases[] = {
      {LeaderKind::P18, ByteOrder::Little, Bytes({26, 0, 12, 0, 40, 0})},
      {LeaderKind::A20, ByteOrder::Big, Bytes({0, 26, 0, 12, 0, 40})},
      {LeaderKind::F22, ByteOrder::Little, Bytes({26, 0, 0x70, 0x11, 1, 0, 40, 0, 0, 0})},
      {LeaderKind::F24, ByteOrder::Little,
       Bytes({26, 0, 'h', 'e', 0x70, 0x11, 1, 0, 40, 0, 0, 0})},
      {LeaderKind::F24, ByteOrder::Big, Bytes({0, 26, 'h', 'e', 0, 1, 0x11, 0x70, 0, 0, 0, 40})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ShapeOf(c.kind).code) + (c.order == ByteOrder::Big ? " big" : ""));
    ASSERT_EQ(c.bytes.size(), ShapeOf(c.kind).entry_bytes);
    DirectoryEntry entry;
    DecodeDirectoryEntry({c.kind, c.order, 0}, c.bytes.data(), entry);
    EXPECT_EQ(entry.tag, 26);
    EXPECT_EQ(entry.position, ShapeOf(c.kind).entry_width == 4 ? 70000 : 12);
    EXPECT_EQ(entry.length, 40);
  }
  const std::vector<uint8_t> negative = Bytes({1, 0, 0, 0, 0xFE, 0xFF});
  DirectoryEntry entry;
  DecodeDirectoryEntry(kStandardLayout, negative.data(), entry);
  EXPECT_EQ(entry.length, -2);
}

TEST(ControlRecordDecodingTest, BothByteOrdersAndTheStoredShift) {
  // The extended large-record sample (shift 3 in byte 15) and the swapped
  // lilacs30.
  const std::vector<uint8_t> little =
      Bytes({0, 0, 0, 0, 0x9d, 0, 0, 0, 0x8f, 0, 0, 0, 0x41, 1, 0, 3});
  ControlRecord c = DecodeControl(ByteOrder::Little, little.data());
  EXPECT_EQ(c.next_mfn, 157);
  EXPECT_EQ(c.next_block, 143);
  EXPECT_EQ(c.next_offset, 321);
  EXPECT_EQ(c.control_word, 0x300);
  EXPECT_EQ(StoredShift(ByteOrder::Little, little.data()), 3);
  EXPECT_EQ(StoredShift(ByteOrder::Big, little.data()), 0);

  const std::vector<uint8_t> big =
      Bytes({0, 0, 0, 0, 0, 0, 0, 0x1f, 0, 0, 0, 0xd3, 0, 0x1d, 6, 0});
  c = DecodeControl(ByteOrder::Big, big.data());
  EXPECT_EQ(c.next_mfn, 31);
  EXPECT_EQ(c.next_block, 211);
  EXPECT_EQ(c.next_offset, 29);
  EXPECT_EQ(StoredShift(ByteOrder::Big, big.data()), 6);
  EXPECT_EQ(StoredShift(ByteOrder::Little, big.data()), 0);
}

struct EntryCase {
  int32_t entry;
  uint8_t shift;
  int32_t block;
  int16_t position;
  uint8_t fold;
  RecordStatus status;
};

void ExpectPlace(const EntryCase& c) {
  SCOPED_TRACE(testing::Message() << "entry " << c.entry << " shift " << int(c.shift));
  const XrefPlace place = DecodeXrefEntry(c.entry, c.shift);
  EXPECT_EQ(place.block, c.block);
  EXPECT_EQ(place.position, c.position);
  EXPECT_EQ(place.fold, c.fold);
  EXPECT_EQ(place.status, c.status);
  const XrefPlace unusual = DecodeUnusualXrefEntry(c.entry, c.shift);
  EXPECT_EQ(unusual.block, place.block);
  EXPECT_EQ(unusual.position, place.position);
  EXPECT_EQ(unusual.status, place.status);
}

TEST(XrefEntryDecodingTest, EntriesWithAShift) {
  constexpr auto kActive = RecordStatus::Active;
  constexpr auto kInactive = RecordStatus::Inactive;
  const EntryCase cases[] = {
      // Real entries: a shift 6 base's MFN 1 (block 1, new-record flag,
      // offset 64), a shift 3 one's (the same), and block 7 offset 416.
      {0x31, 6, 1, 65, 2, kActive},
      {0x188, 3, 1, 65, 2, kActive},
      {0x734, 3, 7, 417, 0, kActive},
      {0x734 + 0x40, 3, 7, 417, 1, kActive},  // the changed-record flag
      {-0x734, 3, 7, 417, 0, kInactive},
      {-256, 3, -1, 1, 0, RecordStatus::Deleted},
      {-32, 6, -1, 1, 0, RecordStatus::Deleted},
      {0, 3, 0, 1, 0, RecordStatus::NotInBase},
      // Flag bits alone with block part 0 are an offset part: no rule.
      {0x80, 3, 0, 1, 2, kActive},
      {5, 3, 0, 41, 0, kActive},
      {-5, 3, 0, 41, 0, kInactive},
      // An unshifted -2048 in a shift 6 base: block 64 offset 0, inactive.
      {-2048, 6, 64, 1, 0, kInactive},
      {INT_MAX, 6, 67108863, 449, 2, kActive},
      {INT_MIN, 6, 67108864, 1, 0, kInactive},
      {INT_MIN + 1, 6, 67108863, 449, 2, kInactive},
  };
  for (const EntryCase& c : cases) ExpectPlace(c);
}

// -(b x d), b >= 2: a record at offset 0 of block b, inactive; -(1 x d) is
// a deleted MFN; both with the flag bits too.
TEST(XrefEntryDecodingTest, RecordAtABlockStartMadeInactive) {
  for (uint8_t shift = 0; shift <= kMaxShift; ++shift) {
    const int32_t d = kXrefBlockFactor >> shift;
    const int32_t new_flag = 0x400 >> shift;
    for (int32_t b : {2, 3, 1000, INT_MAX / d}) {
      ExpectPlace({-(b * d), shift, b, 1, 0, RecordStatus::Inactive});
      ExpectPlace({-(b * d + new_flag), shift, b, 1, 2, RecordStatus::Inactive});
      ExpectPlace({b * d, shift, b, 1, 0, RecordStatus::Active});
    }
    ExpectPlace({-d, shift, -1, 1, 0, RecordStatus::Deleted});
  }
}

// Only an entry of block part 0 with an offset part meets no rule: of
// either sign, with flag bits alone, with every shift.
TEST(XrefEntryDecodingTest, EntryThatMeetsNoStatusRule) {
  struct Case {
    int32_t entry;
    uint8_t shift;
    bool no_rule;
  };
  const Case cases[] = {
      {100, 0, true},      {-100, 0, true},   {0x400, 0, true},  {2047, 0, true},
      {7, 6, true},        {-31, 6, true},    {0x80, 3, true},   {0, 0, false},
      {2048, 0, false},    {-2048, 0, false}, {-4096, 0, false}, {2048 + 100, 0, false},
      {-2148, 0, false},   {32, 6, false},    {-32, 6, false},   {INT_MIN, 0, false},
      {INT_MAX, 6, false}, {-2048, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << " shift " << int(c.shift));
    const XrefPlace place = DecodeXrefEntry(c.entry, c.shift);
    EXPECT_EQ(MeetsNoStatusRule(place), c.no_rule);
    const XrefParts parts = SplitXrefEntry(c.entry, c.shift);
    EXPECT_EQ(MeetsNoStatusRule(place), parts.block_part == 0 && parts.offset_part != 0);
  }
}

TEST(XrefEntryDecodingTest, PartsOfAnEntry) {
  // Shift 3, block 7, offset 416 with the new-record flag, made inactive.
  const XrefParts parts = SplitXrefEntry(-(7 * 256 + 0x80 + 416 / 8), 3);
  EXPECT_EQ(parts.block_part, -7);
  EXPECT_EQ(parts.offset_part, 0x80 + 52);
  EXPECT_EQ(parts.byte_offset, 416);
  EXPECT_TRUE(parts.new_flag);
  EXPECT_FALSE(parts.changed_flag);
  const XrefParts plain = SplitXrefEntry(3 * 2048 + 512 + 100, 0);
  EXPECT_EQ(plain.block_part, 3);
  EXPECT_EQ(plain.byte_offset, 100);
  EXPECT_TRUE(plain.changed_flag);
}

TEST(XrefEntryDecodingTest, MasterByteOffsetIsWide) {
  EXPECT_EQ(MasterByteOffset(1, 65), 64);
  EXPECT_EQ(MasterByteOffset(0, 1), -512);
  EXPECT_EQ(MasterByteOffset(67108864, 1), int64_t(67108863) * 512);  // 32 GiB
}

TEST(DescribeLayoutTest, Names) {
  struct Case {
    BaseLayout layout;
    const char* text;
  };
  const Case cases[] = {
      {kStandardLayout, "standard 18-byte leaders, little-endian, shift 0"},
      {{LeaderKind::A20, ByteOrder::Little, 0}, "aligned 20-byte leaders, little-endian, shift 0"},
      {{LeaderKind::F22, ByteOrder::Little, 3},
       "large-record packed 22-byte leaders, little-endian, shift 3"},
      {{LeaderKind::F24, ByteOrder::Big, 6},
       "large-record aligned 24-byte leaders, big-endian, shift 6"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(std::string(out, DescribeLayout(c.layout, out)), c.text);
  }
}

}  // namespace
}  // namespace sonda
