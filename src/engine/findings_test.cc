// The findings of a base kept in bounded memory: more than fit in memory
// come back from the scratch file in the order they were added, with the
// tallies that a summary needs.
#include "engine/findings.h"

#include <gtest/gtest.h>

namespace sonda {
namespace {

TEST(FindingStoreTest, ManyFindingsComeBackInOrder) {
  FindingStore store;
  OpenFindingStore(store);
  const int64_t count = 3 * kFindingsInMemory + 5;
  for (int64_t i = 0; i < count; ++i) {
    const Finding f = i % 2 == 0
                          ? MakeFinding(FindingCode::SharedRecord, int32_t(i + 1),
                                        MasterPlace{1, 64}, {{FindingValue::OtherMfn, i}})
                          : MakeFinding(FindingCode::RecordLocked, int32_t(i + 1),
                                        MasterPlace{1, 64}, {{FindingValue::RecordLength, i}});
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
    ASSERT_EQ(f.values[0], n);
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

}  // namespace
}  // namespace sonda
