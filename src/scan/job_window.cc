#include "scan/job_window.h"

namespace sonda {
namespace {

// Under jobs.mutex.
bool Stopped(const JobWindow& jobs) {
  return jobs.stopped || (jobs.stop != nullptr && jobs.stop->load());
}

// Under jobs.mutex: the next job may start.
bool RoomForNext(const JobWindow& jobs) {
  return jobs.next >= jobs.count || jobs.next - jobs.head < jobs.window || Stopped(jobs);
}

void Work(JobWindow& jobs, int worker) {
  for (;;) {
    size_t index = 0;
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(jobs.mutex);
      jobs.room.wait(lock, [&] { return RoomForNext(jobs); });
      if (jobs.next >= jobs.count) return;
      index = jobs.next++;
      last = jobs.next == jobs.count;
    }
    // The workers still waiting for room have nothing left to wait for.
    if (last) jobs.room.notify_all();
    jobs.job.run(jobs.job.context, worker, index);
    bool awaited = false;
    {
      std::lock_guard<std::mutex> lock(jobs.mutex);
      jobs.done[index] = true;
      awaited = index == jobs.head;
    }
    if (awaited) jobs.head_done.notify_one();
  }
}

}  // namespace

void StartJobs(JobWindow& jobs, int threads, size_t count, size_t window, Job job,
               const std::atomic<bool>* stop) {
  jobs.job = job;
  jobs.count = count;
  jobs.window = window;
  jobs.stop = stop;
  jobs.done = std::make_unique<bool[]>(count);
  jobs.threads.reserve(size_t(threads));
  for (int worker = 0; worker < threads; ++worker) {
    jobs.threads.emplace_back(Work, std::ref(jobs), worker);
  }
}

bool WaitForHeadJob(JobWindow& jobs, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(jobs.mutex);
  // A stop flag set by a signal handler wakes nobody: workers waiting for
  // room are woken here to see it.
  if (jobs.stop != nullptr && jobs.stop->load()) jobs.room.notify_all();
  if (!jobs.done[jobs.head]) jobs.head_done.wait_for(lock, wait);
  return jobs.done[jobs.head];
}

void ReleaseHeadJob(JobWindow& jobs) {
  {
    std::lock_guard<std::mutex> lock(jobs.mutex);
    ++jobs.head;
  }
  jobs.room.notify_one();
}

void StopJobs(JobWindow& jobs) {
  {
    std::lock_guard<std::mutex> lock(jobs.mutex);
    jobs.stopped = true;
  }
  jobs.room.notify_all();
}

void JoinJobs(JobWindow& jobs) {
  for (std::thread& thread : jobs.threads) {
    if (thread.joinable()) thread.join();
  }
  jobs.threads.clear();
}

JobWindow::~JobWindow() {
  if (threads.empty()) return;
  StopJobs(*this);
  JoinJobs(*this);
}

}  // namespace sonda
