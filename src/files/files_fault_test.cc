// Files under odd conditions: a record file ends where its size said when
// it was opened, whatever the system would still hand out past it; and a
// file never takes the number of a closed standard stream.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "files/files.h"

namespace sonda {
namespace {

// /dev/zero has no size and never ends: no file of records at all, refused
// before it is opened.
TEST(RecordFileEndTest, DeviceIsNoFileOfRecords) {
  RecordFile file;
  EXPECT_EQ(OpenRecordFile("/dev/zero", file), 5);
  EXPECT_EQ(file.fd, -1);
}

TEST(RecordFileEndTest, RecordsAddedAfterTheOpenAreNotRead) {
  std::string dir = ::testing::TempDir() + "sonda-end-XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/F.XRF";
  std::ofstream(path, std::ios::binary) << std::string(kBlockBytes, 'a');
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(path, file), 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(kBlockBytes, 'b');
  unsigned char block[kBlockBytes];
  EXPECT_EQ(ReadOneRecord(file, block), 0);
  EXPECT_EQ(block[0], 'a');
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  EXPECT_EQ(CloseRecordFile(file), 0);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

// With standard output closed, the next file opened would get its number,
// and everything written to standard output would go into that file.
TEST(DescriptorTest, FilesNeverTakeTheStandardStreams) {
  std::string dir = ::testing::TempDir() + "sonda-fd-XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string report = dir + "/r.txt";
  const std::string records = dir + "/F.MST";
  std::ofstream(records, std::ios::binary) << std::string(kBlockBytes, 'a');
  EXPECT_EXIT(
      {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        OutputFile out;
        RecordFile in;
        const bool opened = CreateOutputFile(report, out) == 0 && OpenRecordFile(records, in) == 0;
        ::_exit(opened && out.fd > STDERR_FILENO && in.fd > STDERR_FILENO ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unlink(report.c_str());
  ::unlink(records.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace sonda
