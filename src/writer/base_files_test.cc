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

std::string Contents(const std::string& path) {
  PlainFile file;
  if (OpenPlainFile(path, file) != 0) return "";
  std::string bytes(size_t(file.size), '\0');
  int64_t got = 0;
  ReadPlainAt(file, 0, reinterpret_cast<unsigned char*>(bytes.data()), file.size, &got);
  ClosePlainFile(file);
  return bytes;
}

// A base streamed into files written behind the writer (its buffers handed
// to the file layer's helper thread) holds what the one in memory holds,
// with records longer than the writer's buffer among them; the sink is
// synced, read through its read path, then committed.
TEST(ReplacementSinkTest, WrittenBehindTheWriterAsInMemory) {
  const std::string dir = sonda_test::NewTestDir("sonda-writer");
  BasePlan plan;
  plan.layout = {LeaderKind::F24, ByteOrder::Big, 3};
  for (int mfn = 1; mfn <= 3000; ++mfn) {
    plan.records.push_back(MakeRecord({{1, std::string(size_t(mfn % 700), char('a' + mfn % 26))}}));
  }
  plan.records[1500].fields.push_back({2, std::string(600000, 'L')});
  const BaseImage image = BuildBase(plan);
  ASSERT_EQ(image.error, "");
  ReplacementSink mst, xrf;
  ASSERT_EQ(mst.Open(dir + "/B.MST"), 0);
  ASSERT_EQ(xrf.Open(dir + "/B.XRF"), 0);
  mst.write_behind = true;
  {
    BaseWriter w;
    ASSERT_TRUE(StartBase(w, plan.layout, plan.crossing, mst, xrf));
    for (const WriterRecord& r : plan.records) ASSERT_TRUE(AddRecord(w, r));
    ASSERT_TRUE(FinishBase(w));
    mst.Settle();
  }
  mst.StartSync();
  ASSERT_EQ(mst.Sync(), 0);
  EXPECT_TRUE(Contents(mst.ReadPath()) == image.mst);
  ASSERT_EQ(mst.Commit(), 0);
  ASSERT_EQ(xrf.Commit(), 0);
  EXPECT_TRUE(Contents(dir + "/B.MST") == image.mst);
  EXPECT_TRUE(Contents(dir + "/B.XRF") == image.xrf);
}

}  // namespace
}  // namespace sonda
