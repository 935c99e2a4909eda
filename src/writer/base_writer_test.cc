// The writer's bases read back by the layout module: the control record,
// every cross-reference entry, leader, directory entry and field byte, in
// every leader layout, byte order and a spread of shifts; where records may
// start by each crossing rule; and what the writer refuses, with why.
#include "writer/base_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sonda {
namespace {

// The pointer borrows the string's own storage, so it holds only while that string is neither
// changed nor destroyed; the offset is not checked here.
const uint8_t* At(const std::string& file, size_t offset) {
  return reinterpret_cast<const uint8_t*>(file.data()) + offset;
}

// Tells the layouts that store record_length in 4 bytes from the 16-bit ones, which decides how
// long the longest test record can be.
bool Wide(LeaderKind leader) { return ShapeOf(leader).length_width == 4; }

// 300 MFNs (three cross-reference blocks) of every status and flag, records
// without fields, longer than a block, and one as long as the layout takes
// (past the writer's buffer in the large-record layouts).
BasePlan EveryKindOfRecord(const WriterLayout& layout) {
  BasePlan plan;
  plan.layout = layout;
  plan.crossing = LeaderCrossing::LastFourBytes;
  // Indexed by mfn % 6, so MFN 6 is active, 7 inactive, 9 deleted and 11 unused. One MFN in six is
  // deleted and one in six has never been used.
  const WriterStatus statuses[] = {WriterStatus::Active, WriterStatus::Inactive,
                                   WriterStatus::Active, WriterStatus::Deleted,
                                   WriterStatus::Active, WriterStatus::Unused};
  for (int mfn = 1; mfn <= 300; ++mfn) {
    std::vector<WriterField> fields;
    // Between 0 and 3 fields; MFNs divisible by 4 have none, which makes records that are only a
    // leader and padding.
    for (int f = 0; f < mfn % 4; ++f) {
      // Lengths stay below 90 except in every tenth MFN, where they can pass a block: MFN 30 gets
      // fields of 870 and 883 bytes. MFN 7 gets 23, 36 and 49, and those unequal lengths are what
      // the swapped-directory test below relies on.
      const size_t bytes = size_t((mfn * 29 + f * 13) % (mfn % 10 == 0 ? 1400 : 90));
      fields.push_back({int16_t(mfn + f), std::string(bytes, char('a' + (mfn + f) % 26))});
    }
    WriterRecord r = MakeRecord(fields, statuses[mfn % 6]);
    // At most one flag is set per record, which is why ExpectEntryReadsBack can compare xref_flags
    // with == instead of masking bits.
    r.xref_flags = mfn % 5 == 0 ? kXrefNewFlag : mfn % 5 == 1 ? kXrefChangedFlag : 0;
    // These MFNs (3, 15, 27 and so on) also have mfn % 6 == 3, so the flag falls only on deleted
    // ones. The other deleted MFNs (9, 21 and so on) leave no record behind.
    r.keep_deleted_record = mfn % 12 == 3;
    plan.records.push_back(r);
  }
  // 300,000 bytes exceed the 262,144 of kMasterBufferBytes, so the record cannot pass through one
  // buffer. 32,000 leaves room for leader, directory and padding under the 32,767 limit of the
  // 16-bit layouts.
  const size_t longest = Wide(layout.leader) ? 300000 : 32000;
  // Index 149 is MFN 150, which is active, so its data are really written. The empty third field
  // checks that a directory entry of length 0 still gets the position after the data before it.
  plan.records[149].fields = {{1, std::string(longest, 'L')}, {2, "x"}, {3, ""}};
  return plan;
}

// Checks one record's leader, directory, data and padding at the place the builder reported. The
// caller must skip MFNs without a record, since their place is block 0.
void ExpectRecordReadsBack(const BaseImage& image, const WriterRecord& r, int32_t mfn) {
  const WriterLayout& layout = image.layout;
  const LeaderShape& shape = ShapeOf(layout.leader);
  const size_t start = MasterOffset(image.places[size_t(mfn - 1)]);
  const int64_t length = WrittenRecordLength(layout, r);
  // Stops this helper before it decodes bytes past the end of the file. A failed ASSERT returns
  // from the helper only, so the caller's loop goes on to the next MFN.
  ASSERT_LE(start + size_t(length), image.mst.size());
  RecordLeader leader;
  DecodeLeader(BaseLayoutOf(layout), At(image.mst, start), leader);
  EXPECT_EQ(leader.mfn, mfn);
  EXPECT_EQ(leader.record_length, length);
  EXPECT_EQ(leader.leader_number, 0);
  EXPECT_EQ(leader.leader_word, 0);
  EXPECT_EQ(leader.field_count, int16_t(r.fields.size()));
  EXPECT_TRUE(BaseFitsFieldCount(layout.leader, leader));
  // A deleted MFN whose record was kept also comes through here, and its leader must say 1 like an
  // inactive one; only its cross-reference entry tells the two apart.
  EXPECT_EQ(leader.status, r.status == WriterStatus::Active ? 0 : 1);
  // Running sum of the lengths read so far. Comparing it with each entry's position proves that
  // the data lie in directory order with no gaps.
  int32_t position = 0;
  for (size_t j = 0; j < r.fields.size(); ++j) {
    DirectoryEntry entry;
    DecodeDirectoryEntry(BaseLayoutOf(layout),
                         At(image.mst, start + shape.leader_bytes + j * shape.entry_bytes), entry);
    EXPECT_EQ(entry.tag, r.fields[j].tag);
    EXPECT_EQ(entry.position, position);
    EXPECT_EQ(entry.length, int32_t(r.fields[j].data.size()));
    // Comparing inside EXPECT_TRUE keeps a failure from printing a field of up to 300,000 bytes.
    EXPECT_TRUE(image.mst.compare(start + leader.stored_base + size_t(position),
                                  r.fields[j].data.size(), r.fields[j].data) == 0);
    position += entry.length;
  }
  // Whatever record_length counts beyond the last field must be the layout's padding character. In
  // P18 a single 1-byte field takes 18 + 6 + 1 = 25 bytes, so shift 0 adds 1 byte and shift 6 adds
  // 39 to reach 64.
  const size_t padding_at = start + leader.stored_base + size_t(position);
  EXPECT_EQ(image.mst.substr(padding_at, start + size_t(length) - padding_at),
            std::string(start + size_t(length) - padding_at, layout.padding));
}

void ExpectEntryReadsBack(const BaseImage& image, const WriterRecord& r, int32_t mfn) {
  const int shift = image.layout.shift;
  // The + 1 skips the block number in the first 4 bytes of each block. MFN 127 is at 4 x 127 =
  // 508, the last slot of the first block, and MFN 128 at 512 + 4 = 516.
  const size_t slot = size_t(mfn - 1) / kXrefEntriesPerBlock * kBlockBytes +
                      4 * (size_t(mfn - 1) % kXrefEntriesPerBlock + 1);
  const int32_t entry = int32_t(Load32(image.layout.order, At(image.xrf, slot)));
  const XrefPlace place = DecodeXrefEntry(entry, uint8_t(shift));
  const XrefParts parts = SplitXrefEntry(entry, uint8_t(shift));
  switch (r.status) {
    case WriterStatus::Active:
    case WriterStatus::Inactive:
      EXPECT_EQ(place.status,
                r.status == WriterStatus::Active ? RecordStatus::Active : RecordStatus::Inactive);
      EXPECT_EQ(place.block, image.places[size_t(mfn - 1)].block);
      EXPECT_EQ(parts.byte_offset, image.places[size_t(mfn - 1)].offset);
      EXPECT_EQ(parts.new_flag, r.xref_flags == kXrefNewFlag);
      EXPECT_EQ(parts.changed_flag, r.xref_flags == kXrefChangedFlag);
      break;
    // Only the status is compared: a deleted entry holds a fixed value, so it gives no place even
    // when the old record was kept in the master file.
    case WriterStatus::Deleted:
      EXPECT_EQ(place.status, RecordStatus::Deleted);
      break;
    case WriterStatus::Unused:
      EXPECT_EQ(place.status, RecordStatus::NotInBase);
      break;
  }
}

// Eight layouts for each leader kind: both byte orders with four shifts, from none to the largest
// allowed. Shift 3 pads with blanks, so both padding characters are covered.
std::vector<WriterLayout> RoundTripLayouts() {
  std::vector<WriterLayout> layouts;
  for (int k = 0; k < kLeaderKinds; ++k) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      for (int shift : {0, 1, 3, 6}) {
        layouts.push_back({LeaderKind(k), order, shift, shift == 3 ? ' ' : '\0'});
      }
    }
  }
  return layouts;
}

// The parameter is the layout, so each TEST_P body below runs once for every layout from
// RoundTripLayouts.
class RoundTripTest : public testing::TestWithParam<WriterLayout> {};

TEST_P(RoundTripTest, LayoutModuleReadsBackWhatWasWritten) {
  const WriterLayout& layout = GetParam();
  const BasePlan plan = EveryKindOfRecord(layout);
  const BaseImage image = BuildBase(plan);
  // Everything after this indexes into the files, which are incomplete when the plan was refused,
  // so the test must stop here.
  ASSERT_EQ(image.error, "");
  EXPECT_EQ(image.mst.size() % kBlockBytes, 0u);

  const ControlRecord control = DecodeControl(layout.order, At(image.mst, 0));
  EXPECT_EQ(control.control_number, 0);
  EXPECT_EQ(control.next_mfn, 301);
  EXPECT_EQ(control.next_block, image.control.next_block);
  EXPECT_EQ(control.next_offset, image.control.next_offset);
  EXPECT_EQ(StoredShift(layout.order, At(image.mst, 0)), layout.shift);
  // The control area after the 16-byte control record must be zeros, whatever padding character
  // the records use.
  EXPECT_EQ(image.mst.substr(kControlBytes, kControlAreaBytes - kControlBytes),
            std::string(kControlAreaBytes - kControlBytes, '\0'));

  // 300 entries at 127 to a block need three blocks, the last holding 46. Their numbers must read
  // 1, 2 and -3.
  ASSERT_EQ(image.xrf.size(), 3u * kBlockBytes);
  for (int32_t block = 1; block <= 3; ++block) {
    EXPECT_EQ(int32_t(Load32(layout.order, At(image.xrf, size_t(block - 1) * kBlockBytes))),
              block == 3 ? -3 : block);
  }
  // The end of the previous record, starting at the control area's end, where the first record may
  // begin.
  int64_t end = kControlAreaBytes;
  for (int32_t mfn = 1; mfn <= 300; ++mfn) {
    SCOPED_TRACE(mfn);
    const WriterRecord& r = plan.records[size_t(mfn - 1)];
    // Runs before the skip below because deleted and unused MFNs have a cross-reference entry even
    // though they have no record.
    ExpectEntryReadsBack(image, r, mfn);
    if (!HasMasterRecord(r)) {
      EXPECT_EQ(image.places[size_t(mfn - 1)].block, 0);
      continue;
    }
    ExpectRecordReadsBack(image, r, mfn);
    // In MFN order, each after the one before, on its 2^s boundary.
    const int64_t start = int64_t(MasterOffset(image.places[size_t(mfn - 1)]));
    // At least, not equal: when a leader may not start at the previous end, the crossing rule
    // moves the record to the next block.
    EXPECT_GE(start, end);
    EXPECT_EQ(start % (int64_t(1) << layout.shift), 0);
    end = start + WrittenRecordLength(layout, r);
  }
  const int64_t next = MasterByteOffset(control.next_block, control.next_offset);
  // The control record must point either at the end of the last record or at the first block
  // boundary after it, skipping less than one block.
  EXPECT_TRUE(next == end || (next > end && next % kBlockBytes == 0 && next - end < kBlockBytes));
}

// A record's data from its WriterRecord, failing at one MFN when asked.
class RecordBytes final : public FieldBytes {
 public:
  // Borrowed, and to be set before each AddSpanRecord call: field numbers passed to Copy refer to
  // this record.
  const WriterRecord* record = nullptr;
  // A piece may begin anywhere inside a field. MFN 150's 300,000-byte field is larger than the
  // writer's buffer, so its data are asked for with more than one value of `from`.
  bool Copy(size_t field, int64_t from, uint8_t* out, size_t count) override {
    if (fail) return false;
    const std::string& data = record->fields[field].data;
    EXPECT_LE(size_t(from) + count, data.size());
    std::memcpy(out, data.data() + from, count);
    return true;
  }
  bool fail = false;
};

// The plan through AddSpanRecord, the data of `failing` (if any) not to be
// had.
BaseImage BuildFromSpans(const BasePlan& plan, int32_t failing = 0) {
  BaseImage image;
  image.layout = plan.layout;
  // Declared before the writer so that they are destroyed after it, as StartBase requires of its
  // sinks.
  MemorySink mst, xrf;
  BaseWriter w;
  bool ok = StartBase(w, plan.layout, plan.crossing, mst, xrf);
  RecordBytes bytes;
  for (size_t i = 0; ok && i < plan.records.size(); ++i) {
    const WriterRecord& r = plan.records[i];
    std::vector<FieldSpan> spans;
    for (const WriterField& f : r.fields) spans.push_back({f.tag, int64_t(f.data.size())});
    bytes.record = &r;
    // MFNs count from 1, so the default `failing` of 0 matches no record.
    bytes.fail = int32_t(i + 1) == failing;
    MasterPlace place;
    ok = AddSpanRecord(w, SpanRecord{r.status, r.xref_flags, spans.data(), spans.size()}, bytes,
                       &place);
    // Runs after a failed call too, so the number of places includes the MFN that failed; the test
    // uses this to see where writing stopped.
    image.places.push_back(place);
  }
  ok = ok && FinishBase(w);
  image.error = w.error;
  image.mst = std::move(mst.bytes);
  image.xrf = std::move(xrf.bytes);
  return image;
}

TEST_P(RoundTripTest, RecordsBySpansAreWrittenAlike) {
  BasePlan plan = EveryKindOfRecord(GetParam());
  // A SpanRecord cannot ask for a deleted record to be kept, so the plan must not either, or the
  // two master files would differ.
  for (WriterRecord& r : plan.records) r.keep_deleted_record = false;
  const BaseImage whole = BuildBase(plan);
  const BaseImage spans = BuildFromSpans(plan);
  ASSERT_EQ(whole.error, "");
  ASSERT_EQ(spans.error, "");
  EXPECT_TRUE(whole.mst == spans.mst);
  EXPECT_TRUE(whole.xrf == spans.xrf);
  EXPECT_EQ(whole.places, spans.places);
  // A record without fields must have the same length by either form: the leader alone, padded.
  EXPECT_EQ(WrittenSpanLength(GetParam(), SpanRecord{}), WrittenRecordLength(GetParam(), {}));
  // MFN 150 is active and has data, so the writer must call Copy for it, and the refusal must name
  // that MFN.
  const BaseImage failed = BuildFromSpans(plan, 150);
  EXPECT_EQ(failed.error, "the data of MFN 150 could not be read");
  EXPECT_EQ(failed.places.size(), 150u);
}

// Every record of a base re-added as it lies gives the base again, byte for
// byte: records longer than the writer's buffer, and a record whose fields'
// data do not follow one another in directory order (its first two
// directory entries swapped), which comes out in directory order.
TEST_P(RoundTripTest, RecordsAsTheyLieAreWrittenAlike) {
  const WriterLayout& layout = GetParam();
  BasePlan plan = EveryKindOfRecord(layout);
  for (WriterRecord& r : plan.records) r.keep_deleted_record = false;
  BaseImage source = BuildBase(plan);
  ASSERT_EQ(source.error, "");
  const LeaderShape& shape = ShapeOf(layout.leader);
  const size_t first = MasterOffset(source.places[6]) + shape.leader_bytes;  // MFN 7: 3 fields
  ASSERT_EQ(plan.records[6].fields.size(), 3u);
  std::string entries = source.mst.substr(first, 2 * shape.entry_bytes);
  // MFN 7's entries give position 0, length 23 and position 23, length 36. Once they are swapped
  // the first field's data lie after the second's, though the data bytes have not moved.
  std::swap_ranges(entries.begin(), entries.begin() + shape.entry_bytes,
                   entries.begin() + shape.entry_bytes);
  // The tags stay where they were: only the places of the data change.
  std::memcpy(&entries[shape.tag_at], source.mst.data() + first + shape.tag_at, 2);
  // `source.mst` must still be unchanged here, because the original tags are read from it; the
  // edited entries are put back only afterwards, at equal size, so no offset shifts.
  std::memcpy(&entries[shape.entry_bytes + shape.tag_at],
              source.mst.data() + first + shape.entry_bytes + shape.tag_at, 2);
  source.mst.replace(first, entries.size(), entries);
  // The expected base has the same two strings exchanged: tag 7 now owns the 36 bytes and tag 8
  // the 23. Rewritten in directory order, their positions become 0 and 36, and the record's total
  // length is unchanged.
  std::swap(plan.records[6].fields[0].data, plan.records[6].fields[1].data);
  MemorySink mst, xrf;
  BaseWriter w;
  ASSERT_TRUE(StartBase(w, layout, plan.crossing, mst, xrf));
  for (size_t i = 0; i < plan.records.size(); ++i) {
    const WriterRecord& r = plan.records[i];
    if (HasMasterRecord(r)) {
      // The MFN comes from the writer's own count, not from the source leader, so records must be
      // added in their old order. With the kept deleted records cleared, only active and inactive
      // ones reach this call, as it requires.
      ASSERT_TRUE(AddRecordAsItLies(w, At(source.mst, MasterOffset(source.places[i])), r.status,
                                    r.xref_flags))
          << w.error;
    } else {
      // Deleted and unused MFNs still have to be added, or every later record would get too low an
      // MFN.
      ASSERT_TRUE(AddRecord(w, r));
    }
  }
  ASSERT_TRUE(FinishBase(w));
  const BaseImage expected = BuildBase(plan);
  EXPECT_TRUE(mst.bytes == expected.mst);
  EXPECT_TRUE(xrf.bytes == expected.xrf);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTripTest, testing::ValuesIn(RoundTripLayouts()),
                         [](const testing::TestParamInfo<WriterLayout>& info) {
                           std::string name = WriterLayoutLabel(info.param);
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "F24-be-s3" becomes "F24_be_s3".
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// Where a record starts when the previous one ended at byte `offset` of
// block 2: there, or at block 3.
TEST(LeaderCrossingTest, WhereTheNextRecordStarts) {
  struct Case {
    LeaderKind leader;
    int offset;
    bool never, last_four_bytes, anywhere;  // true: starts there
  };
  // The cases stand on both sides of each limit. For P18, 494 = 512 - 18 is the last start with
  // the whole leader in the block, and 498 = 512 - 14 the last with only 4 bytes beyond it. The
  // final case, offset 0, checks that an end exactly on a block boundary does not skip a block.
  const Case cases[] = {
      {LeaderKind::P18, 494, true, true, true},   {LeaderKind::P18, 496, false, true, true},
      {LeaderKind::P18, 498, false, true, true},  {LeaderKind::P18, 500, false, false, true},
      {LeaderKind::P18, 510, false, false, true}, {LeaderKind::A20, 492, true, true, true},
      {LeaderKind::A20, 496, false, true, true},  {LeaderKind::A20, 498, false, false, true},
      {LeaderKind::F22, 490, true, true, true},   {LeaderKind::F22, 494, false, true, true},
      {LeaderKind::F22, 496, false, false, true}, {LeaderKind::F24, 488, true, true, true},
      {LeaderKind::F24, 490, false, true, true},  {LeaderKind::F24, 492, false, true, true},
      {LeaderKind::F24, 494, false, false, true}, {LeaderKind::F24, 0, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ShapeOf(c.leader).code << " at " << c.offset);
    // Block 2 begins at byte 512, so offset 494 there is fill 1006, and a record that must move
    // goes to byte 1024.
    const int64_t fill = kBlockBytes + c.offset;
    const int64_t next_block = 2 * kBlockBytes;
    EXPECT_EQ(NextRecordStart(fill, LeaderCrossing::Never, c.leader), c.never ? fill : next_block);
    EXPECT_EQ(NextRecordStart(fill, LeaderCrossing::LastFourBytes, c.leader),
              c.last_four_bytes ? fill : next_block);
    EXPECT_EQ(NextRecordStart(fill, LeaderCrossing::Anywhere, c.leader),
              c.anywhere ? fill : next_block);
  }
}

// A whole base by each rule: the latest start in a block, and leaders that
// cross a block end only where the rule lets them.
TEST(LeaderCrossingTest, RecordStartsOfWholeBases) {
  for (int k = 0; k < kLeaderKinds; ++k) {
    const LeaderKind leader = LeaderKind(k);
    const int leader_bytes = ShapeOf(leader).leader_bytes;
    struct Rule {
      LeaderCrossing crossing;
      int latest_start;
    };
    // The last rule ends at 510 because records have even lengths, so no record can start at byte
    // 511.
    for (const Rule& rule : {Rule{LeaderCrossing::Never, kBlockBytes - leader_bytes},
                             Rule{LeaderCrossing::LastFourBytes, kBlockBytes - (leader_bytes - 4)},
                             Rule{LeaderCrossing::Anywhere, kBlockBytes - 2}}) {
      SCOPED_TRACE(testing::Message() << ShapeOf(leader).code << " rule " << int(rule.crossing));
      BasePlan plan;
      plan.layout.leader = leader;
      plan.crossing = rule.crossing;
      // Even lengths from 2 + L + D on: the ends fall on every even offset.
      for (int i = 0; i < 600; ++i) {
        // The data lengths are even, from 2 to 512, and change at each step (2, 36, 70 and so on)
        // before the cycle repeats after 256 records.
        plan.records.push_back(MakeRecord({{1, std::string(size_t(2 + (i * 34) % 512), 'r')}}));
      }
      const BaseImage image = BuildBase(plan);
      ASSERT_EQ(image.error, "");
      int latest = 0;
      for (const MasterPlace& place : image.places) latest = std::max(latest, place.offset);
      // Equality tests the rule from both sides: no record starts later than allowed, and the
      // latest allowed start is really used.
      EXPECT_EQ(latest, rule.latest_start);
    }
  }
}

// A sink that takes `room` bytes, then fails.
class ShortSink final : public BaseSink {
 public:
  explicit ShortSink(int64_t room) : room_(room) {}
  bool Append(const uint8_t*, size_t size) override { return Take(int64_t(size)); }
  bool AppendZeros(int64_t size) override { return Take(size); }
  // Overwriting adds no bytes and so takes no room, but it still fails once an earlier call has
  // run out.
  bool WriteAt(int64_t, const uint8_t*, size_t) override { return room_ >= 0; }

 private:
  // Room is only ever subtracted, so once it is negative each later call fails too. Using up
  // exactly the last byte still succeeds.
  bool Take(int64_t size) {
    room_ -= size;
    return room_ >= 0;
  }
  int64_t room_;
};

// What the writer refuses, with its reason; after a refusal every later
// call is refused too, and nothing more reaches the sinks.
TEST(WriterRefusalTest, WhatALayoutCannotHold) {
  struct Case {
    const char* name;
    WriterLayout layout;
    int64_t gap;  // before the record
    WriterRecord record;
    const char* refusal;  // nullptr: written
  };
  const std::vector<WriterField> too_many(32768, WriterField{1, ""});
  // With an 18-byte leader and one 6-byte entry this gives 32,766 bytes, the longest even length
  // within 32,767. Two more bytes, or a 20-byte leader, make 32,768.
  const std::string longest(32766 - 18 - 6, 'x');  // a record of 32766 bytes in P18
  // After this gap a record starts at byte 2^29, in block 1,048,577. At shift 0 an entry is block
  // x 2048 plus the offset, which passes 2^31 - 1 there. Starting 1024 bytes earlier gives block
  // 1,048,575 and entry 2,147,481,600, which still fits.
  const int64_t to_512_mib = (int64_t(1) << 29) - kControlAreaBytes;
  const Case cases[] = {
      {"32766 bytes in P18", {}, 0, MakeRecord({{1, longest}}), nullptr},
      {"32768 bytes in P18",
       {},
       0,
       MakeRecord({{1, longest + "xx"}}),
       "refused at MFN 1: a record longer than 32767 bytes in the P18 layout"},
      {"32768 bytes in A20",
       {LeaderKind::A20},
       0,
       MakeRecord({{1, longest}}),
       "refused at MFN 1: a record longer than 32767 bytes in the A20 layout"},
      {"32768 bytes in F22", {LeaderKind::F22}, 0, MakeRecord({{1, longest + "xx"}}), nullptr},
      {"32767 fields in F24",
       {LeaderKind::F24},
       0,
       MakeRecord(std::vector<WriterField>(32767, WriterField{1, ""})),
       nullptr},
      {"32768 fields in F24",
       {LeaderKind::F24},
       0,
       MakeRecord(too_many),
       "refused at MFN 1: a record of more than 32767 fields"},
      {"a start past 512 MiB in shift 0",
       {},
       to_512_mib,
       MakeRecord({{1, "a"}}),
       "refused at MFN 1: a master file past what shift 0 addresses (512 MiB * 2^shift)"},
      {"a start in the last block of shift 0",
       {},
       to_512_mib - 1024,
       MakeRecord({{1, "a"}}),
       nullptr},
      {"a start past 512 MiB in shift 1",
       {LeaderKind::P18, ByteOrder::Little, 1},
       to_512_mib,
       MakeRecord({{1, "a"}}),
       nullptr},
      {"a start off 2^2",
       {LeaderKind::P18, ByteOrder::Little, 2},
       2,
       MakeRecord({{1, "a"}}),
       "refused at MFN 1: a record place that is not a multiple of 2^2"},
      {"a shift of 7",
       {LeaderKind::P18, ByteOrder::Little, 7},
       0,
       MakeRecord({}),
       "a shift outside 0..6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The gaps reach half a gigabyte; a sink that keeps nothing lets the cases run without that
    // memory.
    DiscardSink mst, xrf;
    BaseWriter w;
    // Filled with values no case expects, so the check for block 0 shows that a refused AddRecord
    // sets the place itself.
    MasterPlace place{9, 9};
    bool ok = StartBase(w, c.layout, LeaderCrossing::Never, mst, xrf);
    // The call stands before `&& ok` so that it runs even after a failure: a refused start must
    // make the later calls fail without replacing its reason.
    ok = AddGap(w, c.gap) && ok;
    ok = AddRecord(w, c.record, &place) && ok;
    ok = FinishBase(w) && ok;
    if (c.refusal == nullptr) {
      EXPECT_TRUE(ok) << w.error;
      EXPECT_EQ(place, PlaceOfByte(kControlAreaBytes + c.gap));
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(w.error, c.refusal);
    EXPECT_EQ(place.block, 0);
    // This record would fit any of the layouts, so its refusal can only come from the earlier
    // error, whose text must remain as it was.
    EXPECT_FALSE(AddRecord(w, MakeRecord({{1, "a"}})));
    EXPECT_FALSE(FinishBase(w));
    EXPECT_EQ(w.error, c.refusal);
  }
  BasePlan plan;
  plan.records.push_back(MakeRecord({{1, longest + "xx"}}));
  EXPECT_EQ(BuildBase(plan).error,
            "refused at MFN 1: a record longer than 32767 bytes in the P18 layout");
}

TEST(WriterSinkTest, SinkThatFailsStopsTheWriter) {
  struct Case {
    int64_t mst_room, xrf_room;
    const char* error;
  };
  // The 2000 records take 524 bytes each, over a million in all, against 100,000 bytes of room.
  // Their entries fill 16 cross-reference blocks, 8192 bytes, against 1000. The first case has
  // ample room for both files.
  const Case cases[] = {
      {1 << 30, 1 << 30, ""},
      {100000, 1 << 30, "cannot write the master file"},
      {1 << 30, 1000, "cannot write the cross-reference file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ShortSink mst(c.mst_room), xrf(c.xrf_room);
    BaseWriter w;
    bool ok = StartBase(w, {}, LeaderCrossing::Never, mst, xrf);
    for (int32_t mfn = 1; ok && mfn <= 2000; ++mfn) {
      ok = AddRecord(w, MakeRecord({{1, std::string(500, 'a')}}));
    }
    // FinishBase is part of the check because bytes still held in the writer's buffers reach a
    // sink only then, so a failure may first show at this call.
    ok = ok && FinishBase(w);
    EXPECT_EQ(ok, *c.error == '\0');
    EXPECT_EQ(w.error, c.error);
  }
}

}  // namespace
}  // namespace sonda
