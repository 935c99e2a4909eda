// The process as main sets it up: processors by affinity, terminals told
// from other descriptors, and the first Ctrl-C only noted.
#include "platform/interrupt.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

TEST(ProcessTest, ProcessorsAreThoseTheProcessMayRunOn) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(sonda::ProcessorsAvailable(), CPU_COUNT(&saved));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(sonda::ProcessorsAvailable(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(ProcessTest, TerminalsToldFromOtherDescriptors) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  EXPECT_FALSE(sonda::StreamIsTerminal(ends[0]));
  EXPECT_FALSE(sonda::StreamIsTerminal(ends[1]));
  EXPECT_FALSE(sonda::StreamIsTerminal(null_fd));
  EXPECT_FALSE(sonda::StreamIsTerminal(-1));
  close(ends[0]);
  close(ends[1]);
  close(null_fd);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal to be had";
  }
  const int follower = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(follower, 0);
  EXPECT_TRUE(sonda::StreamIsTerminal(follower));
  close(follower);
  close(master);
}

std::atomic<bool> g_flag{false};

TEST(ProcessTest, FirstInterruptNotedSecondEndsTheProgram) {
  EXPECT_EXIT(
      {
        sonda::CatchFirstInterrupt(&g_flag);
        std::raise(SIGINT);
        if (!g_flag.load()) std::_Exit(1);
        std::raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
