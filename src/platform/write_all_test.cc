// Writing every byte: through pipes that have no room, whose reader has
// gone or is stalled while a stop is pending, and the signal-safe form.
#include "platform/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "platform/stop_signals.h"
#include "platform/write_signals.h"

namespace sonda {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  explicit Pipe(bool write_blocks) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end = ends[0];
    write_end = ends[1];
    if (!write_blocks) ::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

// Far more than a pipe holds.
std::string Bytes() {
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
  return bytes;
}

std::string ReadAll(int fd) {
  std::string got;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
  return got;
}

// Every byte, in order, through a pipe that keeps running out of room, with
// and without blocking and under either rule.
TEST(WriteAllTest, EveryByteThroughAPipeThatFills) {
  const std::string bytes = Bytes();
  for (bool blocks : {true, false}) {
    for (StopRule rule : {StopRule::GiveUp, StopRule::Wait}) {
      SCOPED_TRACE(std::string(blocks ? "blocking" : "without blocking") +
                   (rule == StopRule::Wait ? ", waiting" : ""));
      Pipe pipe(blocks);
      std::string got;
      std::thread reader([&] { got = ReadAll(pipe.read_end); });
      const WriteOutcome outcome = WriteAll(pipe.write_end, bytes.data(), bytes.size(), rule);
      ::close(pipe.write_end);
      pipe.write_end = -1;
      reader.join();
      EXPECT_EQ(outcome.error, 0);
      EXPECT_EQ(outcome.bytes, int64_t(bytes.size()));
      EXPECT_GE(outcome.calls, 1);
      EXPECT_TRUE(got == bytes);
    }
  }
}

TEST(WriteAllTest, FailuresEndTheWriteWithTheirErrno) {
  TurnWriteSignalsIntoErrors();
  {
    Pipe pipe(true);
    ::close(pipe.read_end);
    pipe.read_end = -1;
    EXPECT_EQ(WriteAll(pipe.write_end, "x", 1).error, EPIPE) << "a reader that has gone";
  }
  const int full = ::open("/dev/full", O_WRONLY);
  if (full >= 0) {
    EXPECT_EQ(WriteAll(full, "x", 1).error, ENOSPC);
    ::close(full);
  }
}

// A stop cannot be taken back, so each case runs in a child of its own. A
// stalled reader gives the write up (EINTR) once a stop is pending, whether
// the descriptor blocks or not, after the bytes that fitted.
TEST(WriteAllTest, APendingStopGivesUpAWriteNobodyTakes) {
  const std::string bytes = Bytes();
  for (bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "blocking" : "without blocking");
    EXPECT_EXIT(
        {
          Pipe pipe(blocks);
          NoteStop(SIGTERM);
          const WriteOutcome outcome = WriteAll(pipe.write_end, bytes.data(), bytes.size());
          const bool given_up =
              outcome.error == EINTR && outcome.bytes > 0 && outcome.bytes < int64_t(bytes.size());
          std::_Exit(given_up ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The paced rule on a descriptor that blocks: every write waits for room
// first and takes no more than a pipe takes whole, so that a stop noted
// on another thread, which cuts no call of this one short, is still seen.
TEST(WriteAllTest, ThePacedRuleSeesAStopNotedElsewhere) {
  const std::string bytes = Bytes();
  EXPECT_EXIT(
      {
        alarm(20);  // a write that blocked would hold the test up forever
        Pipe pipe(true);
        std::string got;
        std::thread reader([&] { got = ReadAll(pipe.read_end); });
        WriteOutcome outcome =
            WriteAll(pipe.write_end, bytes.data(), bytes.size(), StopRule::Paced);
        ::close(pipe.write_end);
        reader.join();
        if (outcome.error != 0 || got != bytes) std::_Exit(1);
        Pipe stalled(true);  // nobody reads
        std::thread([] {
          ::usleep(100 * 1000);
          NoteStop(SIGTERM);
        }).detach();
        outcome = WriteAll(stalled.write_end, bytes.data(), bytes.size(), StopRule::Paced);
        std::_Exit(outcome.error == EINTR && outcome.bytes < int64_t(bytes.size()) ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// The terminal's rule: a pending stop does not cut the write short; it
// ends when the reader has taken every byte.
TEST(WriteAllTest, TheWaitingRuleWritesOnThroughAStop) {
  const std::string bytes = Bytes();
  EXPECT_EXIT(
      {
        Pipe pipe(false);
        NoteStop(SIGINT);
        std::string got;
        std::thread reader([&] { got = ReadAll(pipe.read_end); });
        const WriteOutcome outcome =
            WriteAll(pipe.write_end, bytes.data(), bytes.size(), StopRule::Wait);
        ::close(pipe.write_end);
        reader.join();
        std::_Exit(outcome.error == 0 && got == bytes ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WriteAllTest, TheSignalSafeFormWritesAllOrSaysItCouldNot) {
  TurnWriteSignalsIntoErrors();
  const std::string bytes = Bytes();
  {
    Pipe pipe(false);
    std::string got;
    std::thread reader([&] { got = ReadAll(pipe.read_end); });
    EXPECT_TRUE(WriteAllSignalSafe(pipe.write_end, bytes.data(), bytes.size()));
    ::close(pipe.write_end);
    pipe.write_end = -1;
    reader.join();
    EXPECT_TRUE(got == bytes);
  }
  {
    Pipe pipe(false);  // nobody reads: no room comes
    EXPECT_FALSE(WriteAllSignalSafe(pipe.write_end, bytes.data(), bytes.size()));
  }
  {
    Pipe pipe(true);
    ::close(pipe.read_end);
    pipe.read_end = -1;
    EXPECT_FALSE(WriteAllSignalSafe(pipe.write_end, "x", 1));
  }
}

}  // namespace
}  // namespace sonda
