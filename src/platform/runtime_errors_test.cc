// The words of a failure: the system's where it gave an error code, the
// table's for the runtime error otherwise.
#include "platform/runtime_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

namespace sonda {
namespace {

TEST(RuntimeErrorWordsTest, TheSystemsWordsOrTheTables) {
  struct Case {
    int number;
    int system_error;
    const char* words;
  };
  const Case cases[] = {
      // Both 101, and told apart by the system's words.
      {kErrDiskWrite, ENOSPC, "No space left on device"},
      {kErrDiskWrite, EFBIG, "File too large"},
      {kErrFileNotFound, ENOENT, "No such file or directory"},
      // No code from the system: the table's words.
      {kErrDiskWrite, 0, "the disk is full"},
      {kErrFileNotFound, 0, "file not found"},
      {kErrDiskRead, 0, "a read found fewer bytes than the file should hold"},
      {kErrHeapOverflow, 0, "out of memory"},
      {kErrOverflow, 0, "arithmetic overflow on values read from the base"},
      // A number the table does not hold.
      {7, 0, "general failure"},
      {999, 0, "general failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_STREQ(FailureWords(c.number, c.system_error), c.words);
  }
  EXPECT_STRNE(SystemErrorWords(1 << 20), nullptr) << "an errno the system does not know";
}

TEST(RuntimeErrorWordsTest, OneRowPerNumberEachWithWordsAndCause) {
  std::set<int> numbers;
  for (const RuntimeErrorRow& row : RuntimeErrorTable()) {
    SCOPED_TRACE(row.number);
    EXPECT_TRUE(numbers.insert(row.number).second) << "twice";
    EXPECT_GT(std::string(row.words).size(), 0u);
    EXPECT_GT(std::string(row.cause).size(), 0u);
    EXPECT_STREQ(RuntimeErrorWords(row.number), row.words);
  }
}

}  // namespace
}  // namespace sonda
