// The control record: values read from block 1, the defaults of an empty
// master file, and integers taken from the window.
#include <cstring>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::BaseImage;

bool WindowIsZeroFrom(const sonda::BaseHandle& base, int first_position) {
  for (int p = first_position; p <= sonda::kWindowBytes; ++p) {
    if (base.window[p - 1] != 0) return false;
  }
  return true;
}

TEST(ControlRecordTest, EmptyMasterFileGetsTheDefaults) {
  BaseImage image = sonda::BuildBase(sonda::BasePlan{});
  image.mst.clear();
  std::string dir = SaveImage(image);
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
  EXPECT_EQ(base->control_number, 0);
  EXPECT_EQ(base->next_mfn, 1);
  EXPECT_EQ(base->next_block, 1);
  EXPECT_EQ(base->next_offset, 65);
  EXPECT_EQ(base->control_word, 0);
  EXPECT_EQ(base->current_block, 1);
  const uint8_t expected[16] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 65, 0, 0, 0};
  EXPECT_EQ(std::memcmp(base->window, expected, 16), 0);
  EXPECT_TRUE(WindowIsZeroFrom(*base, 17));

  // Only the first opening of a handle gives the defaults.
  sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
  EXPECT_EQ(base->next_mfn, 0);
  EXPECT_EQ(base->next_block, 0);
  EXPECT_EQ(base->next_offset, 0);
  EXPECT_TRUE(WindowIsZeroFrom(*base, 1));
  sonda::CloseBase(*base);
}

TEST(ControlRecordTest, FieldsAreTakenAsStored) {
  struct Case {
    sonda::ControlRecord control;
  };
  const Case cases[] = {
      {{0, 10, 1, 65, 0}},
      {{-1, -1, -1, -1, -1}},
      {{7, 0, 123, 169, 3}},
      {{0, 0, 0, 0, 0}},
      {{2147483647, 2147483647, -2147483647 - 1, -32768, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control.next_mfn);
    BaseImage image = sonda::BuildBase(PlainRecords(3, 10));
    SetControl(image, c.control);
    auto base = OpenImage(image);
    EXPECT_EQ(base->control_number, c.control.control_number);
    EXPECT_EQ(base->next_mfn, c.control.next_mfn);
    EXPECT_EQ(sonda::NextMfn(*base), c.control.next_mfn);
    EXPECT_EQ(base->next_block, c.control.next_block);
    EXPECT_EQ(base->next_offset, c.control.next_offset);
    EXPECT_EQ(base->control_word, c.control.control_word);
    EXPECT_EQ(base->current_block, 1);
    sonda::CloseBase(*base);
  }
}

TEST(ControlRecordTest, KnownBytes) {
  BaseImage image = sonda::BuildBase(sonda::BasePlan{});
  PatchBytes(image.mst, 4, std::string("\x0A\x00\x00\x00", 4));
  PatchBytes(image.mst, 12, std::string("\x41\x00", 2));
  auto base = OpenImage(image);
  EXPECT_EQ(base->next_mfn, 10);
  EXPECT_EQ(base->next_offset, 65);
  PatchBytes(image.mst, 4, "\xFF\xFF\xFF\xFF");
  PatchBytes(image.mst, 12, "\xFF\xFF");
  base = OpenImage(image);
  EXPECT_EQ(base->next_mfn, -1);
  EXPECT_EQ(base->next_offset, -1);
}

TEST(ControlRecordTest, SingleBlockMasterFile) {
  BaseImage image = sonda::BuildBase(PlainRecords(2, 10));
  ASSERT_EQ(image.mst.size(), 512u);
  auto base = OpenImage(image);
  EXPECT_EQ(base->next_mfn, 3);
  EXPECT_EQ(sonda::RecordFileStats(base->master_file).blocks_read, 1);
}

TEST(WindowIntegerTest, ValuesAcrossTheMiddleOfTheWindow) {
  auto base = NewHandle();
  sonda::PutWindowLong(*base, 510, 0x12345678);
  EXPECT_EQ(base->window[509], 0x78);
  EXPECT_EQ(base->window[512], 0x12);
  EXPECT_EQ(sonda::WindowLong(*base, 510), 0x12345678);
  sonda::PutWindowInteger(*base, 512, -2);
  EXPECT_EQ(sonda::WindowInteger(*base, 512), -2);
  EXPECT_EQ(base->window[511], 0xFE);
  EXPECT_EQ(base->window[512], 0xFF);
  // Bytes outside the window read as zeros and are never written.
  sonda::PutWindowLong(*base, 1023, -1);
  EXPECT_EQ(sonda::WindowLong(*base, 1023), 0xFFFF);
  sonda::PutWindowInteger(*base, 1, 0x34);
  EXPECT_EQ(sonda::WindowInteger(*base, 0), 0x3400);
}

}  // namespace
}  // namespace sonda_test
