// Bases written to files: whole or not at all, and as long as the master
// file's blocks say even when its last bytes are a hole.
#include "writer/base_files.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_dirs.h"

namespace sonda {
namespace {

int64_t FileSize(const std::string& path) {
  PlainFile file;
  if (OpenPlainFile(path, file) != 0) return -1;
  const int64_t size = file.size;
  ClosePlainFile(file);
  return size;
}

// The last record followed by a gap that ends on a block boundary: no byte
// is written after the gap, and the file still reaches its end.
TEST(GenerateBaseTest, BaseEndingInAGapHasItsWholeLength) {
  const std::string dir = sonda_test::NewTestDir("sonda-writer");
  GeneratorOptions g;
  g.records = 3;
  g.field_bytes = 10;
  int64_t fill = kControlAreaBytes;
  for (int32_t mfn = 1; mfn <= g.records; ++mfn) {
    fill += WrittenRecordLength(g.layout, GeneratedRecord(g, mfn));
  }
  g.gap_after_mfn = 3;
  g.gap_bytes = 8 * kBlockBytes - fill % kBlockBytes;
  ASSERT_EQ(GenerateBase(g, dir, "GAP"), "");
  const int64_t end = fill + g.gap_bytes;
  EXPECT_EQ(FileSize(dir + "/GAP.MST"), end);
  PlainFile mst;
  ASSERT_EQ(OpenPlainFile(dir + "/GAP.MST", mst), 0);
  uint8_t control[kControlBytes];
  int64_t got = 0;
  ASSERT_EQ(ReadPlainAt(mst, 0, control, kControlBytes, &got), 0);
  ClosePlainFile(mst);
  const ControlRecord c = DecodeControl(ByteOrder::Little, control);
  EXPECT_EQ(MasterByteOffset(c.next_block, c.next_offset), end);
}

TEST(GenerateBaseTest, NothingIsLeftOfABaseThatFails) {
  const std::string dir = sonda_test::NewTestDir("sonda-writer");
  GeneratorOptions g;
  g.records = 10;
  EXPECT_EQ(GenerateBase(g, dir + "/none", "X"), "cannot create " + dir + "/none/X.MST");
  // MFN 1 written, then a hole to 512 MiB: MFN 2 has no entry shift 0 can give.
  g.gap_after_mfn = 1;
  g.gap_bytes = int64_t(1) << 29;
  EXPECT_EQ(GenerateBase(g, dir, "X"),
            "refused at MFN 2: a master file past what shift 0 addresses (512 MiB * 2^shift)");
  EXPECT_EQ(KindOfPath(dir + "/X.MST"), PathKind::Missing);
  BaseImage refused;
  refused.error = "refused";
  EXPECT_FALSE(SaveBase(dir, "X", refused));
  std::vector<DirectoryItem> items;
  ASSERT_EQ(ListDirectory(dir, items), 0);
  EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace sonda
