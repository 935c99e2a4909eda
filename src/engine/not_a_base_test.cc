// Files that are no base at all against bases, however damaged: random
// bytes named .mst and .xrf are refused as no CDS/ISIS base, and any one
// sign of a base left in them (a record at byte 64, a first cross-reference
// block numbered 1, a control record a writer leaves) makes them a base to
// audit, as a writer's base damaged in any way is.
#include <random>

#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

constexpr size_t kRandomBytes = 100 * 1024;

std::string RandomBytes(uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(kRandomBytes, '\0');
  for (char& c : bytes) c = char(random() & 0xFF);
  return bytes;
}

// Two files of random bytes, as a base.
sonda::BaseImage RandomFiles() {
  sonda::BaseImage image;
  image.mst = RandomBytes(7);
  image.xrf = RandomBytes(8);
  return image;
}

// The 16 bytes of the control record of a new base.
void NewBaseControl(sonda::BaseImage& image) {
  sonda::ControlRecord control;
  control.next_mfn = 1;
  control.next_block = 1;
  control.next_offset = 65;
  SetControl(image, control);
}

// A leader at byte 64 that passes as a record: MFN 1 of no fields, 18-byte
// leaders.
void RecordAt64(sonda::BaseImage& image) {
  std::string leader(18, '\0');
  PatchInt32(leader, 0, 1);    // MFN
  PatchInt16(leader, 4, 30);   // record length
  PatchInt16(leader, 12, 18);  // base: the leader alone
  PatchBytes(image.mst, 64, leader);
}

// A writer's base with every sign of a base taken out of it: MFN 1's
// leader, the first cross-reference block's number, the control record.
sonda::BaseImage NothingLeft() {
  sonda::BaseImage image = sonda::BuildBase(LetterRecords(150, 30));
  ChangeLeader(image, 1, {.field_count = 3});
  PatchInt32(image.xrf, 0, 0);
  SetControl(image, sonda::ControlRecord{});
  return image;
}

struct Case {
  const char* name;
  sonda::BaseImage (*image)();
  const char* why;  // nullptr: a base
};

const Case kCases[] = {
    {"random_bytes", RandomFiles,
     "no record fits any layout, and the control record is none a writer leaves (its MFN is "},
    {"zeros",
     [] {
       sonda::BaseImage image;
       image.mst = std::string(512, '\0');
       image.xrf = std::string(512, '\0');
       return image;
     },
     "no record fits any layout, and the control record is none a writer leaves (its next MFN 0 "
     "is below 1)"},
    {"writer_base_with_nothing_left", NothingLeft,
     "no record fits any layout, and the control record is none a writer leaves (its next MFN 0 "
     "is below 1)"},
    {"random_with_a_new_base_control",
     [] {
       sonda::BaseImage image = RandomFiles();
       NewBaseControl(image);
       return image;
     },
     nullptr},
    {"random_with_a_record_at_64",
     [] {
       sonda::BaseImage image = RandomFiles();
       RecordAt64(image);
       return image;
     },
     nullptr},
    {"random_with_xref_block_1",
     [] {
       sonda::BaseImage image = RandomFiles();
       PatchInt32(image.xrf, 0, -1);
       return image;
     },
     nullptr},
    {"writer_base_control_zeroed",
     [] {
       sonda::BaseImage image = sonda::BuildBase(LetterRecords(150, 30));
       SetControl(image, sonda::ControlRecord{});
       return image;
     },
     nullptr},
    {"writer_base_leaders_and_control_damaged",
     [] {
       sonda::BaseImage image = sonda::BuildBase(LetterRecords(150, 30));
       for (int32_t mfn = 1; mfn <= 150; ++mfn) ChangeLeader(image, mfn, {.mfn = 4242});
       SetControl(image, sonda::ControlRecord{});
       return image;
     },
     nullptr},
    {"empty_base", [] { return sonda::BuildBase(sonda::BasePlan{}); }, nullptr},
};

class NotABaseTest : public testing::TestWithParam<Case> {};

TEST_P(NotABaseTest, RefusedOnlyWhenNoSignOfABaseIsLeft) {
  const Case& c = GetParam();
  ScannedBase scanned;
  ScanStem(SaveScanImage(c.image()), scanned);
  EXPECT_FALSE(scanned.result.interrupted);
  if (c.why == nullptr) {
    EXPECT_TRUE(scanned.ok) << scanned.result.error_text;
    return;
  }
  EXPECT_FALSE(scanned.ok);
  EXPECT_EQ(scanned.result.error, sonda::kErrNotABase);
  const std::string text = scanned.result.error_text;
  const std::string expected = std::string("not a CDS/ISIS base: ") + c.why;
  EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
  EXPECT_EQ(sonda::FindingCount(scanned.result.findings), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotABaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sonda_test
