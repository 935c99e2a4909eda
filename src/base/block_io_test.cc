// The master window, the cross-reference buffer, and opening and closing a
// base: which blocks land where, what each request costs, and the failures.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::BaseHandle;
using sonda::BaseImage;
using sonda::ReadMasterBlock;

constexpr int kMark = 100;  // offset in each block of a byte holding its number

// A master file of `blocks` blocks; byte kMark of block b holds b.
BaseImage NumberedBlocks(int blocks) {
  BaseImage image = sonda::BuildBase(sonda::BasePlan{});
  ResizeFile(image.mst, size_t(blocks) * 512);
  for (int b = 1; b <= blocks; ++b) image.mst[size_t(b - 1) * 512 + kMark] = char(b);
  return image;
}

int FirstHalfMark(const BaseHandle& base) { return base.window[kMark]; }
int SecondHalfMark(const BaseHandle& base) { return base.window[512 + kMark]; }

bool HalfIsZero(const BaseHandle& base, int half) {
  for (int i = 0; i < 512; ++i) {
    if (base.window[half * 512 + i] != 0) return false;
  }
  return true;
}

TEST(ReadMasterBlockTest, RequestsAfterBlockFive) {
  struct Case {
    const char* name;
    int second;
    int64_t seeks;        // for the second request
    int64_t blocks_read;  // for the second request
  };
  const Case cases[] = {
      {"the same block again", 5, 0, 0},
      {"two blocks on: straight on", 7, 0, 2},
      {"one block on: back one record", 6, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = OpenImage(NumberedBlocks(10));
    ReadMasterBlock(5, *base);
    EXPECT_EQ(FirstHalfMark(*base), 5);
    EXPECT_EQ(SecondHalfMark(*base), 6);
    sonda::FileStats before = sonda::RecordFileStats(base->master_file);
    ReadMasterBlock(c.second, *base);
    EXPECT_EQ(sonda::RecordFileStats(base->master_file).seeks - before.seeks, c.seeks);
    EXPECT_EQ(sonda::RecordFileStats(base->master_file).blocks_read - before.blocks_read,
              c.blocks_read);
    EXPECT_EQ(FirstHalfMark(*base), c.second);
    EXPECT_EQ(SecondHalfMark(*base), c.second + 1);
    EXPECT_EQ(base->window_block, c.second);
    EXPECT_EQ(base->current_block, c.second);
    // A small file is read once, whole, into the read-ahead.
    EXPECT_EQ(sonda::RecordFileStats(base->master_file).reads, 1);
    sonda::CloseBase(*base);
  }
}

TEST(ReadMasterBlockTest, BlocksOutsideTheFileReadAsZeros) {
  for (int n : {0, -3, 11, 40}) {
    SCOPED_TRACE(n);
    auto base = OpenImage(NumberedBlocks(10));
    ReadMasterBlock(n, *base);
    EXPECT_TRUE(HalfIsZero(*base, 0));
    EXPECT_TRUE(HalfIsZero(*base, 1));
    EXPECT_EQ(base->window_block, n);
    EXPECT_EQ(base->current_block, n);
    EXPECT_EQ(base->next_mfn, 1) << "the control record is not touched on an open handle";
    sonda::CloseBase(*base);
  }
}

TEST(ReadMasterBlockTest, LastBlockLeavesZerosBehindIt) {
  auto base = OpenImage(NumberedBlocks(10));
  ReadMasterBlock(8, *base);  // second half: block 9
  ReadMasterBlock(10, *base);
  EXPECT_EQ(FirstHalfMark(*base), 10);
  EXPECT_TRUE(HalfIsZero(*base, 1));
}

TEST(ReadMasterBlockTest, OneBlockFileIsReadAlone) {
  auto base = OpenImage(NumberedBlocks(1));
  EXPECT_EQ(sonda::RecordFileStats(base->master_file).blocks_read, 1);
  EXPECT_EQ(FirstHalfMark(*base), 1);
  EXPECT_TRUE(HalfIsZero(*base, 1));
}

TEST(ReadMasterBlockTest, PartialSecondBlockIsError100) {
  BaseImage image = NumberedBlocks(2);
  ResizeFile(image.mst, 700);
  std::string dir = SaveImage(image);
  EXPECT_RUNTIME_ERROR(
      {
        auto base = NewHandle();
        sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
      },
      100, "Runtime error 100 at 0005:0004\\.");
}

TEST(ReadXrefBlockTest, EmptyCrossReferenceFileIsError100) {
  BaseImage image = NumberedBlocks(2);
  image.xrf.clear();
  std::string dir = SaveImage(image);
  EXPECT_RUNTIME_ERROR(
      {
        auto base = NewHandle();
        sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
      },
      100, "Runtime error 100 at 0005:0005\\.");
}

TEST(ReadXrefBlockTest, HeldBlockIsNotReadAgain) {
  BaseImage image = sonda::BuildBase(PlainRecords(300, 10));  // three xref blocks
  auto base = OpenImage(image);
  const int64_t after_open = sonda::RecordFileStats(base->xref_file).blocks_read;
  sonda::ReadXrefBlock(1, *base);
  EXPECT_EQ(sonda::RecordFileStats(base->xref_file).blocks_read, after_open);
  sonda::ReadXrefBlock(3, *base);
  sonda::ReadXrefBlock(2, *base);
  EXPECT_EQ(base->xref_block, 2);
  EXPECT_EQ(sonda::RecordFileStats(base->xref_file).blocks_read, after_open + 2);
  EXPECT_EQ(sonda::RecordFileStats(base->xref_file).seeks, 2);
}

TEST(OpenBaseTest, OpensAgainAndClosesOnce) {
  BaseImage small = NumberedBlocks(3);
  BaseImage other = sonda::BuildBase(PlainRecords(5, 10));
  std::string other_dir = SaveImage(other);
  auto base = OpenImage(small);
  ReadMasterBlock(3, *base);
  sonda::OpenBase(sonda::MakeText(other_dir), sonda::MakeText("T"), *base);
  EXPECT_TRUE(base->is_open);
  EXPECT_EQ(base->window_block, 1);
  EXPECT_EQ(base->next_mfn, 6);
  EXPECT_EQ(base->leader.mfn, 0);
  sonda::CloseBase(*base);
  EXPECT_FALSE(base->is_open);
  EXPECT_TRUE(base->control_loaded);
  sonda::CloseBase(*base);  // closed: nothing happens
  EXPECT_FALSE(base->is_open);
}

void Rename(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

TEST(OpenBaseTest, FileNamesKeepTheNameAndFindOtherCases) {
  BaseImage image = sonda::BuildBase(PlainRecords(2, 10));
  struct Case {
    const char* stored;  // base name of the files on disk, before the extension
    const char* mst_ext;
    const char* xrf_ext;
    const char* given;
  };
  const Case cases[] = {
      {"cds", ".MST", ".XRF", "cds"},
      {"lilacs30", ".mst", ".xrf", "lilacs30"},
      {"CDS", ".MST", ".XRF", "cds"},
      {"Cds", ".Mst", ".xRf", "CDS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + std::string(c.mst_ext));
    std::string dir = SaveImage(image, "X");
    Rename(dir + "X.MST", dir + c.stored + c.mst_ext);
    Rename(dir + "X.XRF", dir + c.stored + c.xrf_ext);
    auto base = NewHandle();
    sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText(c.given), *base);
    EXPECT_EQ(base->next_mfn, 3);
    sonda::CloseBase(*base);
  }
}

TEST(OpenBaseTest, BackslashesInThePath) {
  std::string dir = SaveImage(sonda::BuildBase(PlainRecords(4, 10)));
  std::string windows_path = dir;
  for (char& c : windows_path) {
    if (c == '/') c = '\\';
  }
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(windows_path), sonda::MakeText("T"), *base);
  EXPECT_EQ(base->next_mfn, 5);
  sonda::CloseBase(*base);
}

TEST(OpenBaseTest, FilesThatCannotBeOpened) {
  std::string dir = SaveImage(sonda::BuildBase(PlainRecords(1, 10)));
  ::mkdir((dir + "D.MST").c_str(), 0755);
  std::ofstream(dir + "D.XRF") << "";
  std::ofstream(dir + "X.MST") << "";  // no X.XRF
  std::ofstream(dir + "plain") << "";
  struct Case {
    std::string path, name;
    const char* line;
    int code;
  };
  const Case cases[] = {
      {dir, "NONE", "Runtime error 002 at 0005:0001\\.", 2},
      {dir, "X", "Runtime error 002 at 0005:0002\\.", 2},
      {dir + "nodir/", "T", "Runtime error 003 at 0005:0001\\.", 3},
      {dir + "plain/", "T", "Runtime error 003 at 0005:0001\\.", 3},
      {dir, "D", "Runtime error 005 at 0005:0001\\.", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + c.name);
    EXPECT_RUNTIME_ERROR(
        {
          auto base = NewHandle();
          sonda::OpenBase(sonda::MakeText(c.path), sonda::MakeText(c.name), *base);
        },
        c.code, c.line);
  }
}

// The base is only read: a master file that may not be written is opened.
TEST(OpenBaseTest, ReadOnlyMasterFileIsRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file; nothing to test";
  std::string dir = SaveImage(sonda::BuildBase(PlainRecords(1, 10)));
  ASSERT_EQ(::chmod((dir + "T.MST").c_str(), 0444), 0);
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(dir), sonda::MakeText("T"), *base);
  EXPECT_TRUE(base->is_open);
  EXPECT_EQ(sonda::NextMfn(*base), 2);
}

}  // namespace
}  // namespace sonda_test
