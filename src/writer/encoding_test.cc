// Known answers of the encoding: one small record in each leader layout,
// the control record and cross-reference entries, byte for byte as real
// bases hold them, and each read back by the layout module's decoders.
#include "writer/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/base_writer.h"

namespace sonda {
namespace {

// "01 02 ab" -> the bytes; blanks are for the eye.
std::string Hex(const char* text) {
  std::string bytes;
  int high = -1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ' ') continue;
    const int digit = *p <= '9' ? *p - '0' : *p - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(char(high << 4 | digit));
      high = -1;
    }
  }
  return bytes;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct RecordCase {
  WriterLayout layout;
  WriterStatus status;
  const char* bytes;  // leader | directory | data and padding
};

// MFN 1 with the fields 10 "abc" and 20 "de", padded to even, to 2^s.
const RecordCase kRecordCases[] = {
    {{LeaderKind::P18, ByteOrder::Little, 0},
     WriterStatus::Active,
     "01000000 2400 00000000 0000 1e00 0200 0000 | 0a00 0000 0300  1400 0300 0200 | 6162636465 00"},
    {{LeaderKind::A20, ByteOrder::Big, 0},
     WriterStatus::Inactive,
     "00000001 0026 0000 00000000 0000 0020 0002 0001 | 000a 0000 0003  0014 0003 0002 |"
     " 6162636465 00"},
    {{LeaderKind::F22, ByteOrder::Little, 3},
     WriterStatus::Active,
     "01000000 30000000 00000000 0000 2a000000 0200 0000 |"
     " 0a00 00000000 03000000  1400 03000000 02000000 | 6162636465 00"},
    {{LeaderKind::F24, ByteOrder::Big, 6, ' '},
     WriterStatus::Active,
     "00000001 00000040 00000000 0000 0000 00000030 0002 0000 |"
     " 000a 0000 00000000 00000003  0014 0000 00000003 00000002 |"
     " 6162636465 2020202020202020202020"},
};

std::string WithoutBars(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '|') out.push_back(*p);
  }
  return out;
}

TEST(EncodeRecordTest, KnownBytesInEveryLeaderLayout) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(WriterLayoutLabel(c.layout));
    const WriterRecord r = MakeRecord({{10, "abc"}, {20, "de"}}, c.status);
    const std::string expected = Hex(WithoutBars(c.bytes).c_str());
    ASSERT_EQ(WrittenRecordLength(c.layout, r), int64_t(expected.size()));
    std::string written(expected.size(), 'x');
    EncodeRecord(c.layout, 1, r, reinterpret_cast<uint8_t*>(written.data()));
    EXPECT_EQ(written, expected);

    const LeaderShape& shape = ShapeOf(c.layout.leader);
    RecordLeader leader;
    DecodeLeaderFields(shape, c.layout.order, Bytes(written), leader);
    EXPECT_EQ(leader.mfn, 1);
    EXPECT_EQ(leader.record_length, int32_t(expected.size()));
    EXPECT_EQ(leader.stored_base, uint32_t(DataStart(c.layout.leader, 2)));
    EXPECT_EQ(leader.field_count, 2);
    EXPECT_EQ(leader.status, c.status == WriterStatus::Active ? 0 : 1);
    DirectoryEntry second;
    DecodeEntryFields(shape, c.layout.order,
                      Bytes(written) + shape.leader_bytes + shape.entry_bytes, second);
    EXPECT_EQ(second.tag, 20);
    EXPECT_EQ(second.position, 3);
    EXPECT_EQ(second.length, 2);
  }
}

// Values at the ends of their ranges, each through its encoder and back:
// 16 bits wide in every layout, 32 bits in the large-record ones.
TEST(EncodeFieldsTest, ExtremeValuesComeBack) {
  struct Case {
    RecordLeader leader;
    DirectoryEntry entry;
    bool wide_only;
  };
  const Case cases[] = {
      {{1, 36, 0, 0, 30, 2, 0}, {0, 0, 0}, false},
      {{2147483647, -32768, -1, -1, 65535, 32767, -1}, {-1, 32767, -32768}, false},
      {{-2147483647 - 1, 32767, 2147483647, 32767, 18, -32768, 1}, {32767, -1, 1}, false},
      {{7, -2147483647 - 1, 5, 9, 4294967295u, 1, 0}, {3, 2147483647, -2147483647 - 1}, true},
  };
  for (int k = 0; k < kLeaderKinds; ++k) {
    const LeaderShape& shape = kLeaderShapes[k];
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      SCOPED_TRACE(std::string(shape.code) + (order == ByteOrder::Big ? " big" : " little"));
      for (const Case& c : cases) {
        if (c.wide_only && shape.length_width == 2) continue;
        uint8_t bytes[kLongestLeader] = {};
        EncodeLeaderFields(shape, order, c.leader, bytes);
        RecordLeader out;
        DecodeLeaderFields(shape, order, bytes, out);
        EXPECT_EQ(out.mfn, c.leader.mfn);
        EXPECT_EQ(out.record_length, c.leader.record_length);
        EXPECT_EQ(out.leader_number, c.leader.leader_number);
        EXPECT_EQ(out.leader_word, c.leader.leader_word);
        EXPECT_EQ(out.stored_base, c.leader.stored_base);
        EXPECT_EQ(out.field_count, c.leader.field_count);
        EXPECT_EQ(out.status, c.leader.status);
        uint8_t entry_bytes[kLongestEntry] = {};
        EncodeEntryFields(shape, order, c.entry, entry_bytes);
        DirectoryEntry entry;
        DecodeEntryFields(shape, order, entry_bytes, entry);
        EXPECT_EQ(entry.tag, c.entry.tag);
        EXPECT_EQ(entry.position, c.entry.position);
        EXPECT_EQ(entry.length, c.entry.length);
      }
    }
  }
}

TEST(EncodeControlTest, KnownBytesInEitherOrder) {
  const ControlRecord control{0, 5, 3, 101, ControlWordOf(3)};
  struct Case {
    ByteOrder order;
    const char* bytes;
  };
  for (const Case& c : {Case{ByteOrder::Little, "00000000 05000000 03000000 6500 0003"},
                        Case{ByteOrder::Big, "00000000 00000005 00000003 0065 0300"}}) {
    uint8_t bytes[kControlBytes];
    EncodeControl(c.order, control, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), Hex(c.bytes));
    const ControlRecord back = DecodeControl(c.order, bytes);
    EXPECT_EQ(back.next_mfn, 5);
    EXPECT_EQ(back.next_block, 3);
    EXPECT_EQ(back.next_offset, 101);
    EXPECT_EQ(StoredShift(c.order, bytes), 3);
  }
}

// The entries of real bases (0x188 and 0x31 are MFN 1 of C-library bases
// of shift 3 and 6, new and not yet inverted), and the decoding of each.
TEST(XrefEntryTest, KnownEntriesAndTheirDecoding) {
  struct Case {
    MasterPlace place;
    bool inactive;
    uint16_t flags;
    int shift;
    int32_t entry;
    RecordStatus status;
  };
  const Case cases[] = {
      {{1, 64}, false, 0, 0, 2112, RecordStatus::Active},
      {{1, 64}, true, 0, 0, -2112, RecordStatus::Inactive},
      {{1, 64}, false, kXrefNewFlag, 0, 3136, RecordStatus::Active},
      {{7, 416}, false, kXrefChangedFlag, 0, 7 * 2048 + 928, RecordStatus::Active},
      {{1, 64}, false, kXrefNewFlag, 3, 0x188, RecordStatus::Active},
      {{1, 64}, false, kXrefNewFlag, 6, 0x31, RecordStatus::Active},
      {{5, 0}, true, 0, 0, -5 * 2048, RecordStatus::Inactive},
      {{262143, 448}, true, kXrefNewFlag, 2, -(262143 * 512 + 368), RecordStatus::Inactive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.place.block << "/" << c.place.offset << " s" << c.shift);
    EXPECT_EQ(XrefEntryAt(c.place, c.inactive, c.flags, c.shift), c.entry);
    const XrefPlace place = DecodeXrefEntry(c.entry, uint8_t(c.shift));
    EXPECT_EQ(place.status, c.status);
    EXPECT_EQ(place.block, c.place.block);
    EXPECT_EQ(place.position - 1, c.place.offset);
    EXPECT_EQ(place.fold, c.flags == kXrefNewFlag ? 2 : c.flags == kXrefChangedFlag ? 1 : 0);
    const XrefParts parts = SplitXrefEntry(c.entry, uint8_t(c.shift));
    EXPECT_EQ(parts.byte_offset, c.place.offset);
    EXPECT_EQ(parts.new_flag, c.flags == kXrefNewFlag);
    EXPECT_EQ(parts.changed_flag, c.flags == kXrefChangedFlag);
  }
  for (int shift = 0; shift <= kMaxShift; ++shift) {
    EXPECT_EQ(DecodeXrefEntry(DeletedEntry(shift), uint8_t(shift)).status, RecordStatus::Deleted);
  }
}

}  // namespace
}  // namespace sonda
