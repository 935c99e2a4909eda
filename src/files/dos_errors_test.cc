// The one table where errno becomes a DOS error number: every row, on the
// read side and on the write side, and what the table does not name.
#include "files/dos_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace sonda {
namespace {

struct Row {
  int error;
  int read_side;
  int write_side;
};

TEST(DosErrorTest, EveryRowOnBothSides) {
  const Row rows[] = {
      {ENOENT, 2, 2},
      {ENOTDIR, 3, 3},
      {ENAMETOOLONG, 3, 3},
      {EMFILE, 4, 4},
      {ENFILE, 4, 4},
      {EACCES, 5, 5},
      {EPERM, 5, 5},
      {EROFS, 5, 5},
      {EISDIR, 5, 5},
      {ETXTBSY, 5, 5},
      {ENOSPC, 101, 101},
      {EDQUOT, 101, 101},
      {EFBIG, 101, 101},
      {EIO, 161, 160},
      {ENXIO, 152, 152},
      {ENODEV, 152, 152},
      {ESPIPE, 156, 156},
      // Anything else is a general failure.
      {EINVAL, 162, 162},
      {EPIPE, 162, 162},
      {ECONNRESET, 162, 162},
      {EAGAIN, 162, 162},
      {0, 162, 162},
      {-1, 162, 162},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error > 0 ? strerrorname_np(row.error) : "no errno");
    EXPECT_EQ(DosError(row.error, IoSide::Read), row.read_side);
    EXPECT_EQ(DosError(row.error, IoSide::Write), row.write_side);
  }
}

}  // namespace
}  // namespace sonda
