// Jobs on threads within a window: each runs once, never further ahead of
// the head than the window, one at a time on each worker; a stop, by call
// or by a flag set from outside, lets the rest run through.
#include "scan/job_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace sonda_test {
namespace {

struct Tally {
  size_t window = 1;
  int threads = 1;
  std::unique_ptr<std::atomic<int>[]> runs;
  std::unique_ptr<std::atomic<bool>[]> busy;  // per worker
  std::atomic<size_t> released{0};            // raised just before each release
  std::atomic<int> faults{0};
  std::atomic<bool> hold_first{false};  // job 0 waits while this is true
};

void CountRun(void* context, int worker, size_t index) {
  Tally& tally = *static_cast<Tally*>(context);
  if (worker < 0 || worker >= tally.threads || tally.busy[size_t(worker)].exchange(true)) {
    ++tally.faults;
    return;
  }
  if (index >= tally.released.load() + tally.window) ++tally.faults;
  while (index == 0 && tally.hold_first.load()) std::this_thread::yield();
  ++tally.runs[index];
  tally.busy[size_t(worker)].store(false);
}

void Prepare(Tally& tally, int threads, size_t count, size_t window) {
  tally.threads = threads;
  tally.window = window;
  tally.runs = std::make_unique<std::atomic<int>[]>(count);
  tally.busy = std::make_unique<std::atomic<bool>[]>(size_t(threads));
}

TEST(JobWindowTest, EachJobOnceInTheWindow) {
  struct Case {
    int threads;
    size_t count, window;
  };
  const Case cases[] = {{1, 1, 1},      {1, 50, 1}, {4, 200, 3},     {16, 500, 2},
                        {64, 300, 200}, {3, 2, 10}, {256, 1000, 520}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.threads << " threads, " << c.count << " jobs, window " << c.window);
    Tally tally;
    Prepare(tally, c.threads, c.count, c.window);
    sonda::JobWindow jobs;
    sonda::StartJobs(jobs, c.threads, c.count, c.window, sonda::Job{CountRun, &tally}, nullptr);
    for (size_t i = 0; i < c.count; ++i) {
      while (!sonda::WaitForHeadJob(jobs, std::chrono::milliseconds(50))) {
      }
      EXPECT_EQ(tally.runs[i].load(), 1) << i;
      ++tally.released;
      sonda::ReleaseHeadJob(jobs);
    }
    sonda::JoinJobs(jobs);
    EXPECT_EQ(tally.faults.load(), 0);
  }
}

TEST(JobWindowTest, TheHeadJobIsAwaitedInSteps) {
  Tally tally;
  Prepare(tally, 2, 3, 1);
  tally.hold_first = true;
  sonda::JobWindow jobs;
  sonda::StartJobs(jobs, 2, 3, 1, sonda::Job{CountRun, &tally}, nullptr);
  EXPECT_FALSE(sonda::WaitForHeadJob(jobs, std::chrono::milliseconds(1)));
  tally.hold_first = false;
  while (!sonda::WaitForHeadJob(jobs, std::chrono::milliseconds(50))) {
  }
  EXPECT_EQ(tally.runs[0].load(), 1);
  EXPECT_EQ(tally.runs[1].load(), 0);  // the window of one held it back
  sonda::StopJobs(jobs);
  sonda::JoinJobs(jobs);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(tally.runs[i].load(), 1) << i;
}

TEST(JobWindowTest, StoppedTheRestRunThrough) {
  for (bool by_flag : {false, true}) {
    SCOPED_TRACE(by_flag ? "stop flag" : "StopJobs");
    Tally tally;
    Prepare(tally, 4, 1000, 2);
    tally.window = 1000;  // the window no longer holds jobs back
    std::atomic<bool> stop{false};
    sonda::JobWindow jobs;
    sonda::StartJobs(jobs, 4, 1000, 2, sonda::Job{CountRun, &tally}, &stop);
    while (!sonda::WaitForHeadJob(jobs, std::chrono::milliseconds(50))) {
    }
    if (by_flag) {
      stop = true;  // as a signal handler sets it: nobody is woken by it
      sonda::WaitForHeadJob(jobs, std::chrono::milliseconds(1));
    } else {
      sonda::StopJobs(jobs);
    }
    sonda::JoinJobs(jobs);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(tally.runs[i].load(), 1) << i;
    EXPECT_EQ(tally.faults.load(), 0);
  }
}

}  // namespace
}  // namespace sonda_test
