// A master file read ahead on the helper thread: the caller sees the same
// bytes, the same end and the same counts of reads as with its own system
// calls.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/files.h"

namespace sonda {
namespace {

std::string MakeTempDir() {
  std::string pattern = ::testing::TempDir() + "sonda-behind-XXXXXX";
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return pattern + "/";
}

// `blocks` records, each stamped with its number in its first four bytes
// (the number alone repeats every 256 records, as often as a fill does).
void WriteRecords(const std::string& path, int blocks) {
  std::string bytes(size_t(blocks) * kRecordSize, '\0');
  for (int r = 0; r < blocks; ++r) std::memcpy(&bytes[size_t(r) * kRecordSize], &r, sizeof r);
  std::ofstream(path, std::ios::binary) << bytes;
}

int StampOf(const unsigned char* record) {
  int r;
  std::memcpy(&r, record, sizeof r);
  return r;
}

// The master window's way through a file (two blocks, one back, two), with
// a jump far ahead and back now and then, as a damaged entry makes it.
TEST(BackgroundReadTest, SameBlocksAndReadsAsReadingHere) {
  constexpr int kBlocks = 3000;  // about twelve fills of the read-ahead
  const std::string path = MakeTempDir() + "F.MST";
  WriteRecords(path, kBlocks);
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(path, file), 0);
  file.read_in_background = true;
  const unsigned char* pair = nullptr;
  int jumps = 0;
  for (int n = 0; n + 1 < kBlocks; ++n) {
    ASSERT_EQ(SeekRecord(file, n), 0);
    ASSERT_EQ(ReadRecordsInPlace(file, 2, &pair), 0);
    ASSERT_EQ(StampOf(pair), n);
    ASSERT_EQ(StampOf(pair + kRecordSize), n + 1);
    if (n % 700 == 350) {
      ASSERT_EQ(SeekRecord(file, kBlocks - 2), 0);
      ASSERT_EQ(ReadRecordsInPlace(file, 2, &pair), 0);
      ASSERT_EQ(StampOf(pair), kBlocks - 2);
      jumps += 2;  // there and back
    }
  }
  EXPECT_EQ(file.stats.jumps, jumps);
  const int64_t per_fill = (int64_t(kReadAheadBytes) - 2 * kRecordSize) / kRecordSize;
  EXPECT_LE(file.stats.reads, 1 + kBlocks / per_fill + 1 + 2 * jumps);
  EXPECT_EQ(CloseRecordFile(file), 0);
}

// The file ends where its size said at the open, with the helper as without.
TEST(BackgroundReadTest, EndOfFileIsTheSame) {
  const std::string path = MakeTempDir() + "F.MST";
  const int blocks = int(kReadAheadBytes / kRecordSize) + 3;
  WriteRecords(path, blocks);
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(path, file), 0);
  file.read_in_background = true;
  unsigned char block[kRecordSize];
  for (int n = 0; n < blocks; ++n) {
    ASSERT_EQ(ReadOneRecord(file, block), 0);
    ASSERT_EQ(StampOf(block), n);
  }
  EXPECT_TRUE(RecordAtEnd(file));
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  EXPECT_EQ(CloseRecordFile(file), 0);
}

}  // namespace
}  // namespace sonda
