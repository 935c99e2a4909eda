// ReadRecord: the leader and directory wherever they lie in the window, the
// state the record's own leader gives, and the outcomes that read nothing.
#include <climits>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::BaseImage;
using sonda::BaseSpec;
using sonda::MakeRecord;
using sonda::RecordStatus;
using sonda::WriterPlace;
using sonda::WriterRecord;
using sonda::WriterStatus;

// What the report shows of one MFN.
struct Line {
  int32_t mfn;
  int16_t fields;
  int32_t length;
  RecordStatus status;
  uint8_t slot;
  int32_t block;
  int16_t offset;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << l.mfn << " " << l.fields << "/" << l.length << " status " << int(l.status) << " "
             << int(l.slot) << "-" << l.block << "," << l.offset;
}

Line Read(sonda::BaseHandle& base, int32_t mfn) {
  sonda::ReadRecord(mfn, false, base);
  return Line{base.leader.mfn,  base.leader.field_count, base.leader.record_length,
              sonda::CurrentStatus(base), base.xref_slot, base.mst_block, base.mst_offset};
}

// `count` fields with tags 1, 2, ... of one byte each: 'A', 'B', ...
WriterRecord OneByteFields(int count) {
  WriterRecord r;
  for (int j = 1; j <= count; ++j) r.fields.push_back({int16_t(j), std::string(1, char('A' + j % 26))});
  return r;
}

std::string Gathered(const sonda::BaseHandle& base) {
  return std::string(reinterpret_cast<const char*>(base.field_data + 1), base.data_next - 1);
}

std::string AllData(const WriterRecord& r) {
  std::string data;
  for (const auto& f : r.fields) data += f.data;
  return data;
}

TEST(ReadLeaderTest, LeaderAcrossTheMiddleOfTheWindow) {
  BaseSpec spec;
  spec.records.push_back(MakeRecord({{10, "abc"}, {20, "de"}}));
  spec.records[0].place = WriterPlace{1, 499};  // window positions 500 to 517
  auto base = OpenImage(sonda::BuildBase(spec));
  const int64_t blocks_before = sonda::RecordFileStats(base->master_file).blocks_read;
  EXPECT_EQ(Read(*base, 1), (Line{1, 2, 18 + 12 + 6, RecordStatus::Active, 1, 1, 500}));
  EXPECT_EQ(sonda::RecordFileStats(base->master_file).blocks_read, blocks_before);
  EXPECT_EQ(base->directory[2].tag, 20);
  EXPECT_EQ(Gathered(*base), "abcde");
}

TEST(ReadLeaderTest, LeaderFromPosition1020RunsIntoTheMovedWindow) {
  // An offset part of 2043 (flags 1024 + 512 + 507) keeps 512 of it: the
  // leader starts at position 1020 of the window of block 2, which is
  // offset 507 of block 3.
  BaseSpec spec;
  spec.records.push_back(MakeRecord({{7, "xyz"}}));
  spec.records[0].place = WriterPlace{3, 507};
  BaseImage image = sonda::BuildBase(spec);
  sonda::SetXrefEntry(image, 1, sonda::XrefEntryAt({2, 507}, false, 1024 + 512));
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 1), (Line{1, 1, 18 + 6 + 4, RecordStatus::Active, 1, 2, 1020}));
  EXPECT_EQ(base->offset_fold, 2);
  EXPECT_EQ(base->window_block, 4);
  EXPECT_EQ(base->directory[1].tag, 7);
  EXPECT_EQ(Gathered(*base), "xyz");
}

TEST(ReadLeaderTest, DirectoryReachingTheEndOfTheWindow) {
  struct Case {
    const char* name;
    int offset;  // in block 1
  };
  const Case cases[] = {
      {"directory ends at position 1024", 496},
      {"entry 85 spans positions 1021 to 1026", 498},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseSpec spec;
    spec.records.push_back(OneByteFields(85));
    spec.records[0].place = WriterPlace{1, c.offset};
    spec.records.push_back(MakeRecord({{1, "next"}}));
    auto base = OpenImage(sonda::BuildBase(spec));
    Line line = Read(*base, 1);
    EXPECT_EQ(line.fields, 85);
    EXPECT_EQ(line.offset, c.offset + 1);
    EXPECT_EQ(base->window_block, 3);
    for (int j : {1, 84, 85}) {
      EXPECT_EQ(base->directory[j].tag, j);
      EXPECT_EQ(base->directory[j].length, 1);
    }
    EXPECT_EQ(Gathered(*base), AllData(spec.records[0]));
    EXPECT_EQ(Read(*base, 2).mfn, 2);
  }
}

TEST(ReadLeaderTest, StateComesFromTheLeader) {
  BaseSpec spec;
  spec.records.push_back(MakeRecord({{1, "a"}}, WriterStatus::Inactive));
  spec.records[0].leader_status = 0;
  spec.records.push_back(MakeRecord({{1, "b"}}));
  spec.records[1].leader_status = 3;
  spec.records.push_back(MakeRecord({{1, "c"}}, WriterStatus::Inactive));
  auto base = OpenImage(sonda::BuildBase(spec));
  EXPECT_EQ(Read(*base, 1).status, RecordStatus::Active);
  EXPECT_LT(base->mst_block, 2) << "made positive";
  EXPECT_GT(base->mst_block, 0);
  EXPECT_EQ(Read(*base, 2).status, RecordStatus::Inactive);
  EXPECT_EQ(Read(*base, 3).status, RecordStatus::Inactive);
}

TEST(ReadRecordTest, OutcomesThatReadNoRecord) {
  BaseSpec spec = PlainRecords(6, 20);
  spec.records.push_back(MakeRecord({}, WriterStatus::Deleted));  // MFN 7
  spec.records.push_back(MakeRecord({}, WriterStatus::Unused));   // MFN 8
  auto base = OpenImage(sonda::BuildBase(spec));
  ASSERT_EQ(base->next_mfn, 9);
  Line second = Read(*base, 2);
  const int64_t blocks_before = sonda::RecordFileStats(base->master_file).blocks_read;
  const int32_t window_before = base->window_block;

  EXPECT_EQ(Read(*base, 7), (Line{7, 0, 0, RecordStatus::Deleted, 7, -1, 1}));
  EXPECT_EQ(base->leader.status, 1);
  EXPECT_EQ(base->leader.stored_base, 18);
  EXPECT_EQ(base->data_offset, 18);
  EXPECT_EQ(Read(*base, 8), (Line{8, 0, 0, RecordStatus::NotInBase, 8, 0, 1}));
  // The MFN equal to next_mfn is looked up like any other.
  EXPECT_EQ(Read(*base, 9), (Line{9, 0, 0, RecordStatus::NotInBase, 9, 0, 1}));
  EXPECT_EQ(sonda::RecordFileStats(base->master_file).blocks_read, blocks_before);
  EXPECT_EQ(base->window_block, window_before);

  // Out of range: only the state and location change.
  EXPECT_EQ(Read(*base, 2), second);
  for (int32_t mfn : {0, -5, 10, INT_MAX}) {
    SCOPED_TRACE(mfn);
    EXPECT_EQ(Read(*base, mfn), (Line{2, 1, second.length, RecordStatus::NotInBase, 2, 0, 0}));
  }
}

TEST(ReadRecordTest, EntryAimedElsewhere) {
  BaseImage image = sonda::BuildBase(PlainRecords(3, 30));
  const WriterPlace first = image.places[0];
  sonda::SetXrefEntry(image, 2, sonda::XrefEntryAt(first));
  sonda::SetXrefEntry(image, 3, sonda::XrefEntryAt({500, 12}));  // past the end of the file
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 2).mfn, 1);
  EXPECT_EQ(Read(*base, 3), (Line{0, 0, 0, RecordStatus::Active, 3, 500, 13}));
}

TEST(ReadRecordTest, EntriesThatMeetNoRuleReadTheZeroBlocks) {
  // After a deleted MFN, whose synthetic leader an inherited state would
  // repeat, each such entry reads its leader from block 0: zeros.
  BaseSpec spec;
  for (int i = 0; i < 5; ++i) spec.records.push_back(MakeRecord({}, WriterStatus::Deleted));
  BaseImage image = sonda::BuildBase(spec);
  sonda::SetXrefEntry(image, 2, 100);
  sonda::SetXrefEntry(image, 3, -100);
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 1).status, RecordStatus::Deleted);
  EXPECT_EQ(Read(*base, 2), (Line{0, 0, 0, RecordStatus::Active, 2, 0, 101}));
  EXPECT_EQ(Read(*base, 5).status, RecordStatus::Deleted);
  EXPECT_EQ(Read(*base, 3), (Line{0, 0, 0, RecordStatus::Active, 3, 0, 101}));
}

TEST(ReadRecordTest, FieldCountsAndTheDataOffset) {
  struct Case {
    int16_t field_count;
    int16_t data_offset;
  };
  const Case cases[] = {{0, 18}, {-3, 0}, {5458, 32766}, {-5461, -32748}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field_count);
    BaseSpec spec;
    spec.records.push_back(MakeRecord({}));
    spec.records[0].leader_field_count = c.field_count;
    spec.records.push_back(MakeRecord({{3, "ok"}}));
    BaseImage image = sonda::BuildBase(spec);
    auto base = OpenImage(image);
    base->directory[1].tag = 99;
    EXPECT_EQ(Read(*base, 1).fields, c.field_count);
    EXPECT_EQ(base->data_offset, c.data_offset);
    if (c.field_count <= 0) {
      EXPECT_EQ(base->directory[1].tag, 99);
    }
    const int16_t second_offset = int16_t(image.places[1].offset + 1);
    EXPECT_EQ(Read(*base, 2), (Line{2, 1, 26, RecordStatus::Active, 2, 1, second_offset}));
    EXPECT_EQ(Gathered(*base), "ok");
  }
}

TEST(ReadRecordTest, FieldCountsThatOverflowAreError215) {
  for (int16_t field_count : {5459, -5462, 32767, -32768}) {
    SCOPED_TRACE(field_count);
    BaseSpec spec;
    spec.records.push_back(MakeRecord({}));
    spec.records[0].leader_field_count = field_count;
    std::string dir = SaveImage(sonda::BuildBase(spec));
    EXPECT_RUNTIME_ERROR(
        {
          auto base = NewHandle();
          sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
          sonda::ReadRecord(1, true, *base);
        },
        215, "Runtime error 215 at 0005:0007\\.");
  }
}

TEST(ReadRecordTest, DirectoryLongerThanTheTable) {
  BaseSpec spec;
  spec.records.push_back(OneByteFields(250));
  spec.records.push_back(MakeRecord({{1, "a"}}));
  spec.records[1].leader_field_count = 5000;  // claims far more than it has
  spec.records.push_back(MakeRecord({{4, "four"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  EXPECT_EQ(Read(*base, 1).fields, 250);
  EXPECT_EQ(base->directory[200].tag, 200);
  EXPECT_EQ(base->field_table[100].tag, 100);
  EXPECT_EQ(base->data_next, 101);
  EXPECT_EQ(Gathered(*base), AllData(spec.records[0]).substr(0, 100));
  EXPECT_EQ(Read(*base, 2).fields, 5000);
  EXPECT_LE(base->data_next, sonda::kFieldDataBytes + 1);
  EXPECT_EQ(Read(*base, 3).mfn, 3);
  EXPECT_EQ(Gathered(*base), "four");
}

TEST(ReadRecordTest, PartialLastBlockReachedByTheRecordIsError100) {
  BaseImage image = sonda::BuildBase(PlainRecords(1, 1500));  // runs into block 4
  sonda::ResizeFile(image.mst, 3 * 512 + 40);
  std::string dir = SaveImage(image);
  EXPECT_RUNTIME_ERROR(
      {
        auto base = NewHandle();
        sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
        sonda::ReadRecord(1, false, *base);
      },
      100, "Runtime error 100 at 0005:0004\\.");
}

TEST(ReadRecordTest, BlockArithmeticNeverWraps) {
  EXPECT_RUNTIME_ERROR(
      {
        auto base = NewHandle();
        base->control_loaded = true;
        base->current_block = INT_MAX - 1;
        base->window_block = INT_MAX - 1;
        sonda::RecordCursor cursor{1025};
        sonda::CursorByte(*base, cursor);
      },
      215, "Runtime error 215 at 0005:0008\\.");
}

}  // namespace
}  // namespace sonda_test
