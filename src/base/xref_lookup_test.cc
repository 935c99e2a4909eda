// From MFN to cross-reference block and slot, and from entry to place and
// state.
#include <cstring>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::RecordStatus;

TEST(LocateXrefTest, BlockAndSlot) {
  struct Case {
    int32_t mfn, block, slot;
  };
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

void PutEntry(sonda::BaseHandle& base, int slot, int32_t entry) {
  uint32_t bits = uint32_t(entry);
  for (int i = 0; i < 4; ++i) base.xref_buffer[4 * slot + i] = uint8_t(bits >> (8 * i));
}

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
  std::memset(base->xref_buffer, 0xFF, sizeof base->xref_buffer);
  PutEntry(*base, 1, 6244);
  sonda::DecodeXref(1, *base);
  EXPECT_EQ(base->mst_block, 3);
  EXPECT_EQ(base->mst_offset, 101);
  PutEntry(*base, 127, -6244);
  sonda::DecodeXref(127, *base);
  EXPECT_EQ(base->record_status, RecordStatus::Inactive);
}

TEST(XrefLookupTest, NextMfnInABlockTheFileLacks) {
  sonda::BaseImage image = sonda::BuildBase(PlainRecords(127, 4));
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

}  // namespace
}  // namespace sonda_test
