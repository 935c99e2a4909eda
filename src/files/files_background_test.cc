// Files read ahead and written behind on the helper thread: the caller sees
// the same bytes, the same counts of reads, and every write error, as it
// would with its own system calls.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "files/files.h"
#include "files/files_test_support.h"
#include "support/skip_reasons.h"
#include "support/test_dirs.h"

namespace sonda {
namespace {

std::string MakeTempDir() { return sonda_test::NewTestDir("sonda-behind") + "/"; }

// `blocks` records, each stamped with its number in its first four bytes
// (the number alone repeats every 256 records, as often as a fill does).
void WriteRecords(const std::string& path, int blocks) {
  std::string bytes(size_t(blocks) * kBlockBytes, '\0');
  for (int r = 0; r < blocks; ++r) std::memcpy(&bytes[size_t(r) * kBlockBytes], &r, sizeof r);
  std::ofstream(path, std::ios::binary) << bytes;
}

int StampOf(const unsigned char* record) {
  int r;
  std::memcpy(&r, record, sizeof r);
  return r;
}

// The master window's way through a file (two blocks, one back, two), with
// a jump far ahead and back now and then, as a damaged entry makes it: the
// jump's records are read once and kept, and the read-ahead is never read
// again on the way back.
TEST(BackgroundReadTest, SameBlocksAndReadsAsReadingHere) {
  constexpr int kBlocks = 3000;  // about twelve fills of the read-ahead
  const std::string path = MakeTempDir() + "F.MST";
  WriteRecords(path, kBlocks);
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(path, file, ReadOrder::StraightOn), 0);
  const unsigned char* pair = nullptr;
  for (int n = 0; n + 1 < kBlocks; ++n) {
    ASSERT_EQ(SeekRecord(file, n), 0);
    ASSERT_EQ(ReadRecordsInPlace(file, 2, &pair), 0);
    ASSERT_EQ(StampOf(pair), n);
    ASSERT_EQ(StampOf(pair + kBlockBytes), n + 1);
    if (n % 700 == 350) {
      ASSERT_EQ(SeekRecord(file, kBlocks - 2), 0);
      ASSERT_EQ(ReadRecordsInPlace(file, 2, &pair), 0);
      ASSERT_EQ(StampOf(pair), kBlocks - 2);
    }
  }
  const FileStats stats = RecordFileStats(file);
  EXPECT_EQ(stats.jumps, 1);
  const int64_t per_fill = (int64_t(kReadAheadBytes) - 2 * kBlockBytes) / kBlockBytes;
  EXPECT_LE(stats.reads, 1 + kBlocks / per_fill + 1 + 1);
  EXPECT_EQ(stats.bytes, int64_t(kBlocks) * kBlockBytes + 2 * kBlockBytes);
  EXPECT_EQ(CloseRecordFile(file), 0);
}

// The file ends where its size said at the open, with the helper as without.
TEST(BackgroundReadTest, EndOfFileIsTheSame) {
  const std::string path = MakeTempDir() + "F.MST";
  const int blocks = int(kReadAheadBytes / kBlockBytes) + 3;
  WriteRecords(path, blocks);
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(path, file, ReadOrder::StraightOn), 0);
  unsigned char block[kBlockBytes];
  for (int n = 0; n < blocks; ++n) {
    ASSERT_EQ(ReadOneRecord(file, block), 0);
    ASSERT_EQ(StampOf(block), n);
  }
  EXPECT_TRUE(RecordAtEnd(file));
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  EXPECT_EQ(CloseRecordFile(file), 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WriteBehindTest, EveryByteInOrder) {
  const std::string path = MakeTempDir() + "report.txt";
  OutputFile out;
  ASSERT_EQ(CreateOutputFile(path, out), 0);
  std::string expected;
  for (int i = 0; i < 40000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    expected += line;
    char* room = nullptr;
    ASSERT_EQ(ReserveOutput(out, 128, &room), 0);
    std::memcpy(room, line.data(), line.size());
    CommitOutput(out, line.size());
    if (i % 10000 == 5000) {  // a piece larger than the buffer, between lines
      const std::string big(kOutputBufferBytes + 7, char('A' + i % 26));
      expected += big;
      ASSERT_EQ(WriteOutput(out, big.data(), big.size()), 0);
    }
  }
  ASSERT_EQ(CloseOutputFile(out), 0);
  EXPECT_EQ(ReadFile(path), expected);
}

// A write that fails behind the caller's back is reported by a later write
// or by the flush, once; what was given after it is not written.
TEST(WriteBehindTest, ErrorOfABackgroundWriteIsReported) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << sonda_test::kNoDevFull;
  OutputFile out;
  ASSERT_EQ(CreateOutputFile("/dev/full", out), 0);
  const std::string line(100, 'x');
  int first_error = 0;
  for (size_t written = 0; written < 4 * kOutputBufferBytes && first_error == 0;
       written += line.size()) {
    first_error = WriteOutput(out, line.data(), line.size());
  }
  if (first_error == 0) first_error = FlushOutput(out);
  EXPECT_EQ(first_error, 101);
  EXPECT_EQ(FlushOutput(out), 0);  // reported once; nothing left to write
  EXPECT_EQ(CloseOutputFile(out), 0);
}

// Plain reads run ahead: the bytes ReadPlainAt gives, a short read at the
// file's end, nothing past it, and a read left in flight given up.
TEST(BackgroundReadTest, PlainReadsAheadGiveWhatReadingHereGives) {
  const std::string path = MakeTempDir() + "P.MST";
  WriteRecords(path, 300);
  PlainFile file;
  ASSERT_EQ(OpenPlainFile(path, file), 0);
  struct Case {
    int64_t offset, size, got;
  };
  const Case cases[] = {
      {0, 4096, 4096}, {1000, 70000, 70000}, {file.size - 100, 4096, 100}, {file.size, 10, 0}};
  PlainRead read;
  std::string ahead(80000, '\0'), here(80000, '\0');
  for (const Case& c : cases) {
    StartPlainRead(file, c.offset, reinterpret_cast<unsigned char*>(ahead.data()), c.size, read);
    int64_t got = -1, got_here = -1;
    const int error = FinishPlainRead(read, &got);
    const int error_here = ReadPlainAt(
        file, c.offset, reinterpret_cast<unsigned char*>(here.data()), c.size, &got_here);
    EXPECT_EQ(error, error_here) << c.offset;
    EXPECT_EQ(got, c.got) << c.offset;
    EXPECT_EQ(got_here, c.got) << c.offset;
    EXPECT_EQ(ahead.substr(0, size_t(c.got)), here.substr(0, size_t(c.got))) << c.offset;
  }
  StartPlainRead(file, 0, reinterpret_cast<unsigned char*>(ahead.data()), 70000, read);
  EndPlainReads(read);
  EXPECT_FALSE(read.pending);
  EXPECT_EQ(read.channel, nullptr);
  ClosePlainFile(file);
}

}  // namespace
}  // namespace sonda
