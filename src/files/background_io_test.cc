// The helper thread's channels: what is asked is done once, whichever side
// waits for the other, and a child made by fork does its own requests.
#include "files/background_io.h"
#include "support/skip_reasons.h"

#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sonda {
namespace {

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "sonda-io-XXXXXX";
    fd_ = ::mkstemp(path_.data());
    ASSERT_GE(fd_, 0);
    bytes_.resize(64 * 1024);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = char(i * 7 + i / 251);
    ASSERT_EQ(::write(fd_, bytes_.data(), bytes_.size()), ssize_t(bytes_.size()));
    channel_ = OpenIoChannel();
    if (channel_ == nullptr) GTEST_SKIP() << sonda_test::kNoHelperThread;
  }
  void TearDown() override {
    CloseIoChannel(channel_);
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  IoRequest ReadOf(unsigned char* out, int64_t size, int64_t offset) const {
    return IoRequest{fd_, out, size, offset, false};
  }

  std::string path_;
  int fd_ = -1;
  std::string bytes_;
  IoChannel* channel_ = nullptr;
};

// Short waits on either side make the helper, or the asking side, go to
// sleep between requests: every way of handing over is crossed many times.
TEST_F(ChannelTest, EveryRequestIsServedOnceWhoeverWaits) {
  unsigned char out[4096];
  for (int round = 0; round < 300; ++round) {
    const int64_t offset = (round * 997) % int64_t(bytes_.size() - sizeof out);
    AskIo(*channel_, ReadOf(out, sizeof out, offset));
    IoRequest pending;
    ASSERT_TRUE(PendingIo(*channel_, pending));
    EXPECT_EQ(pending.offset, offset);
    if (round % 3 == 1) ::usleep(1000);  // the helper is done and sleeps
    const IoResult result = AwaitIo(*channel_);
    ASSERT_EQ(result.error, 0);
    ASSERT_EQ(result.bytes, int64_t(sizeof out));
    ASSERT_EQ(std::memcmp(out, bytes_.data() + offset, sizeof out), 0) << "round " << round;
    EXPECT_FALSE(PendingIo(*channel_, pending));
    if (round % 3 == 2) ::usleep(1000);  // the next request finds it asleep
  }
  EXPECT_EQ(AwaitIo(*channel_).bytes, 0);  // nothing in flight
}

TEST_F(ChannelTest, ReadsStopAtTheEndAndErrorsComeBack) {
  std::vector<unsigned char> out(8192);
  AskIo(*channel_, ReadOf(out.data(), 8192, int64_t(bytes_.size()) - 100));
  IoResult result = AwaitIo(*channel_);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.bytes, 100);
  AskIo(*channel_, IoRequest{-1, out.data(), 10, 0, false});
  result = AwaitIo(*channel_);
  EXPECT_EQ(result.error, EBADF);
  EXPECT_EQ(result.bytes, 0);
}

TEST_F(ChannelTest, WritesGoOnInOrder) {
  const std::string target = path_ + ".out";
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  std::string expected;
  std::vector<unsigned char> piece(1000);
  for (int n = 0; n < 50; ++n) {
    std::memset(piece.data(), 'a' + n % 26, piece.size());
    expected.append(reinterpret_cast<char*>(piece.data()), piece.size());
    AskIo(*channel_, IoRequest{out, piece.data(), int64_t(piece.size()), 0, true});
    ASSERT_EQ(AwaitIo(*channel_).bytes, int64_t(piece.size()));
  }
  ::close(out);
  std::string written(expected.size() + 1, '\0');
  const int in = ::open(target.c_str(), O_RDONLY);
  EXPECT_EQ(::read(in, written.data(), written.size()), ssize_t(expected.size()));
  ::close(in);
  ::unlink(target.c_str());
  written.resize(expected.size());
  EXPECT_EQ(written, expected);
}

// A fork leaves the helper behind: what the parent had asked for is done by
// the child itself, and so is everything the child asks.
TEST_F(ChannelTest, ChildOfForkServesItself) {
  unsigned char out[512];
  AskIo(*channel_, ReadOf(out, sizeof out, 512));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = AwaitIo(*channel_).bytes == 512 && std::memcmp(out, bytes_.data() + 512, 512) == 0;
    AskIo(*channel_, ReadOf(out, sizeof out, 1024));
    ok = ok && AwaitIo(*channel_).bytes == 512 && std::memcmp(out, bytes_.data() + 1024, 512) == 0;
    IoChannel* other = OpenIoChannel();
    if (other != nullptr) {
      AskIo(*other, ReadOf(out, sizeof out, 0));
      ok = ok && AwaitIo(*other).bytes == 512;
      CloseIoChannel(other);
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(AwaitIo(*channel_).bytes, 512);
}

// Threads that each wait on a channel of their own, on one processor, with
// reads the helper takes before their owner waits and that outlast its
// spin: a woken waiter then runs only after the next one has gone to
// sleep, and each must still be woken when its own request is served.
TEST(ChannelThreadsTest, EveryWaiterIsWokenWhoeverElseSleeps) {
  std::string path = ::testing::TempDir() + "sonda-io-XXXXXX";
  const int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0);
  constexpr int64_t kRead = 8 << 20;
  const std::vector<char> bytes(static_cast<size_t>(kRead), 'z');
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  constexpr int kThreads = 3;
  constexpr int kReads = 100;
  IoChannel* channels[kThreads] = {};
  for (IoChannel*& channel : channels) channel = OpenIoChannel();
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (channels[kThreads - 1] == nullptr || CPU_COUNT(&before) < 2) {
    for (IoChannel* channel : channels) CloseIoChannel(channel);
    ::close(fd);
    ::unlink(path.c_str());
    GTEST_SKIP() << sonda_test::kNoHelperThread;
  }
  // The helper keeps its processors; the waiters share one.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  int64_t read_bytes[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<unsigned char> out(static_cast<size_t>(kRead));
      for (int i = 0; i < kReads; ++i) {
        AskIo(*channels[t], IoRequest{fd, out.data(), kRead, 0, false});
        // Busy while the helper takes the request, as a program is.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(150);
        while (std::chrono::steady_clock::now() < until) {
        }
        read_bytes[t] += AwaitIo(*channels[t]).bytes;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(read_bytes[t], kReads * kRead) << "thread " << t;
    CloseIoChannel(channels[t]);
  }
  ::close(fd);
  ::unlink(path.c_str());
}

TEST(ChannelTableTest, ChannelsRunOutAndComeBack) {
  std::vector<IoChannel*> taken;
  while (IoChannel* channel = OpenIoChannel()) {
    taken.push_back(channel);
    ASSERT_LE(taken.size(), 16u);
  }
  if (taken.empty()) GTEST_SKIP() << sonda_test::kNoHelperThread;
  CloseIoChannel(taken.back());
  taken.pop_back();
  IoChannel* again = OpenIoChannel();
  EXPECT_NE(again, nullptr);
  CloseIoChannel(again);
  for (IoChannel* channel : taken) CloseIoChannel(channel);
}

}  // namespace
}  // namespace sonda
