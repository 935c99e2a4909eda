// Field data gathering: the copy and its table, where the data begin in the
// window, the limits of both tables, and the cursor's runs matching its
// byte-by-byte rule.
#include <cstring>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::BaseSpec;
using sonda::FieldEntry;
using sonda::MakeRecord;
using sonda::WriterPlace;
using sonda::WriterStatus;

std::string Gathered(const sonda::BaseHandle& base) {
  return std::string(reinterpret_cast<const char*>(base.field_data + 1), base.data_next - 1);
}

void ExpectEntry(const FieldEntry& e, int16_t tag, uint16_t start, int32_t length) {
  EXPECT_EQ(e.tag, tag);
  EXPECT_EQ(e.start, start);
  EXPECT_EQ(e.length, length);
}

TEST(GatherFieldsTest, ThreeFields) {
  BaseSpec spec;
  spec.records.push_back(MakeRecord({{10, "abc"}, {20, ""}, {30, "de"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  EXPECT_EQ(Gathered(*base), "abcde");
  ExpectEntry(base->field_table[1], 10, 1, 3);
  ExpectEntry(base->field_table[2], 20, 4, 0);
  ExpectEntry(base->field_table[3], 30, 4, 2);
  ExpectEntry(base->field_table[4], 0, 0, 0);
  EXPECT_EQ(base->data_next, 6);
  EXPECT_EQ(base->field_data[0], 3);
  EXPECT_EQ(base->data_length, base->leader.record_length);
}

TEST(GatherFieldsTest, LeaderOnlyLeavesTheCopyAlone) {
  BaseSpec spec;
  spec.records.push_back(MakeRecord({{10, "abc"}}));
  spec.records.push_back(MakeRecord({{11, "wxyz"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  sonda::ReadRecord(2, true, *base);
  EXPECT_EQ(base->leader.mfn, 2);
  EXPECT_EQ(Gathered(*base), "abc");
}

TEST(GatherFieldsTest, DataStartingPastTheWindow) {
  // mst_offset 1000 (offset part 1536 + 487) and 10 fields: the data begin
  // at 1000 + 78 = 1078, position 54 of the window moved to block 1 + 2.
  BaseSpec spec;
  sonda::WriterRecord r;
  for (int j = 1; j <= 10; ++j) r.fields.push_back({int16_t(j), std::string(size_t(j), char('0' + j % 10))});
  spec.records.push_back(r);
  spec.records[0].place = WriterPlace{2, 487};
  sonda::BaseImage image = sonda::BuildBase(spec);
  sonda::SetXrefEntry(image, 1, sonda::XrefEntryAt({1, 487}, false, 1536));
  auto base = OpenImage(image);
  sonda::ReadRecord(1, false, *base);
  EXPECT_EQ(base->mst_offset, 1000);
  EXPECT_EQ(base->data_offset, 78);
  EXPECT_EQ(base->window_block, 3);
  std::string expected;
  for (const auto& f : r.fields) expected += f.data;
  EXPECT_EQ(Gathered(*base), expected);
}

TEST(GatherFieldsTest, DataRunningAcrossSeveralWindows) {
  BaseSpec spec;
  std::string big;
  for (int i = 0; i < 3000; ++i) big.push_back(char('a' + (i * 7) % 26));
  spec.records.push_back(MakeRecord({{1, "head"}, {2, big}, {3, "tail"}}));
  spec.records.push_back(MakeRecord({{9, "after"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  EXPECT_EQ(Gathered(*base), "head" + big + "tail");
  ExpectEntry(base->field_table[3], 3, 3005, 4);
  EXPECT_EQ(base->window_block, 7);
  sonda::ReadRecord(2, false, *base);
  EXPECT_EQ(Gathered(*base), "after");
}

TEST(GatherFieldsTest, NegativeFieldCountAndRecordsNotRead) {
  BaseSpec spec;
  spec.records.push_back(MakeRecord({{5, "xy"}}));
  spec.records.push_back(MakeRecord({}));
  spec.records[1].leader_field_count = -3;
  spec.records.push_back(MakeRecord({}, WriterStatus::Deleted));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  sonda::ReadRecord(2, false, *base);
  EXPECT_EQ(base->field_data[0], 253);
  EXPECT_EQ(base->data_next, 1);
  ExpectEntry(base->field_table[1], 0, 0, 0);
  sonda::ReadRecord(1, false, *base);
  sonda::ReadRecord(3, false, *base);
  EXPECT_EQ(base->field_data[0], 0);
  EXPECT_EQ(base->data_length, 0);
  EXPECT_EQ(base->data_next, 1);
  ExpectEntry(base->field_table[1], 0, 0, 0);
}

TEST(GatherFieldsTest, MoreThanTheTablesHold) {
  BaseSpec spec;
  sonda::WriterRecord many;  // 150 fields of 2 bytes
  for (int j = 1; j <= 150; ++j) many.fields.push_back({int16_t(j), "ab"});
  spec.records.push_back(many);
  spec.records.push_back(MakeRecord({{1, std::string(5000, 'x')}, {2, std::string(5000, 'y')},
                                     {3, "zz"}}));
  spec.records.push_back(MakeRecord({{1, std::string(8000, 'q')}, {2, "r"}}));
  spec.records.push_back(MakeRecord({{4, "four"}}));
  auto base = OpenImage(sonda::BuildBase(spec));

  sonda::ReadRecord(1, false, *base);
  EXPECT_EQ(base->data_next, 201);
  ExpectEntry(base->field_table[100], 100, 199, 2);

  sonda::ReadRecord(2, false, *base);
  EXPECT_EQ(base->data_next, 8001);
  ExpectEntry(base->field_table[1], 1, 1, 5000);
  ExpectEntry(base->field_table[2], 2, 5001, 3000);  // what was kept of it
  ExpectEntry(base->field_table[3], 0, 0, 0);
  ExpectEntry(base->field_table[100], 0, 0, 0);  // cleared after the record before
  EXPECT_EQ(base->field_data[8000], 'y');

  sonda::ReadRecord(3, false, *base);
  EXPECT_EQ(base->data_next, 8001);
  ExpectEntry(base->field_table[2], 2, 8001, 0);

  sonda::ReadRecord(4, false, *base);
  EXPECT_EQ(Gathered(*base), "four");
}

// The large-record layouts' 32-bit lengths: fields that claim 2^31 - 1
// bytes each add up past 32 bits, and still keep 8000 bytes at most.
TEST(GatherFieldsTest, LengthsOf32Bits) {
  for (sonda::WriterByteOrder order : {sonda::WriterByteOrder::Little, sonda::WriterByteOrder::Big}) {
    SCOPED_TRACE(order == sonda::WriterByteOrder::Big ? "big-endian" : "little-endian");
    BaseSpec spec;
    spec.layout = sonda::WriterLayout{sonda::WriterLeader::F22, order, 0};
    spec.records.push_back(MakeRecord({{1, "abc"}, {2, "de"}, {3, "f"}}));
    spec.records.push_back(MakeRecord({{7, std::string(9000, 'n')}}));  // 9000 bytes: 32 bits
    sonda::BaseImage image = sonda::BuildBase(spec);
    for (size_t j = 0; j < 3; ++j) {
      sonda::PatchInt32(image.mst, 64 + 22 + 10 * j + 6, 2147483647, order);
    }
    auto base = OpenImage(image);
    sonda::ReadRecord(1, false, *base);
    EXPECT_EQ(base->directory[3].length, 2147483647);
    ExpectEntry(base->field_table[1], 1, 1, 8000);
    ExpectEntry(base->field_table[2], 0, 0, 0);
    EXPECT_EQ(base->data_next, 8001);
    EXPECT_EQ(Gathered(*base).substr(0, 6), "abcdef");
    sonda::ReadRecord(2, false, *base);
    EXPECT_EQ(base->leader.record_length, 22 + 10 + 9000);
    ExpectEntry(base->field_table[1], 7, 1, 8000);
    EXPECT_EQ(Gathered(*base), std::string(8000, 'n'));
  }
}

// After each record the table holds its fields and zeros above them,
// whatever the record before held: counts that grow and shrink by a few
// fields and by many, near the 100 the table takes, and a record whose
// fields reach the byte limit.
TEST(GatherFieldsTest, TableHoldsOnlyTheRecordRead) {
  const int counts[] = {3, 12, 2, 100, 95, 120, 1, 0, 9, 100, 92, 93, 17, 4};
  BaseSpec spec;
  for (int count : counts) {
    sonda::WriterRecord r;
    for (int j = 1; j <= count; ++j) r.fields.push_back({int16_t(100 + j), std::string(size_t(j % 5), 'f')});
    spec.records.push_back(r);
  }
  spec.records.push_back(MakeRecord({{1, std::string(3000, 'a')}, {2, std::string(3000, 'b')},
                                     {3, std::string(3000, 'c')}, {4, "d"}}));
  spec.records.push_back(MakeRecord({{7, "seven"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  auto expect_only = [&](const std::vector<FieldEntry>& want) {
    for (size_t j = 1; j <= 100; ++j) {
      SCOPED_TRACE(j);
      if (j <= want.size()) {
        ExpectEntry(base->field_table[j], want[j - 1].tag, want[j - 1].start, want[j - 1].length);
      } else {
        ExpectEntry(base->field_table[j], 0, 0, 0);
      }
    }
  };
  int32_t mfn = 0;
  for (int count : counts) {
    SCOPED_TRACE(count);
    sonda::ReadRecord(++mfn, false, *base);
    std::vector<FieldEntry> want;
    uint16_t start = 1;
    for (int j = 1; j <= count && j <= 100; ++j) {
      want.push_back(FieldEntry{int16_t(100 + j), start, int16_t(j % 5)});
      start = uint16_t(start + j % 5);
    }
    expect_only(want);
    EXPECT_EQ(base->data_next, start);
  }
  sonda::ReadRecord(++mfn, false, *base);
  expect_only({{1, 1, 3000}, {2, 3001, 3000}, {3, 6001, 2000}});
  sonda::ReadRecord(++mfn, false, *base);
  expect_only({{7, 1, 5}});
}

// The runs of CursorCopy against the byte-by-byte rule, from every kind of
// start and length, over a file whose bytes name their place.
TEST(RecordCursorTest, CopyMatchesByteByByte) {
  sonda::BaseImage image = sonda::BuildBase(sonda::BaseSpec{});
  sonda::ResizeFile(image.mst, 40 * 512);
  for (size_t i = 64; i < image.mst.size(); ++i) image.mst[i] = char((i * 31 + i / 512) & 0xFF);
  std::string dir = SaveImage(image);
  auto by_run = NewHandle();
  auto by_byte = NewHandle();
  sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *by_run);
  sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *by_byte);
  const int32_t starts[] = {1, 500, 512, 513, 1000, 1024, 1025, 2049, 3000};
  const int32_t counts[] = {0, 1, 11, 512, 1024, 1025, 4000};
  for (int32_t start : starts) {
    for (int32_t count : counts) {
      SCOPED_TRACE(testing::Message() << start << " + " << count);
      for (auto* base : {by_run.get(), by_byte.get()}) sonda::ReadMasterBlock(3, *base);
      std::string run(size_t(count), '\0'), bytes(size_t(count), '\0');
      sonda::RecordCursor a{start}, b{start};
      sonda::CursorCopy(*by_run, a, reinterpret_cast<uint8_t*>(run.data()), count);
      for (auto& c : bytes) c = char(sonda::CursorByte(*by_byte, b));
      EXPECT_EQ(run, bytes);
      EXPECT_EQ(a.position, b.position);
      EXPECT_EQ(by_run->window_block, by_byte->window_block);
      EXPECT_EQ(std::memcmp(by_run->window, by_byte->window, sonda::kWindowBytes), 0);
    }
  }
}

}  // namespace
}  // namespace sonda_test
