// An extended base past 4 GiB: a sparse master file whose last records lie
// beyond the first 4 GiB, read at their 64-bit offsets. Skipped where the
// temporary directory's file system cannot hold such a file as a hole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::GeneratorOptions;
using sonda::RecordStatus;
using sonda::WriterStatus;

constexpr int64_t kFourGiB = int64_t(1) << 32;
constexpr int64_t kGap = kFourGiB + (int64_t(1) << 29);  // 4.5 GiB of hole

// True when a file of `bytes` bytes, all but its last one a hole, can be
// made in `dir` and takes next to no room there.
bool HolesWork(const std::string& dir, int64_t bytes) {
  const std::string probe = dir + "/probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, "x", 1, off_t(bytes - 1)) == 1;
  struct stat st {};
  const bool sparse = written && ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (int64_t(1) << 24);
  ::close(fd);
  ::unlink(probe.c_str());
  return sparse;
}

// Removes the base's files and its directory when the test ends, however
// it ends.
// The sparse files go at once, not when the test program ends.
struct RemoveWhenDone {
  std::string dir;
  ~RemoveWhenDone() {
    std::remove((dir + "/X.MST").c_str());
    std::remove((dir + "/X.XRF").c_str());
    ::rmdir(dir.c_str());
  }
};

struct Case {
  const char* name;
  sonda::WriterLayout writer;
  sonda::BaseLayout reader;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ExtendedBaseTest : public testing::TestWithParam<Case> {};

TEST_P(ExtendedBaseTest, RecordsPastFourGiB) {
  const RemoveWhenDone files{MakeTempDir()};
  if (!HolesWork(files.dir, kGap + kFourGiB / 4)) {
    GTEST_SKIP() << "the file system of " << files.dir << " cannot hold a sparse 4.8 GB file";
  }
  GeneratorOptions g;
  g.layout = GetParam().writer;
  g.records = 300;
  g.field_bytes = 200;
  g.inactive_percent = 10;
  g.deleted_percent = 5;
  g.unused_percent = 5;
  g.seed = 11;
  g.gap_after_mfn = 150;
  g.gap_bytes = kGap;
  ASSERT_EQ(sonda::GenerateBase(g, files.dir, "X"), "");

  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(files.dir + "/"), sonda::MakeText("X"), *base);
  ASSERT_GT(base->master_file.size, kGap);
  EXPECT_EQ(base->layout, GetParam().reader);
  EXPECT_EQ(base->next_mfn, 301);
  EXPECT_GT(int64_t(base->next_block) * 512, kGap);
  int past = 0;
  for (int32_t mfn = 1; mfn <= 300; ++mfn) {
    SCOPED_TRACE(mfn);
    const sonda::WriterRecord r = sonda::GeneratedRecord(g, mfn);
    sonda::ReadRecord(mfn, false, *base);
    if (r.status == WriterStatus::Deleted || r.status == WriterStatus::Unused) {
      ASSERT_EQ(sonda::CurrentStatus(*base), r.status == WriterStatus::Deleted
                                                 ? RecordStatus::Deleted
                                                 : RecordStatus::NotInBase);
      continue;
    }
    ASSERT_EQ(sonda::CurrentStatus(*base),
              r.status == WriterStatus::Active ? RecordStatus::Active : RecordStatus::Inactive);
    ASSERT_EQ(base->leader.mfn, mfn);
    ASSERT_EQ(base->leader.field_count, int16_t(r.fields.size()));
    ASSERT_EQ(base->data_next, 1 + 200);
    std::string first(reinterpret_cast<const char*>(base->field_data) + 1, r.fields[0].data.size());
    ASSERT_EQ(first, r.fields[0].data);
    const int64_t start = sonda::MasterByteOffset(base->mst_block, base->mst_offset);
    if (mfn > 150) {
      ASSERT_GT(start, kFourGiB);
      ++past;
    } else {
      ASSERT_LT(start, 1 << 20);
    }
  }
  EXPECT_GT(past, 100);
  sonda::CloseBase(*base);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ExtendedBaseTest,
    testing::Values(Case{"A20_little_s6",
                         {sonda::LeaderKind::A20, sonda::ByteOrder::Little, 6},
                         {sonda::LeaderKind::A20, sonda::ByteOrder::Little, 6}},
                    Case{"F24_big_s4",
                         {sonda::LeaderKind::F24, sonda::ByteOrder::Big, 4},
                         {sonda::LeaderKind::F24, sonda::ByteOrder::Big, 4}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same base in shift 0 passes what an entry can address (512 MiB):
// the writer refuses it, and leaves no file behind.
TEST(ExtendedBaseWriterTest, RefusesWhatTheShiftCannotAddress) {
  const RemoveWhenDone files{MakeTempDir()};
  GeneratorOptions g;
  g.records = 300;
  g.gap_after_mfn = 150;
  g.gap_bytes = kGap;
  const std::string error = sonda::GenerateBase(g, files.dir, "X");
  EXPECT_NE(error.find("refused at MFN 151"), std::string::npos) << error;
  EXPECT_FALSE(sonda::FileExists(files.dir + "/X.MST"));
  EXPECT_FALSE(sonda::FileExists(files.dir + "/X.XRF"));
}

}  // namespace
}  // namespace sonda_test
