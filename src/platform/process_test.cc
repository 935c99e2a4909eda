// The process as main sets it up: processors by affinity, terminals told
// from other descriptors, and the first Ctrl-C only noted.
#include "platform/process.h"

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
  EXPECT_EQ(sonda::UsableProcessors(), CPU_COUNT(&saved));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(sonda::UsableProcessors(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(ProcessTest, TerminalsToldFromOtherDescriptors) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  EXPECT_FALSE(sonda::DescriptorIsTerminal(ends[0]));
  EXPECT_FALSE(sonda::DescriptorIsTerminal(ends[1]));
  EXPECT_FALSE(sonda::DescriptorIsTerminal(null_fd));
  EXPECT_FALSE(sonda::DescriptorIsTerminal(-1));
  close(ends[0]);
  close(ends[1]);
  close(null_fd);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal to be had";
  }
  const int follower = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(follower, 0);
  EXPECT_TRUE(sonda::DescriptorIsTerminal(follower));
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

// Each stop signal caught once, the first one named; a second of the same
// ends the program.
TEST(ProcessTest, FirstStopNotedWhicheverItIs) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          sonda::CatchFirstStops(&g_flag);
          std::raise(signal_number);
          std::raise(SIGINT);
          if (!g_flag.load() || sonda::FirstStopSignal() != signal_number) std::_Exit(1);
          std::raise(signal_number);
          std::_Exit(0);
        },
        testing::KilledBySignal(signal_number), "");
  }
}

// A signal sent while held comes once released.
TEST(ProcessTest, HeldSignalsComeAfterTheRelease) {
  EXPECT_EXIT(
      {
        sonda::CatchFirstStops(&g_flag);
        sonda::HoldStopSignals();
        std::raise(SIGTERM);
        if (g_flag.load()) std::_Exit(1);
        sonda::ReleaseStopSignals();
        std::_Exit(g_flag.load() && sonda::FirstStopSignal() == SIGTERM ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
