// Jobs 0 to count-1 on a few threads, started in order and never more than
// `window` ahead of the head, the first job the caller has not yet released:
// the caller waits for each job in turn and releases it once it is done
// with it. The window bounds what the jobs ahead keep for their turn.
//
// A worker waiting for room in the window is woken alone when room for one
// more job opens, and the caller only when the job it waits for finishes:
// wake-ups per job stay the same however many threads run.
//
// Once stopped (StopJobs, or the stop flag it is given set), the window
// holds no job back: every job still runs, once, and is expected to see the
// stop and return at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sonda {

// What a job does: runs job `index` on worker `worker` (0 to threads-1, so
// that a worker can keep buffers of its own from one job to the next).
struct Job {
  void (*run)(void* context, int worker, size_t index) = nullptr;
  void* context = nullptr;
};

struct JobWindow {
  Job job;
  size_t count = 0;
  size_t window = 1;
  const std::atomic<bool>* stop = nullptr;
  std::vector<std::thread> threads;
  std::mutex mutex;                   // the fields below
  std::condition_variable room;       // workers wait here for room in the window
  std::condition_variable head_done;  // the caller waits here for the head job
  size_t next = 0;                    // the next job to start
  size_t head = 0;                    // the first job not released
  bool stopped = false;
  std::unique_ptr<bool[]> done;
  JobWindow() = default;
  JobWindow(const JobWindow&) = delete;
  JobWindow& operator=(const JobWindow&) = delete;
  ~JobWindow();  // stops and joins what is still running
};

// Starts `threads` workers on `count` jobs. `stop` (may be nullptr) is read
// by the workers and in WaitForHeadJob: a signal handler may set it.
// REQUIRES: threads >= 1 when count > 0, window >= 1, `jobs` not started.
void StartJobs(JobWindow& jobs, int threads, size_t count, size_t window, Job job,
               const std::atomic<bool>* stop);

// Waits at most `wait` for the head job to finish; true once it has.
// REQUIRES: a head job (fewer jobs released than count).
bool WaitForHeadJob(JobWindow& jobs, std::chrono::milliseconds wait);

// The caller is done with the head job: the next job is the head, and room
// for one more opens.
void ReleaseHeadJob(JobWindow& jobs);

// Stops: the jobs left are started at once (see above).
void StopJobs(JobWindow& jobs);

// Waits until every worker has ended. REQUIRES: every job will end (all
// released, or stopped).
void JoinJobs(JobWindow& jobs);

}  // namespace sonda
