// ReadRecord: from MFN to cross-reference block and slot and from entry to
// place and state; the leader and directory wherever they lie in the
// window, the state the record's own leader gives, and the outcomes that
// read nothing; the field data gathered (the copy and its table, where the
// data begin in the window, the limits of both tables); and the cursor's
// runs matching its byte-by-byte rule.
#include <climits>
#include <cstring>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::BaseImage;
using sonda::BasePlan;
using sonda::FieldEntry;
using sonda::MakeRecord;
using sonda::RecordStatus;
using sonda::MasterPlace;
using sonda::WriterRecord;
using sonda::WriterStatus;

// What the report shows of one MFN.
struct Line {
  // The leader values of the last record whose leader was set. An out-of-range MFN leaves them as
  // they were, so mfn here can differ from the one asked for.
  int32_t mfn;
  int16_t fields;
  int32_t length;
  RecordStatus status;
  uint8_t slot;
  int32_t block;
  int16_t offset;
  // The defaulted comparison takes in all seven values, so one EXPECT_EQ on a Line checks the
  // leader, the state and the location together.
  bool operator==(const Line&) const = default;
};

// gtest prints a Line through this when a comparison fails. The slot is cast to int because a
// uint8_t would go out as a character, and the status because a scoped enum has no output of its
// own.
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << l.mfn << " " << l.fields << "/" << l.length << " status " << int(l.status) << " "
             << int(l.slot) << "-" << l.block << "," << l.offset;
}

// Reads with leader_only false, so the field data are gathered as well and Gathered can be called
// straight after.
Line Read(sonda::BaseHandle& base, int32_t mfn) {
  sonda::ReadRecord(mfn, false, base);
  return Line{base.leader.mfn,  base.leader.field_count, base.leader.record_length,
              sonda::CurrentStatus(base), base.xref_slot, base.mst_block, base.mst_offset};
}

// `count` fields with tags 1, 2, ... of one byte each: 'A', 'B', ...
WriterRecord OneByteFields(int count) {
  WriterRecord r;
  // The letters run round the alphabet from 'B': j = 1 gives 'B', j = 25 gives 'Z' and j = 26
  // gives 'A'. Neighbouring fields therefore differ, and a copy that is shifted by one field shows
  // up.
  for (int j = 1; j <= count; ++j) r.fields.push_back({int16_t(j), std::string(1, char('A' + j % 26))});
  return r;
}

// data_next is the index of the next free cell and the data start at cell 1, so data_next - 1
// bytes are held. Cell 0 carries the low byte of the field count and is left out. An emptied group
// has data_next 1 and gives an empty string.
std::string Gathered(const sonda::BaseHandle& base) {
  return std::string(reinterpret_cast<const char*>(base.field_data + 1), base.data_next - 1);
}

std::string AllData(const WriterRecord& r) {
  std::string data;
  for (const auto& f : r.fields) data += f.data;
  return data;
}

// The lookup ----------------------------------------------------------------

TEST(LocateXrefTest, BlockAndSlot) {
  struct Case {
    int32_t mfn, block, slot;
  };
  // The cases lie on both sides of a block's end. A multiple of 127 stays in the block of its
  // quotient: 254 = 2 * 127 is block 2, slot 127. Any remainder moves to the next block: 255
  // leaves 1, so it is block 3, slot 1.
  const Case cases[] = {
      {1, 1, 1},      {126, 1, 126},  {127, 1, 127},
      {128, 2, 1},    {254, 2, 127},  {255, 3, 1},
      {1000, 8, 111}, {2147483647, 16909321, 7},  // 127 * 16909320 + 7
  };
  auto base = NewHandle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mfn);
    EXPECT_EQ(sonda::LocateXref(c.mfn, *base), c.block);
    EXPECT_EQ(base->xref_slot, c.slot);
    EXPECT_EQ(base->slot_copy, c.slot);
  }
}

// Stores the entry low byte first at byte 4 * slot, where the decoder looks for it: 6244 is 0x1864
// and goes in as 64 18 00 00. The shifts are done on an unsigned copy, so a negative entry keeps
// its two's complement bits.
void PutEntry(sonda::BaseHandle& base, int slot, int32_t entry) {
  uint32_t bits = uint32_t(entry);
  for (int i = 0; i < 4; ++i) base.xref_buffer[4 * slot + i] = uint8_t(bits >> (8 * i));
}

// An entry's size is block * 2048 plus an offset part, and its sign gives the state. 6744 = 3 *
// 2048 + 600: the 600 loses 512, which leaves 88, so position 89 with fold 1. 7244 has an offset
// part of 1100, which loses 1024 and gives position 77 with fold 2.
TEST(DecodeXrefTest, WorkedEntries) {
  struct Case {
    int32_t entry;
    int32_t block;
    int16_t offset;
    uint8_t fold;
    RecordStatus status;
  };
  // -(b x 2048), b >= 2, is a record at the start of block b, inactive.
  // Entries that meet no status rule (block part 0 with an offset part) get
  // a state from their sign, whatever the lookup before them left.
  const Case cases[] = {
      {0, 0, 1, 0, RecordStatus::NotInBase},
      {6244, 3, 101, 0, RecordStatus::Active},
      {-6244, 3, 101, 0, RecordStatus::Inactive},
      {-2048, -1, 1, 0, RecordStatus::Deleted},
      {-2049, 1, 2, 0, RecordStatus::Inactive},
      {6144, 3, 1, 0, RecordStatus::Active},
      {6655, 3, 512, 0, RecordStatus::Active},
      {6656, 3, 1, 1, RecordStatus::Active},
      {6744, 3, 89, 1, RecordStatus::Active},
      {7244, 3, 77, 2, RecordStatus::Active},
      {7744, 3, 577, 2, RecordStatus::Active},
      {-4096, 2, 1, 0, RecordStatus::Inactive},
      {-6144, 3, 1, 0, RecordStatus::Inactive},
      {-6144 - 1024, 3, 1, 2, RecordStatus::Inactive},
      {100, 0, 101, 0, RecordStatus::Active},
      {-100, 0, 101, 0, RecordStatus::Inactive},
      {2047, 0, 1024, 2, RecordStatus::Active},
      {2048, 1, 1, 0, RecordStatus::Active},
      {2147483647, 1048575, 1024, 2, RecordStatus::Active},
      {-2147483647 - 1, 1048576, 1, 0, RecordStatus::Inactive},
  };
  // The table is run once after each of three earlier states. With a single one, a decode that
  // forgot to store the status would still pass wherever the expected state happened to be the one
  // already there.
  for (RecordStatus before : {RecordStatus::Active, RecordStatus::Deleted, RecordStatus::NotInBase}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.entry << " after " << int(before));
      auto base = NewHandle();
      base->record_status = before;
      PutEntry(*base, 9, c.entry);
      sonda::DecodeXref(9, *base);
      EXPECT_EQ(base->mst_block, c.block);
      EXPECT_EQ(base->mst_offset, c.offset);
      EXPECT_EQ(base->offset_fold, c.fold);
      EXPECT_EQ(base->record_status, c.status);
    }
  }
}

TEST(DecodeXrefTest, BlockHeadAndOtherSlotsDoNotMatter) {
  auto base = NewHandle();
  // The block head and all the other slots now read as -1, which would decode to block 0, position
  // 2. A lookup that is off by one slot cannot give the values expected below.
  std::memset(base->xref_buffer, 0xFF, sizeof base->xref_buffer);
  PutEntry(*base, 1, 6244);
  sonda::DecodeXref(1, *base);
  EXPECT_EQ(base->mst_block, 3);
  EXPECT_EQ(base->mst_offset, 101);
  // Slots 1 and 127 are the two ends of the accepted range. Slot 127 takes bytes 508 to 511, the
  // last four of a 512-byte block.
  PutEntry(*base, 127, -6244);
  sonda::DecodeXref(127, *base);
  EXPECT_EQ(base->record_status, RecordStatus::Inactive);
}

// With 127 records the next MFN is 128, which passes the range check but needs slot 1 of a second
// cross-reference block. Reading 127 works, and reading 128 must stop with error 100 instead of
// using what the buffer still holds.
TEST(XrefLookupTest, NextMfnInABlockTheFileLacks) {
  sonda::BaseImage image = sonda::BuildBase(PlainRecords(127, 4));
  // One block is a 4-byte head and 127 entries of 4 bytes, 512 bytes in all. If the image had a
  // second block, the error below would not arise, so the test stops here.
  ASSERT_EQ(image.xrf.size(), 512u);
  std::string dir = SaveImage(image);
  EXPECT_RUNTIME_ERROR(
      {
        auto base = NewHandle();
        sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
        sonda::ReadRecord(127, false, *base);
        sonda::ReadRecord(128, false, *base);
      },
      100, "Runtime error 100 at 0005:0005\\.");
}

// Leader and directory ------------------------------------------------------

TEST(ReadLeaderTest, LeaderAcrossTheMiddleOfTheWindow) {
  BasePlan spec;
  spec.records.push_back(MakeRecord({{10, "abc"}, {20, "de"}}));
  // window positions 500 to 517
  auto base = OpenImage(BuildBaseAt(spec, {{1, MasterPlace{1, 499}}}));
  // Taken after the base is opened and before the read, so the difference is what the read itself
  // costs.
  const int64_t blocks_before = sonda::RecordFileStats(base->master_file).blocks_read;
  EXPECT_EQ(Read(*base, 1), (Line{1, 2, 18 + 12 + 6, RecordStatus::Active, 1, 1, 500}));
  // The 36 bytes of the record take positions 500 to 535 of the window of block 1. They cross from
  // its first 512 bytes into its second, which is no reason to read a block.
  EXPECT_EQ(sonda::RecordFileStats(base->master_file).blocks_read, blocks_before);
  EXPECT_EQ(base->directory[2].tag, 20);
  EXPECT_EQ(Gathered(*base), "abcde");
}

TEST(ReadLeaderTest, LeaderFromPosition1020RunsIntoTheMovedWindow) {
  // An offset part of 2043 (flags 1024 + 512 + 507) keeps 512 of it: the
  // leader starts at position 1020 of the window of block 2, which is
  // offset 507 of block 3.
  BasePlan spec;
  spec.records.push_back(MakeRecord({{7, "xyz"}}));
  BaseImage image = BuildBaseAt(spec, {{1, MasterPlace{3, 507}}});
  // Replaces the entry after the image is built: the record stays in block 3, while the lookup now
  // reaches it through the window of block 2. 512 + 507 + 1 is position 1020.
  SetXrefEntry(image, 1, sonda::XrefEntryAt({2, 507}, false, 1024 + 512));
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 1), (Line{1, 1, 18 + 6 + 4, RecordStatus::Active, 1, 2, 1020}));
  EXPECT_EQ(base->offset_fold, 2);
  // Five leader bytes come from positions 1020 to 1024 and the other 13 from the window after it
  // has moved on by two blocks. mst_block still says 2, since moving the window does not change
  // where the record was found.
  EXPECT_EQ(base->window_block, 4);
  EXPECT_EQ(base->directory[1].tag, 7);
  EXPECT_EQ(Gathered(*base), "xyz");
}

// The directory of 85 entries is 510 bytes. From offset 496 the leader takes positions 497 to 514
// and the directory 515 to 1024, so it is still decoded in place. Two bytes further on it no
// longer fits, and the whole directory is copied out through the cursor.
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
    BasePlan spec;
    spec.records.push_back(OneByteFields(85));
    spec.records.push_back(MakeRecord({{1, "next"}}));
    auto base = OpenImage(BuildBaseAt(spec, {{1, MasterPlace{1, c.offset}}}));
    Line line = Read(*base, 1);
    EXPECT_EQ(line.fields, 85);
    EXPECT_EQ(line.offset, c.offset + 1);
    // Both cases end in the window of block 3, for different reasons: in the first it moves
    // because the data begin at position 1025, in the second because the directory itself runs
    // over the end.
    EXPECT_EQ(base->window_block, 3);
    // Entry 84 is the last one wholly inside the first window of the second case, and entry 85 is
    // the one split between the two windows.
    for (int j : {1, 84, 85}) {
      EXPECT_EQ(base->directory[j].tag, j);
      EXPECT_EQ(base->directory[j].length, 1);
    }
    EXPECT_EQ(Gathered(*base), AllData(spec.records[0]));
    EXPECT_EQ(Read(*base, 2).mfn, 2);
  }
}

TEST(ReadLeaderTest, StateComesFromTheLeader) {
  BasePlan spec;
  spec.records.push_back(MakeRecord({{1, "a"}}, WriterStatus::Inactive));
  spec.records.push_back(MakeRecord({{1, "b"}}));
  spec.records.push_back(MakeRecord({{1, "c"}}, WriterStatus::Inactive));
  BaseImage image = sonda::BuildBase(spec);
  // The leaders are changed after the build, so they no longer agree with the status the records
  // were written with. DecodeLeaderAs sets record_status after the cross-reference entry has set
  // it, so the leader decides: 0 is active, and any other value, such as 3, is inactive.
  ChangeLeader(image, 1, {.status = 0});
  ChangeLeader(image, 2, {.status = 3});
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 1).status, RecordStatus::Active);
  EXPECT_LT(base->mst_block, 2) << "made positive";
  EXPECT_GT(base->mst_block, 0);
  EXPECT_EQ(Read(*base, 2).status, RecordStatus::Inactive);
  EXPECT_EQ(Read(*base, 3).status, RecordStatus::Inactive);
}

// ReadLeader alone, in every leader layout and byte order: the leader and
// directory of the record at mst_block / mst_offset, the field group left
// as the record before left it.
TEST(ReadLeaderTest, LeaderAndDirectoryAloneInEveryLayout) {
  using sonda::ByteOrder;
  using sonda::LeaderKind;
  for (LeaderKind leader : {LeaderKind::P18, LeaderKind::A20, LeaderKind::F22, LeaderKind::F24}) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      // The same number that ReadLeader uses as the index into its table of readers, so a failure
      // names the reader at fault.
      SCOPED_TRACE(int(leader) * 2 + int(order));
      BasePlan spec;
      spec.layout = {leader, order, 0};
      spec.records.push_back(MakeRecord({{5, "first"}}));
      spec.records.push_back(MakeRecord({{10, "abc"}, {2000, "de"}}, WriterStatus::Inactive));
      auto base = OpenImage(sonda::BuildBase(spec));
      sonda::ReadRecord(2, true, *base);  // places the second record
      const int32_t block = base->mst_block;
      const int16_t offset = base->mst_offset;
      // Fills the field group from the first record. This also moves mst_block and mst_offset to
      // that record, which is why the second record's place was saved and is put back before
      // ReadLeader, which starts from those two.
      sonda::ReadRecord(1, false, *base);
      base->mst_block = block;
      base->mst_offset = offset;
      sonda::ReadLeader(*base);
      EXPECT_EQ(base->leader.mfn, 2);
      EXPECT_EQ(base->leader.field_count, 2);
      EXPECT_EQ(base->record_status, RecordStatus::Inactive);
      EXPECT_EQ(base->directory[1].tag, 10);
      // 2000 is 0x07D0, whose two bytes differ, so a tag read in the wrong byte order would not
      // match.
      EXPECT_EQ(base->directory[2].tag, 2000);
      EXPECT_EQ(base->directory[2].length, 2);
      // ReadLeader alone writes neither the table nor the data, so the copy still belongs to
      // record 1 while the leader is that of record 2.
      EXPECT_EQ(Gathered(*base), "first");
    }
  }
}

TEST(ReadRecordTest, OutcomesThatReadNoRecord) {
  BasePlan spec = PlainRecords(6, 20);
  spec.records.push_back(MakeRecord({}, WriterStatus::Deleted));  // MFN 7
  spec.records.push_back(MakeRecord({}, WriterStatus::Unused));   // MFN 8
  auto base = OpenImage(sonda::BuildBase(spec));
  ASSERT_EQ(base->next_mfn, 9);
  // Puts a real record in the handle before the counts are taken, so that the window is settled
  // and its leader values can be compared with later.
  Line second = Read(*base, 2);
  const int64_t blocks_before = sonda::RecordFileStats(base->master_file).blocks_read;
  const int32_t window_before = base->window_block;

  // A deleted MFN gets a leader made up for it: its own number, no fields, length 0, status 1.
  // Block -1 and position 1 come straight from the decoded entry.
  EXPECT_EQ(Read(*base, 7), (Line{7, 0, 0, RecordStatus::Deleted, 7, -1, 1}));
  EXPECT_EQ(base->leader.status, 1);
  EXPECT_EQ(base->leader.stored_base, 18);
  EXPECT_EQ(base->data_offset, 18);
  EXPECT_EQ(Read(*base, 8), (Line{8, 0, 0, RecordStatus::NotInBase, 8, 0, 1}));
  // The MFN equal to next_mfn is looked up like any other.
  EXPECT_EQ(Read(*base, 9), (Line{9, 0, 0, RecordStatus::NotInBase, 9, 0, 1}));
  // The fields of the made-up leader are still gathered, but the data would begin at position 1 +
  // 18 = 19, inside the window, and there are no bytes to copy, so no block is needed.
  EXPECT_EQ(sonda::RecordFileStats(base->master_file).blocks_read, blocks_before);
  EXPECT_EQ(base->window_block, window_before);

  // Out of range: only the state and location change.
  EXPECT_EQ(Read(*base, 2), second);
  // 10 is one past next_mfn, the first MFN too high. The range check returns before LocateXref, so
  // the slot is still 2 and the leader is still that of record 2.
  for (int32_t mfn : {0, -5, 10, INT_MAX}) {
    SCOPED_TRACE(mfn);
    EXPECT_EQ(Read(*base, mfn), (Line{2, 1, second.length, RecordStatus::NotInBase, 2, 0, 0}));
  }
}

TEST(ReadRecordTest, EntryAimedElsewhere) {
  BaseImage image = sonda::BuildBase(PlainRecords(3, 30));
  const MasterPlace first = image.places[0];
  // The MFN in the leader is not checked against the one asked for: reading 2 gives record 1 and
  // reports 1.
  SetXrefEntry(image, 2, sonda::XrefEntryAt(first));
  SetXrefEntry(image, 3, sonda::XrefEntryAt({500, 12}));  // past the end of the file
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 2).mfn, 1);
  // A block past the end is read as zeros. A zero leader has no fields and status 0, which counts
  // as active.
  EXPECT_EQ(Read(*base, 3), (Line{0, 0, 0, RecordStatus::Active, 3, 500, 13}));
}

TEST(ReadRecordTest, EntriesThatMeetNoRuleReadTheZeroBlocks) {
  // After a deleted MFN, whose synthetic leader an inherited state would
  // repeat, each such entry reads its leader from block 0: zeros.
  BasePlan spec;
  for (int i = 0; i < 5; ++i) spec.records.push_back(MakeRecord({}, WriterStatus::Deleted));
  BaseImage image = sonda::BuildBase(spec);
  SetXrefEntry(image, 2, 100);
  SetXrefEntry(image, 3, -100);
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 1).status, RecordStatus::Deleted);
  EXPECT_EQ(Read(*base, 2), (Line{0, 0, 0, RecordStatus::Active, 2, 0, 101}));
  // Brings back the deleted state and its made-up leader, so the next entry is tried from the same
  // start as the one before.
  EXPECT_EQ(Read(*base, 5).status, RecordStatus::Deleted);
  // The negative entry first gives an inactive state, and then the zero leader read from block 0
  // makes it active.
  EXPECT_EQ(Read(*base, 3), (Line{0, 0, 0, RecordStatus::Active, 3, 0, 101}));
}

TEST(ReadRecordTest, FieldCountsAndTheDataOffset) {
  struct Case {
    int16_t field_count;
    int16_t data_offset;
  };
  // The data offset is 18 + 6 * field_count. The last two counts are the outermost ones that pass
  // in 16 bits: 5458 gives 32748 + 18 = 32766, and -5461 gives -32766 + 18 = -32748.
  const Case cases[] = {{0, 18}, {-3, 0}, {5458, 32766}, {-5461, -32748}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field_count);
    BasePlan spec;
    spec.records.push_back(MakeRecord({}));
    spec.records.push_back(MakeRecord({{3, "ok"}}));
    BaseImage image = sonda::BuildBase(spec);
    ChangeLeader(image, 1, {.field_count = c.field_count});
    auto base = OpenImage(image);
    // A marker: with a count of zero or below no directory entry is decoded, so it must still be
    // there after the read.
    base->directory[1].tag = 99;
    EXPECT_EQ(Read(*base, 1).fields, c.field_count);
    EXPECT_EQ(base->data_offset, c.data_offset);
    if (c.field_count <= 0) {
      EXPECT_EQ(base->directory[1].tag, 99);
    }
    // Places are kept as offsets from 0, while mst_offset counts from 1.
    const int16_t second_offset = int16_t(image.places[1].offset + 1);
    // A data start far outside the window must leave nothing behind that disturbs the next record.
    // Its length is 18 + 6 + 2 = 26.
    EXPECT_EQ(Read(*base, 2), (Line{2, 1, 26, RecordStatus::Active, 2, 1, second_offset}));
    EXPECT_EQ(Gathered(*base), "ok");
  }
}

TEST(ReadRecordTest, FieldCountsThatOverflowAreError215) {
  // The first values outside the range and the ends of int16_t. 5459 fails at the sum, 32754 + 18
  // = 32772, while -5462 fails at the product, -32772. The read asks for the leader only, since
  // the check is part of decoding it.
  for (int16_t field_count : {5459, -5462, 32767, -32768}) {
    SCOPED_TRACE(field_count);
    BasePlan spec;
    spec.records.push_back(MakeRecord({}));
    BaseImage image = sonda::BuildBase(spec);
    ChangeLeader(image, 1, {.field_count = field_count});
    std::string dir = SaveImage(image);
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
  BasePlan spec;
  spec.records.push_back(OneByteFields(250));
  spec.records.push_back(MakeRecord({{1, "a"}}));
  spec.records.push_back(MakeRecord({{4, "four"}}));
  BaseImage image = sonda::BuildBase(spec);
  // The directory now runs on into bytes that are not entries, so the tags and lengths found there
  // are arbitrary. The checks below rest on the limits alone.
  ChangeLeader(image, 2, {.field_count = 5000});  // claims far more than it has
  auto base = OpenImage(image);
  EXPECT_EQ(Read(*base, 1).fields, 250);
  EXPECT_EQ(base->directory[200].tag, 200);
  EXPECT_EQ(base->field_table[100].tag, 100);
  EXPECT_EQ(base->data_next, 101);
  // The data start is worked out from the full count, 18 + 6 * 250 = 1518, and not from where the
  // reading of the directory stopped. The first byte copied is therefore the first field's.
  EXPECT_EQ(Gathered(*base), AllData(spec.records[0]).substr(0, 100));
  EXPECT_EQ(Read(*base, 2).fields, 5000);
  EXPECT_LE(base->data_next, sonda::kFieldDataBytes + 1);
  EXPECT_EQ(Read(*base, 3).mfn, 3);
  EXPECT_EQ(Gathered(*base), "four");
}

TEST(ReadRecordTest, PartialLastBlockReachedByTheRecordIsError100) {
  BaseImage image = sonda::BuildBase(PlainRecords(1, 1500));  // runs into block 4
  // Leaves three whole blocks and 40 bytes of the fourth. The record's data run past the first
  // window, which moves to blocks 3 and 4, and a block that is there in part is an error, unlike
  // one wholly past the end, which reads as zeros.
  ResizeFile(image.mst, 3 * 512 + 40);
  std::string dir = SaveImage(image);
  EXPECT_RUNTIME_ERROR(
      {
        auto base = NewHandle();
        sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
        sonda::ReadRecord(1, false, *base);
      },
      100, "Runtime error 100 at 0005:0004\\.");
}

// Position 1025 is the first past the window, so the cursor must move it on by two blocks, and
// INT_MAX - 1 + 2 does not fit in 32 bits. The block number is worked out before the read, so this
// ends in error 215.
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


// Field data ------------------------------------------------------------------

void ExpectEntry(const FieldEntry& e, int16_t tag, uint16_t start, int32_t length) {
  EXPECT_EQ(e.tag, tag);
  EXPECT_EQ(e.start, start);
  EXPECT_EQ(e.length, length);
}

TEST(GatherFieldsTest, ThreeFields) {
  BasePlan spec;
  spec.records.push_back(MakeRecord({{10, "abc"}, {20, ""}, {30, "de"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  EXPECT_EQ(Gathered(*base), "abcde");
  ExpectEntry(base->field_table[1], 10, 1, 3);
  // An empty field keeps its table entry. It starts at the next free cell and does not move it, so
  // field 3 starts at 4 as well.
  ExpectEntry(base->field_table[2], 20, 4, 0);
  ExpectEntry(base->field_table[3], 30, 4, 2);
  ExpectEntry(base->field_table[4], 0, 0, 0);
  EXPECT_EQ(base->data_next, 6);
  EXPECT_EQ(base->field_data[0], 3);
  EXPECT_EQ(base->data_length, base->leader.record_length);
}

TEST(GatherFieldsTest, LeaderOnlyLeavesTheCopyAlone) {
  BasePlan spec;
  spec.records.push_back(MakeRecord({{10, "abc"}}));
  spec.records.push_back(MakeRecord({{11, "wxyz"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  sonda::ReadRecord(2, true, *base);
  EXPECT_EQ(base->leader.mfn, 2);
  // After a leader-only read the leader and the copy belong to different records, and callers must
  // not combine them.
  EXPECT_EQ(Gathered(*base), "abc");
}

TEST(GatherFieldsTest, DataStartingPastTheWindow) {
  // mst_offset 1000 (offset part 1536 + 487) and 10 fields: the data begin
  // at 1000 + 78 = 1078, position 54 of the window moved to block 1 + 2.
  BasePlan spec;
  sonda::WriterRecord r;
  // Field j is j bytes of one digit, 55 bytes in all, so a wrong start or length would change the
  // gathered string.
  for (int j = 1; j <= 10; ++j) r.fields.push_back({int16_t(j), std::string(size_t(j), char('0' + j % 10))});
  spec.records.push_back(r);
  sonda::BaseImage image = BuildBaseAt(spec, {{1, MasterPlace{2, 487}}});
  SetXrefEntry(image, 1, sonda::XrefEntryAt({1, 487}, false, 1536));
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
  BasePlan spec;
  std::string big;
  // Stepping by 7 goes through all 26 letters before repeating. As 1024 is not a multiple of 26, a
  // run taken from the wrong window would not match.
  for (int i = 0; i < 3000; ++i) big.push_back(char('a' + (i * 7) % 26));
  spec.records.push_back(MakeRecord({{1, "head"}, {2, big}, {3, "tail"}}));
  spec.records.push_back(MakeRecord({{9, "after"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  EXPECT_EQ(Gathered(*base), "head" + big + "tail");
  // 4 bytes of "head" and 3000 of the second field come before it, so it starts at 3005.
  ExpectEntry(base->field_table[3], 3, 3005, 4);
  // The window moves two blocks at a time, 1, 3, 5, 7, as the 3008 data bytes are copied.
  EXPECT_EQ(base->window_block, 7);
  sonda::ReadRecord(2, false, *base);
  EXPECT_EQ(Gathered(*base), "after");
}

TEST(GatherFieldsTest, NegativeFieldCountAndRecordsNotRead) {
  BasePlan spec;
  spec.records.push_back(MakeRecord({{5, "xy"}}));
  spec.records.push_back(MakeRecord({}));
  spec.records.push_back(MakeRecord({}, WriterStatus::Deleted));
  BaseImage image = sonda::BuildBase(spec);
  ChangeLeader(image, 2, {.field_count = -3});
  auto base = OpenImage(image);
  sonda::ReadRecord(1, false, *base);
  sonda::ReadRecord(2, false, *base);
  // The count cell keeps the low byte of the count: -3 & 0xFF is 253.
  EXPECT_EQ(base->field_data[0], 253);
  EXPECT_EQ(base->data_next, 1);
  ExpectEntry(base->field_table[1], 0, 0, 0);
  // Fills the group again, so that the deleted record has something to clear.
  sonda::ReadRecord(1, false, *base);
  sonda::ReadRecord(3, false, *base);
  EXPECT_EQ(base->field_data[0], 0);
  EXPECT_EQ(base->data_length, 0);
  EXPECT_EQ(base->data_next, 1);
  ExpectEntry(base->field_table[1], 0, 0, 0);
}

TEST(GatherFieldsTest, ClearFieldDataEmptiesTheGroup) {
  BasePlan spec;
  spec.records.push_back(MakeRecord({{5, "xy"}, {6, "zz"}, {7, "w"}}));
  auto base = OpenImage(sonda::BuildBase(spec));
  sonda::ReadRecord(1, false, *base);
  sonda::ClearFieldData(*base);
  for (int j = 1; j <= 100; ++j) ExpectEntry(base->field_table[j], 0, 0, 0);
  EXPECT_EQ(base->field_data[0], 0);
  EXPECT_EQ(base->data_next, 1);
  EXPECT_EQ(base->data_length, 0);
  // The cells after the first keep what they held.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(base->field_data + 1), 5), "xyzzw");
}

TEST(GatherFieldsTest, MoreThanTheTablesHold) {
  BasePlan spec;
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
  // 100 of the 150 fields are kept, 200 bytes, and the last of them starts at 2 * 99 + 1 = 199.
  ExpectEntry(base->field_table[100], 100, 199, 2);

  sonda::ReadRecord(2, false, *base);
  EXPECT_EQ(base->data_next, 8001);
  ExpectEntry(base->field_table[1], 1, 1, 5000);
  // The room left is 8001 - 5001 = 3000 bytes. This field reaches the limit, so it is the last one
  // in the table and field 3 is not entered.
  ExpectEntry(base->field_table[2], 2, 5001, 3000);  // what was kept of it
  ExpectEntry(base->field_table[3], 0, 0, 0);
  ExpectEntry(base->field_table[100], 0, 0, 0);  // cleared after the record before
  EXPECT_EQ(base->field_data[8000], 'y');

  sonda::ReadRecord(3, false, *base);
  EXPECT_EQ(base->data_next, 8001);
  // The first field fills the 8000 bytes exactly. The second finds no room but is still entered,
  // with length 0 and a start one past the last data cell.
  ExpectEntry(base->field_table[2], 2, 8001, 0);

  sonda::ReadRecord(4, false, *base);
  EXPECT_EQ(Gathered(*base), "four");
}

// The large-record layouts' 32-bit lengths: fields that claim 2^31 - 1
// bytes each add up past 32 bits, and still keep 8000 bytes at most.
TEST(GatherFieldsTest, LengthsOf32Bits) {
  for (sonda::ByteOrder order : {sonda::ByteOrder::Little, sonda::ByteOrder::Big}) {
    SCOPED_TRACE(order == sonda::ByteOrder::Big ? "big-endian" : "little-endian");
    BasePlan spec;
    spec.layout = sonda::WriterLayout{sonda::LeaderKind::F22, order, 0};
    spec.records.push_back(MakeRecord({{1, "abc"}, {2, "de"}, {3, "f"}}));
    spec.records.push_back(MakeRecord({{7, std::string(9000, 'n')}}));  // 9000 bytes: 32 bits
    sonda::BaseImage image = sonda::BuildBase(spec);
    for (size_t j = 0; j < 3; ++j) {
      // Changes the length in each directory entry and leaves the data alone: 64 is where the
      // record starts, 22 its leader, 10 the size of an entry and 6 the place of the length within
      // it.
      PatchInt32(image.mst, 64 + 22 + 10 * j + 6, 2147483647, order);
    }
    auto base = OpenImage(image);
    sonda::ReadRecord(1, false, *base);
    EXPECT_EQ(base->directory[3].length, 2147483647);
    ExpectEntry(base->field_table[1], 1, 1, 8000);
    ExpectEntry(base->field_table[2], 0, 0, 0);
    EXPECT_EQ(base->data_next, 8001);
    // The stored bytes come first. The rest of the 8000 are whatever follows them in the file.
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
  // The order matters, as each record is cleared against the one before. 100 to 92 drops 8 and 92
  // + 8 = 100, so one fixed run clears entries 93 to 100. 100 to 95 drops 5, but a run of 8 would
  // pass entry 100, so they are cleared one by one, as they are from 12 to 2, a drop of 10.
  const int counts[] = {3, 12, 2, 100, 95, 120, 1, 0, 9, 100, 92, 93, 17, 4};
  BasePlan spec;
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
      // The expected starts are added up here from the lengths alone. Every fifth field is empty
      // and leaves the start where it was.
      start = uint16_t(start + j % 5);
    }
    expect_only(want);
    EXPECT_EQ(base->data_next, start);
  }
  sonda::ReadRecord(++mfn, false, *base);
  // The third field gets the 2000 bytes left after 6000, and the fourth is not entered.
  expect_only({{1, 1, 3000}, {2, 3001, 3000}, {3, 6001, 2000}});
  sonda::ReadRecord(++mfn, false, *base);
  expect_only({{7, 1, 5}});
}

// The runs of CursorCopy against the byte-by-byte rule, from every kind of
// start and length, over a file whose bytes name their place.
TEST(RecordCursorTest, CopyMatchesByteByByte) {
  sonda::BaseImage image = sonda::BuildBase(sonda::BasePlan{});
  ResizeFile(image.mst, 40 * 512);
  // The block number is added because 31 * 512 is a multiple of 256: without it each block would
  // repeat the same bytes and a wrong block would go unseen. The first 64 bytes are kept, as
  // OpenBase still has to open this file.
  for (size_t i = 64; i < image.mst.size(); ++i) image.mst[i] = char((i * 31 + i / 512) & 0xFF);
  std::string dir = SaveImage(image);
  auto by_run = NewHandle();
  auto by_byte = NewHandle();
  sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *by_run);
  sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *by_byte);
  // 1024 is the last position in the window and 1025 the first that moves it. 2049 and 3000 need
  // two moves before the first byte.
  const int32_t starts[] = {1, 500, 512, 513, 1000, 1024, 1025, 2049, 3000};
  // A count of 0 must move neither the cursor nor the window, even from a start past the end.
  const int32_t counts[] = {0, 1, 11, 512, 1024, 1025, 4000};
  for (int32_t start : starts) {
    for (int32_t count : counts) {
      SCOPED_TRACE(testing::Message() << start << " + " << count);
      // Both handles go back to block 3 for each pair, since the copies before have moved their
      // windows.
      for (auto* base : {by_run.get(), by_byte.get()}) sonda::ReadMasterBlock(3, *base);
      std::string run(size_t(count), '\0'), bytes(size_t(count), '\0');
      sonda::RecordCursor a{start}, b{start};
      sonda::CursorCopy(*by_run, a, reinterpret_cast<uint8_t*>(run.data()), count);
      for (auto& c : bytes) c = char(sonda::CursorByte(*by_byte, b));
      EXPECT_EQ(run, bytes);
      EXPECT_EQ(a.position, b.position);
      // Compares when the window moves as well as what is copied: 1024 bytes from position 1 end
      // at position 1025 with the window still on block 3, because it moves just before the next
      // byte is taken.
      EXPECT_EQ(by_run->window_block, by_byte->window_block);
      EXPECT_EQ(std::memcmp(by_run->window, by_byte->window, sonda::kWindowBytes), 0);
    }
  }
}

}  // namespace
}  // namespace sonda_test
