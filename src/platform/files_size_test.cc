// A record file ends where its size said when it was opened, whatever the
// system would still hand out past it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/files.h"

namespace sonda {
namespace {

// /dev/zero has no size and never ends: every record of it is past the end.
TEST(RecordFileEndTest, DeviceWithoutSizeHasNoRecord) {
  RecordFile file;
  ASSERT_EQ(OpenRecordFile("/dev/zero", file), 0);
  unsigned char block[kRecordSize];
  EXPECT_TRUE(RecordAtEnd(file));
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  ASSERT_EQ(SeekRecord(file, 1000), 0);
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  EXPECT_EQ(CloseRecordFile(file), 0);
}

TEST(RecordFileEndTest, RecordsAddedAfterTheOpenAreNotRead) {
  std::string dir = ::testing::TempDir() + "sonda-end-XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/F.XRF";
  std::ofstream(path, std::ios::binary) << std::string(kRecordSize, 'a');
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(path, file), 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(kRecordSize, 'b');
  unsigned char block[kRecordSize];
  EXPECT_EQ(ReadOneRecord(file, block), 0);
  EXPECT_EQ(block[0], 'a');
  EXPECT_EQ(ReadOneRecord(file, block), 100);
  EXPECT_EQ(CloseRecordFile(file), 0);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace sonda
