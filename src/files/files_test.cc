// The file layer: name matching, the DOS error numbers, the
// read-ahead's pattern of system calls, the report's buffer, and the tests
// used to keep a report from landing on a base.
#include "files/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "files/files_internal.h"
#include "files/files_test_support.h"
#include "support/test_dirs.h"
#include "support/skip_reasons.h"

namespace sonda {
namespace {

std::string MakeTempDir() { return sonda_test::NewTestDir("sonda-files") + "/"; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// `blocks` records; every byte of record r is r's low 8 bits.
std::string Records(int blocks) {
  std::string bytes;
  for (int r = 0; r < blocks; ++r) bytes += std::string(kBlockBytes, char(r));
  return bytes;
}

TEST(ResolveNameTest, ExactNameFirstThenLetterCase) {
  std::string dir = MakeTempDir();
  ::mkdir((dir + "Sub").c_str(), 0755);
  WriteFile(dir + "lilacs30.mst", "");
  WriteFile(dir + "Sub/CDS.MST", "");
  WriteFile(dir + "Both.x", "");
  WriteFile(dir + "both.X", "");
  WriteFile(dir + "\xC7" "a.txt", "");
  struct Case {
    std::string given, resolved;
  };
  const Case cases[] = {
      {dir + "lilacs30.MST", dir + "lilacs30.mst"},
      {dir + "LILACS30.mst", dir + "lilacs30.mst"},
      {dir + "Sub/cds.mst", dir + "Sub/CDS.MST"},
      {dir + "Sub\\cds.MST", dir + "Sub/CDS.MST"},
      {dir + "sub/CDS.MST", dir + "sub/CDS.MST"},  // only the last component
      {dir + "both.X", dir + "both.X"},            // exact wins
      {dir + "BOTH.X", dir + "Both.x"},            // smallest of two matches
      {dir + "\xC7" "A.TXT", dir + "\xC7" "a.txt"},
      {dir + "\xE7" "a.txt", dir + "\xE7" "a.txt"},  // only a to z fold
      {dir + "none", dir + "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveName(c.given), c.resolved) << c.given;
  }
}

// The rule over a directory's names read once gives what it gives name by
// name; FindInAnyCase leaves a backslash as it is.
TEST(ResolveNameTest, OneRuleOverAListing) {
  std::string dir = MakeTempDir();
  const std::vector<std::string> names = {"A.MST", "B.x", "a.mst", "b.X", "cds.xrf", "x\\y.MST"};
  for (const std::string& name : names) WriteFile(dir + name, "");
  CaseIndex index;
  BuildCaseIndex(names, index);
  for (const char* wanted : {"a.mst", "A.mst", "a.MST", "B.X", "b.x", "CDS.XRF", "cds.xrf",
                             "x\\y.mst", "none", "A.MS"}) {
    SCOPED_TRACE(wanted);
    const size_t found = FindCaseIndexed(index, wanted);
    const std::string resolved = FindInAnyCase(dir + wanted);
    EXPECT_EQ(found == kNoName ? dir + wanted : dir + index.names[found], resolved);
  }
  EXPECT_EQ(FindInAnyCase(dir + "X\\Y.mst"), dir + "x\\y.MST");
  EXPECT_EQ(FindCaseIndexed(index, "A.mst"), 0u);  // of A.MST and a.mst, the smallest
  EXPECT_EQ(CaseVariants(index, "a.Mst"), 2u);
  EXPECT_EQ(CaseVariants(index, "cds.xrf"), 1u);
}

TEST(FileErrorTest, OpeningMapsToDosNumbers) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "plain", "x");
  ::mkdir((dir + "folder").c_str(), 0755);
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {dir + "missing", 2},
      {dir + "nodir/missing", 3},
      {dir + "plain/missing", 3},
      {dir + "folder", 5},
      {dir + "plain", 0},
  };
  for (const Case& c : cases) {
    RecordFile file;
    EXPECT_EQ(OpenRecordFile(c.name, file), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(CloseRecordFile(file), 0);
    }
    InputFile input;
    if (c.error != 5) {
      EXPECT_EQ(OpenInputFile(c.name, input), c.error) << c.name;
      if (c.error == 0) {
        EXPECT_EQ(CloseInputFile(input), 0);
      }
    }
  }
  OutputFile out;
  EXPECT_EQ(CreateOutputFile(dir + "nodir/report.txt", out), 3);
  EXPECT_EQ(CreateOutputFile(dir + "folder", out), 5);
}

TEST(FileErrorTest, FilesThatMayNotBeWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << sonda_test::kRootWritesReadOnlyFiles;
  std::string dir = MakeTempDir();
  WriteFile(dir + "ro", Records(1));
  ASSERT_EQ(::chmod((dir + "ro").c_str(), 0444), 0);
  RecordFile file;  // a base is only read: reading is enough
  EXPECT_EQ(OpenRecordFile(dir + "ro", file), 0);
  CloseRecordFile(file);
  EXPECT_FALSE(FileExists(dir + "ro"));  // ATT.CFG's rule stays
  InputFile input;  // reading alone is allowed
  EXPECT_EQ(OpenInputFile(dir + "ro", input), 0);
  CloseInputFile(input);
}

TEST(RecordFileTest, ReadsAndTheEnd) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "f", Records(2) + std::string(188, 'z'));  // 1212 bytes
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(dir + "f", file), 0);
  unsigned char block[kBlockBytes];
  EXPECT_FALSE(RecordAtEnd(file));
  EXPECT_EQ(ReadOneRecord(file, block), 0);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(ReadOneRecord(file, block), 0);
  EXPECT_EQ(block[511], 1);
  EXPECT_FALSE(RecordAtEnd(file));  // the partial block is still there
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  EXPECT_EQ(SeekRecord(file, 3), 0);
  EXPECT_TRUE(RecordAtEnd(file));
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  EXPECT_EQ(SeekRecord(file, -1), 156);
  EXPECT_EQ(SeekRecord(file, INT64_MAX / 512), 156);
  EXPECT_EQ(SeekRecord(file, 0), 0);
  EXPECT_EQ(ReadOneRecord(file, block), 0);
  EXPECT_EQ(CloseRecordFile(file), 0);

  WriteFile(dir + "empty", "");
  ASSERT_EQ(OpenRecordFile(dir + "empty", file), 0);
  EXPECT_TRUE(RecordAtEnd(file));
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  CloseRecordFile(file);
}

TEST(RecordFileTest, ReadAheadPattern) {
  constexpr int kBlocks = 1000;  // about four fills of the read-ahead
  std::string dir = MakeTempDir();
  WriteFile(dir + "f", Records(kBlocks));
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(dir + "f", file), 0);
  unsigned char block[kBlockBytes];
  // The master window's way through a file: two blocks, one back, two.
  int64_t blocks_per_fill = (int64_t(kReadAheadBytes) - 2 * kBlockBytes) / kBlockBytes;
  for (int n = 0; n + 1 < kBlocks; ++n) {
    ASSERT_EQ(SeekRecord(file, n), 0);
    ASSERT_EQ(ReadOneRecord(file, block), 0);
    ASSERT_EQ(block[0], uint8_t(n));
    ASSERT_EQ(ReadOneRecord(file, block), 0);
    ASSERT_EQ(block[0], uint8_t(n + 1));
  }
  EXPECT_EQ(RecordFileStats(file).jumps, 0);
  EXPECT_LE(RecordFileStats(file).reads, 1 + kBlocks / blocks_per_fill + 1);
  // The kernel copies into them fastest when they start on a page.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(file.view) % 4096, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(file.state->jump_buffer) % 4096, 0u);
  // Back to the start: one new read, counted as a jump.
  ASSERT_EQ(SeekRecord(file, 0), 0);
  ASSERT_EQ(ReadOneRecord(file, block), 0);
  EXPECT_EQ(RecordFileStats(file).jumps, 1);
  CloseRecordFile(file);
}

// A cross-reference entry aimed far away: the walk reads a record or two
// there and comes back. The jump reads a few records into a buffer of their
// own, so the way back finds the read-ahead as it was, and reading on from
// there fills it whole again.
TEST(RecordFileTest, JumpReadsAFewRecords) {
  constexpr int kBlocks = 2000;
  std::string dir = MakeTempDir();
  WriteFile(dir + "f", Records(kBlocks));
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(dir + "f", file), 0);
  unsigned char block[kBlockBytes];
  ASSERT_EQ(ReadOneRecord(file, block), 0);
  const int64_t first_fill = RecordFileStats(file).bytes;
  EXPECT_EQ(first_fill, int64_t(kReadAheadBytes));
  const unsigned char* pair = nullptr;
  ASSERT_EQ(SeekRecord(file, 1500), 0);
  ASSERT_EQ(ReadRecordsInPlace(file, 2, &pair), 0);
  EXPECT_EQ(pair[0], uint8_t(1500));
  EXPECT_EQ(pair[kBlockBytes], uint8_t(1501));
  ASSERT_EQ(SeekRecord(file, 1), 0);
  ASSERT_EQ(ReadOneRecord(file, block), 0);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(RecordFileStats(file).jumps, 1);
  EXPECT_EQ(RecordFileStats(file).bytes - first_fill, 8 * kBlockBytes);
  // On from the way back: whole fills again, each one record after the last.
  for (int n = 2; n < 600; ++n) {
    ASSERT_EQ(ReadOneRecord(file, block), 0);
    ASSERT_EQ(block[0], uint8_t(n));
  }
  EXPECT_EQ(RecordFileStats(file).jumps, 1);
  EXPECT_LE(RecordFileStats(file).reads,
            2 + 600 * kBlockBytes / int64_t(kReadAheadBytes - 2 * kBlockBytes) + 1);
  CloseRecordFile(file);
}

TEST(OutputFileTest, WritesThroughItsBuffer) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "report.txt", "old content that must go");
  OutputFile out;
  ASSERT_EQ(CreateOutputFile(dir + "report.txt", out), 0);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    expected += line;
    ASSERT_EQ(WriteOutput(out, line.data(), line.size()), 0);
  }
  std::string big(kOutputBufferBytes + 10, 'b');
  expected += big;
  ASSERT_EQ(WriteOutput(out, big.data(), big.size()), 0);
  // Every buffer the kernel copies out of starts on a page.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(out.buffer) % 4096, 0u);
  for (const unsigned char* behind : out.state->behind) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(behind) % 4096, 0u);
  }
  ASSERT_EQ(CloseOutputFile(out), 0);
  EXPECT_EQ(ReadFile(dir + "report.txt"), expected);
  EXPECT_EQ(CloseOutputFile(out), 0);  // closed already: nothing to do
}

TEST(OutputFileTest, FullDiskIsError101) {
  if (!FileExists("/dev/full") && ::access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << sonda_test::kNoDevFull;
  }
  OutputFile out;
  ASSERT_EQ(CreateOutputFile("/dev/full", out), 0);
  std::string line(100, 'x');
  EXPECT_EQ(WriteOutput(out, line.data(), line.size()), 0);  // still in the buffer
  EXPECT_EQ(FlushOutput(out), 101);
  std::string big(kOutputBufferBytes, 'y');
  EXPECT_EQ(WriteOutput(out, big.data(), big.size()), 101);
  EXPECT_EQ(CloseOutputFile(out), 0);
}

TEST(InputFileTest, BytesThenTheEnd) {
  std::string dir = MakeTempDir();
  std::string text(10000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 13);
  WriteFile(dir + "ATT.CFG", text);
  InputFile in;
  ASSERT_EQ(OpenInputFile(dir + "att.cfg", in), 0);
  std::string got;
  int byte = 0;
  while (ReadInputByte(in, byte) == 0 && byte >= 0) got.push_back(char(byte));
  EXPECT_EQ(got, text);
  EXPECT_EQ(ReadInputByte(in, byte), 0);
  EXPECT_EQ(byte, -1);
  EXPECT_EQ(CloseInputFile(in), 0);
}

TEST(FileExistsTest, RegularFilesOnly) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "att.cfg", "1 2 3");
  ::mkdir((dir + "folder").c_str(), 0755);
  EXPECT_TRUE(FileExists(dir + "att.cfg"));
  EXPECT_TRUE(FileExists(dir + "ATT.CFG"));
  EXPECT_FALSE(FileExists(dir + "folder"));
  EXPECT_FALSE(FileExists(dir + "missing"));
  EXPECT_FALSE(FileExists(dir + "missing/att.cfg"));
}

TEST(SameFileEntryTest, NamesOfOneFile) {
  std::string dir = MakeTempDir();
  std::string other = MakeTempDir();
  WriteFile(dir + "BASE.MST", "x");
  WriteFile(dir + "other", "y");
  ASSERT_EQ(::link((dir + "BASE.MST").c_str(), (other + "hard").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "BASE.MST").c_str(), (other + "soft").c_str()), 0);
  ASSERT_EQ(::symlink(dir.c_str(), (other + "dirlink").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {dir + "BASE.MST", dir + "BASE.MST", true},
      {dir + "base.mst", dir + "BASE.MST", true},
      {dir + "Base.Mst", dir + "\\BASE.MST", true},
      {other + "hard", dir + "BASE.MST", true},
      {other + "soft", dir + "BASE.MST", true},
      {other + "dirlink/base.MST", dir + "BASE.MST", true},
      {dir + "NEW.XRF", dir + "new.xrf", true},  // neither exists yet
      {other + "dirlink/NEW.XRF", dir + "new.xrf", true},
      {dir + "other", dir + "BASE.MST", false},
      {other + "BASE.MST", dir + "BASE.MST", false},
      {dir + "BASE.MS", dir + "BASE.MST", false},
      {dir, dir + "BASE.MST", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFileEntry(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace sonda
