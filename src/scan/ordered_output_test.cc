// The output of bases in order: held until its turn (in memory, then in a
// scratch file), straight out after it, and failures of either kind told.
#include "scan/ordered_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "support/test_dirs.h"

namespace sonda_test {
namespace {

// Standard output as a file of the test's own.
struct OutputFile {
  std::string path = NewTestDir("sonda-ordered") + "/out";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  sonda::StandardOutput out;
  explicit OutputFile(const std::atomic<bool>* stop = nullptr) {
    sonda::OpenStandardOutput(out, fd, stop);
  }
  ~OutputFile() {
    sonda::CloseStandardOutput(out);
    close(fd);
  }
  std::string Text() const {
    std::string text;
    char buffer[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n) {
      text.append(buffer, size_t(n));
    }
    return text;
  }
};

// `bytes` of numbered lines of 1,000 to 7,000 bytes, as WriteLines writes
// them.
std::string Lines(char tag, size_t bytes) {
  std::string all;
  for (size_t n = 0; all.size() < bytes; ++n) {
    std::string piece(std::to_string(n) + tag);
    piece.resize(size_t(1000 + n % 7 * 1000), tag);
    piece.back() = '\n';
    all += piece;
  }
  return all;
}

// Lines(tag, bytes) written in pieces of whole lines.
std::string WriteLines(sonda::HeldOutput& held, char tag, size_t bytes) {
  const std::string all = Lines(tag, bytes);
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at) + 1;
    EXPECT_EQ(sonda::WriteHeld(&held, all.data() + at, end - at), 0);
    at = end;
  }
  return all;
}

TEST(OrderedOutputTest, HeldUntilItsTurnThenStraightOut) {
  const size_t kHeld = sonda::kHeldInMemoryBytes;
  for (size_t before : {size_t(0), size_t(100), kHeld - 1, kHeld, kHeld + 1, 5 * kHeld}) {
    SCOPED_TRACE(before);
    OutputFile file;
    sonda::HeldOutput first, second;
    first.out = second.out = &file.out;
    // The second base is made first, the first in part, before either turn.
    const std::string second_before = WriteLines(second, 'b', before);
    const std::string first_before = WriteLines(first, 'a', before);
    EXPECT_EQ(file.Text(), "");
    ASSERT_EQ(sonda::StartTurn(first), 0);
    const std::string first_after = WriteLines(first, 'A', 3000);
    EXPECT_EQ(file.Text(), first_before + first_after);
    ASSERT_EQ(sonda::StartTurn(second), 0);
    const std::string second_after = WriteLines(second, 'B', 3000);
    EXPECT_EQ(file.Text(), first_before + first_after + second_before + second_after);
    EXPECT_EQ(sonda::HoldingError(first), 0);
    EXPECT_EQ(sonda::HoldingError(second), 0);
  }
}

TEST(OrderedOutputTest, TheFirstFailedWriteEndsTheOutput) {
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  sonda::StandardOutput out;
  sonda::OpenStandardOutput(out, ends[1], nullptr);
  EXPECT_EQ(sonda::WriteOutput(out, "line\n", 5), sonda::kWriteReaderGone);
  EXPECT_EQ(sonda::OutputError(out), sonda::kWriteReaderGone);
  sonda::HeldOutput held;
  held.out = &out;
  ASSERT_EQ(sonda::StartTurn(held), 0);
  EXPECT_EQ(sonda::WriteHeld(&held, "more\n", 5), sonda::kWriteReaderGone);
  sonda::CloseStandardOutput(out);
  close(ends[1]);
}

TEST(OrderedOutputTest, ScratchFileThatCannotBeMade) {
  OutputFile file;
  const std::string missing = NewTestDir("sonda-ordered") + "/missing";
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", missing.c_str(), 1);
  sonda::HeldOutput held;
  held.out = &file.out;
  const std::string piece(sonda::kHeldInMemoryBytes, 'x');
  EXPECT_EQ(sonda::WriteHeld(&held, piece.data(), piece.size()), 0);
  EXPECT_NE(sonda::WriteHeld(&held, "y\n", 2), 0);
  EXPECT_NE(sonda::HoldingError(held), 0);
  if (saved != nullptr) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(OrderedOutputTest, ScratchFileThatCannotBeReadBack) {
  OutputFile file;
  sonda::HeldOutput held;
  held.out = &file.out;
  WriteLines(held, 'a', 3 * sonda::kHeldInMemoryBytes);
  ASSERT_GE(held.spill.fd, 0);
  // The scratch file's descriptor now only writes: reading it back fails.
  const int write_only = open("/dev/null", O_WRONLY);
  ASSERT_GE(write_only, 0);
  ASSERT_GE(dup2(write_only, held.spill.fd), 0);
  close(write_only);
  EXPECT_NE(sonda::StartTurn(held), 0);
  EXPECT_LT(held.spill.fd, 0);
}

// Once the stop is set nothing more is begun: the output ends with the
// lines written before it, and a base whose turn comes then writes none of
// what it held.
TEST(OrderedOutputTest, NothingIsBegunOnceTheStopIsSet) {
  std::atomic<bool> stop{false};
  OutputFile file(&stop);
  sonda::HeldOutput first, second;
  first.out = second.out = &file.out;
  const std::string written = WriteLines(first, 'a', 100);
  WriteLines(second, 'b', 3 * sonda::kHeldInMemoryBytes);
  ASSERT_EQ(sonda::StartTurn(first), 0);
  stop = true;
  EXPECT_EQ(sonda::WriteHeld(&first, "late\n", 5), 0);
  EXPECT_EQ(sonda::StartTurn(second), 0);
  EXPECT_EQ(file.Text(), written);
  EXPECT_EQ(sonda::OutputError(file.out), 0);
}

// In a child of its own, with a file size limit of `limit`: a base's
// output held in a scratch file written out to `out`. 0 when that fails
// as the limit makes it fail.
int ReadBackUnderALimit(sonda::StandardOutput& out, size_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  sonda::HeldOutput held;
  held.out = &out;
  WriteLines(held, 'a', 5 * sonda::kHeldInMemoryBytes);
  const rlimit size{rlim_t(limit), rlim_t(limit)};
  setrlimit(RLIMIT_FSIZE, &size);
  sonda::StartTurn(held);
  const bool said =
      sonda::OutputFailureWords(out) == "File too large; the output ends with its last whole line";
  return sonda::OutputError(out) == sonda::kErrDiskWrite && said ? 0 : 1;
}

// Output kept in a scratch file goes out in pieces of whole lines: a file
// size limit reached in the middle of it leaves the output at the end of a
// line, whichever byte the limit falls on (one in a child of its own each).
TEST(OrderedOutputTest, OutputReadBackFromAScratchFileEndsWithAWholeLine) {
  const size_t kHeld = sonda::kHeldInMemoryBytes;
  for (size_t limit : {kHeld - 1, kHeld + 10, 2 * kHeld + 3000, 3 * kHeld}) {
    SCOPED_TRACE(limit);
    OutputFile file;
    EXPECT_EXIT(std::_Exit(ReadBackUnderALimit(file.out, limit)), testing::ExitedWithCode(0), "");
    const std::string text = file.Text();
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), limit);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text, Lines('a', 5 * kHeld).substr(0, text.size()));
  }
}

}  // namespace
}  // namespace sonda_test
