// The findings of a base kept in bounded memory: more than fit in memory
// come back from the scratch file in the order they were added, with the
// tallies and the block-run map that a summary and a map need.
#include "engine/findings.h"

#include <gtest/gtest.h>

namespace sonda {
namespace {

TEST(FindingStoreTest, ManyFindingsComeBackInOrder) {
  FindingStore store;
  OpenFindingStore(store, 1000 * 512);
  const int64_t count = 3 * kFindingsInMemory + 5;
  for (int64_t i = 0; i < count; ++i) {
    Finding f;
    f.code = i % 2 == 0 ? FindingCode::SharedRecord : FindingCode::RecordLocked;
    f.mfn = int32_t(i + 1);
    f.block = int32_t(i % 1000 + 1);
    f.a = i;
    AddFinding(store, f);
  }
  ASSERT_EQ(store.error, 0);
  EXPECT_GT(store.spilled, 0);
  EXPECT_EQ(FindingCount(store), count);
  FindingReader reader;
  StartReading(store, reader);
  Finding f;
  int64_t n = 0;
  while (NextFinding(reader, f)) {
    ASSERT_EQ(f.a, n);
    ASSERT_EQ(f.mfn, n + 1);
    ++n;
  }
  EXPECT_EQ(reader.error, 0);
  EXPECT_EQ(n, count);
  const CodeTally& shared = store.tallies[int(FindingCode::SharedRecord)];
  EXPECT_EQ(shared.count, (count + 1) / 2);
  ASSERT_EQ(shared.kept, kFirstMfnsKept);
  EXPECT_EQ(shared.first[1].mfn, 3);
  EXPECT_EQ(store.by_severity[int(Severity::Damage)], (count + 1) / 2);
  EXPECT_EQ(store.by_severity[int(Severity::Warning)], count / 2);
  CloseFindingStore(store);
}

TEST(BlockRunMapTest, WorstFindingOfEachRun) {
  FindingStore store;
  OpenFindingStore(store, int64_t(10000) * 512);  // 10,000 blocks, in runs of 3
  const BlockRunMap& map = store.map;
  EXPECT_LE(map.runs, kMapRuns);
  EXPECT_EQ(map.blocks, 10000);
  EXPECT_GE(map.runs * map.blocks_per_run, map.blocks);
  Finding info;
  info.code = FindingCode::OldVersions;
  info.block = 1;
  Finding damage;
  damage.code = FindingCode::PointerIntoControl;
  damage.block = 1;
  Finding outside;
  outside.code = FindingCode::PointerPastEnd;
  outside.block = 20000;
  AddFinding(store, info);
  AddFinding(store, damage);
  AddFinding(store, info);
  AddFinding(store, outside);
  EXPECT_EQ(map.worst[0], int8_t(Severity::Damage));
  EXPECT_EQ(map.worst_code[0], FindingCode::PointerIntoControl);
  EXPECT_EQ(map.worst[1], -1);
  EXPECT_EQ(RunOfBlock(map, 20000), -1);
  EXPECT_EQ(RunOfBlock(map, 10000), map.runs - 1);
  CloseFindingStore(store);
}

TEST(FindingCodeTest, NamesAndSeverities) {
  EXPECT_STREQ(CodeName(FindingCode::PointerBlockZero), "pointer-block-zero");
  EXPECT_STREQ(CodeName(FindingCode::LayoutUnknown), "layout-unknown");
  EXPECT_STREQ(CodeName(FindingCode::LengthChanged), "length-changed");
  EXPECT_EQ(SeverityOf(FindingCode::LayoutUnknown), Severity::Damage);
  EXPECT_EQ(SeverityOf(FindingCode::RecordLocked), Severity::Warning);
  EXPECT_EQ(SeverityOf(FindingCode::Vanished), Severity::Warning);
  EXPECT_EQ(SeverityOf(FindingCode::RecoverableDeleted), Severity::Info);
}

}  // namespace
}  // namespace sonda
