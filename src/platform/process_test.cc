// The process as main sets it up: processors by affinity, terminals told
// from other descriptors, and the first stop signal only noted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/fatal.h"
#include "platform/interrupt.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"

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

std::string KeptFileName() { return testing::TempDir() + "sonda-kept-" + std::to_string(getpid()); }

// Makes a file and keeps it to be removed on the way out.
void MakeKeptFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || sonda::KeepFileToRemove(path) < 0) std::_Exit(2);
  close(fd);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The first stop signal is only noted; a second one ends the program as
// the signal ends it, the kept files removed first.
TEST(ProcessTest, FirstStopNotedSecondEndsTheProgram) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string kept = KeptFileName();
    EXPECT_EXIT(
        {
          sonda::CatchStopSignals(&g_flag);
          MakeKeptFile(kept);
          std::raise(signal_number);
          if (!g_flag.load() || sonda::PendingStop() != signal_number || !Exists(kept)) {
            std::_Exit(1);
          }
          std::raise(signal_number);
          std::_Exit(0);
        },
        testing::KilledBySignal(signal_number), "");
    EXPECT_FALSE(Exists(kept));
    unlink(kept.c_str());
  }
}

// A program that does not end after the stop is ended by the watchdog, as
// the stop's signal ends it.
TEST(ProcessTest, TheWatchdogEndsAProgramThatDoesNotStop) {
  const std::string kept = KeptFileName();
  EXPECT_EXIT(
      {
        sonda::CatchStopSignals(&g_flag);
        MakeKeptFile(kept);
        std::raise(SIGTERM);
        for (;;) pause();
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(Exists(kept));
  unlink(kept.c_str());
}

// A read that waits is cut short by the stop rather than resumed, on the
// thread the signal lands on; a signal ignored from the start stays so.
TEST(ProcessTest, AStopCutsAWaitShortAndAnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        sonda::CatchStopSignals(&g_flag);
        std::raise(SIGHUP);
        if (sonda::StopPending()) std::_Exit(1);
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(2);
        const pthread_t reader = pthread_self();
        std::thread([reader] {
          usleep(50 * 1000);
          pthread_kill(reader, SIGTERM);
        }).detach();
        char byte;
        const ssize_t n = read(ends[0], &byte, 1);  // nobody writes
        std::_Exit(n < 0 && errno == EINTR && g_flag.load() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// A stop sent while held, and the watchdog of one sent before, come once
// released: the step between runs whole.
TEST(ProcessTest, HeldStopsComeAfterTheRelease) {
  EXPECT_EXIT(
      {
        sonda::CatchStopSignals(&g_flag);
        sonda::HoldStopSignals();
        std::raise(SIGTERM);
        if (g_flag.load() || sonda::StopPending()) std::_Exit(1);
        sonda::ReleaseStopSignals();
        std::_Exit(g_flag.load() && sonda::PendingStop() == SIGTERM ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        sonda::CatchStopSignals(&g_flag);
        std::raise(SIGINT);
        sonda::HoldStopSignals();
        std::raise(SIGINT);
        sleep(sonda::kStopWatchdogSeconds + 1);
        sonda::ReleaseStopSignals();
        std::_Exit(3);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
