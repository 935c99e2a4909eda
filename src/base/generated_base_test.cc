// Big generated bases: the streamed files equal the ones built in memory,
// and a run in MFN order reads the master file once, straight through.
#include <fstream>
#include <sstream>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::GeneratorOptions;
using sonda::RecordStatus;
using sonda::WriterStatus;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

sonda::BasePlan InMemory(const GeneratorOptions& g) {
  sonda::BasePlan spec;
  spec.crossing = g.crossing;
  for (int32_t mfn = 1; mfn <= g.records; ++mfn) spec.records.push_back(sonda::GeneratedRecord(g, mfn));
  return spec;
}

TEST(GenerateBaseTest, StreamedFilesEqualTheBuiltOnes) {
  for (sonda::LeaderCrossing crossing :
       {sonda::LeaderCrossing::Never, sonda::LeaderCrossing::LastFourBytes,
        sonda::LeaderCrossing::Anywhere}) {
    for (int32_t records : {0, 1, 127, 128, 700}) {
      SCOPED_TRACE(testing::Message() << records << " crossing " << int(crossing));
      GeneratorOptions g;
      g.records = records;
      g.field_bytes = 181;
      g.inactive_percent = 10;
      g.deleted_percent = 5;
      g.unused_percent = 5;
      g.seed = 42;
      g.crossing = crossing;
      std::string dir = MakeTempDir();
      ASSERT_EQ(sonda::GenerateBase(g, dir, "G"), "");
      sonda::BaseImage image = sonda::BuildBase(InMemory(g));
      EXPECT_TRUE(ReadWhole(dir + "/G.MST") == image.mst);
      EXPECT_TRUE(ReadWhole(dir + "/G.XRF") == image.xrf);
    }
  }
}

RecordStatus Expected(WriterStatus s) {
  switch (s) {
    case WriterStatus::Active:
      return RecordStatus::Active;
    case WriterStatus::Inactive:
      return RecordStatus::Inactive;
    case WriterStatus::Deleted:
      return RecordStatus::Deleted;
    case WriterStatus::Unused:
      return RecordStatus::NotInBase;
  }
  return RecordStatus::NotInBase;
}

TEST(GenerateBaseTest, RunInMfnOrderReadsStraightThrough) {
  GeneratorOptions g;
  g.records = 3000;
  g.field_bytes = 200;
  g.inactive_percent = 5;
  g.deleted_percent = 3;
  g.unused_percent = 2;
  g.seed = 7;
  std::string dir = MakeTempDir();
  ASSERT_EQ(sonda::GenerateBase(g, dir, "G"), "");
  const sonda::BaseImage image = sonda::BuildBase(InMemory(g));
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(dir + "/"), sonda::MakeText("G"), *base);
  ASSERT_EQ(base->next_mfn, 3001);
  int counts[4] = {};
  int inactive_at_block_start = 0;
  for (int32_t mfn = 1; mfn <= 3000; ++mfn) {
    sonda::WriterRecord r = sonda::GeneratedRecord(g, mfn);
    sonda::ReadRecord(mfn, false, *base);
    ++counts[int(r.status)];
    // An inactive record that starts a block has the entry -(block * 2048):
    // its offset part is 0, and the sign alone marks it.
    if (r.status == WriterStatus::Inactive && image.places[size_t(mfn - 1)].offset == 0) {
      ++inactive_at_block_start;
      ASSERT_EQ(base->mst_block, image.places[size_t(mfn - 1)].block);
      ASSERT_EQ(base->mst_offset, 1);
    }
    ASSERT_EQ(sonda::CurrentStatus(*base), Expected(r.status)) << mfn;
    if (r.status == WriterStatus::Active || r.status == WriterStatus::Inactive) {
      ASSERT_EQ(base->leader.mfn, mfn);
      ASSERT_EQ(base->leader.field_count, int16_t(r.fields.size()));
      ASSERT_EQ(base->data_next, 1 + 200);
    }
  }
  EXPECT_GT(counts[int(WriterStatus::Inactive)], 0);
  EXPECT_GT(counts[int(WriterStatus::Deleted)], 0);
  EXPECT_GT(counts[int(WriterStatus::Unused)], 0);
  EXPECT_GT(inactive_at_block_start, 0);

  const int64_t mst_blocks = base->master_file.size / 512;
  const sonda::FileStats mst = sonda::RecordFileStats(base->master_file);
  EXPECT_EQ(mst.jumps, 0);
  EXPECT_LE(mst.reads, mst_blocks * 512 / int64_t(sonda::kReadAheadBytes - 1024) + 1);
  EXPECT_LE(mst.blocks_read, 2 * mst_blocks + 2);
  EXPECT_EQ(sonda::RecordFileStats(base->xref_file).jumps, 0);
  EXPECT_EQ(sonda::RecordFileStats(base->xref_file).reads, 1);
  sonda::CloseBase(*base);
}

}  // namespace
}  // namespace sonda_test
