#include "files/background_io.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>

#include "files/files_internal.h"
#include "platform/processors.h"
#include "platform/write_all.h"

namespace sonda {

// kAsked becomes kBusy when one side takes the request to do it: the helper
// when it comes to it, or the caller when it needs the result before the
// helper has started on it (the helper is busy with another file).
enum ChannelState : uint8_t { kIdle, kAsked, kBusy, kServed };

struct IoChannel {
  bool taken = false;  // under the helper's mutex
  IoRequest request;   // written before the state becomes kAsked
  IoResult result;     // written before the state becomes kServed
  std::atomic<uint8_t> state{kIdle};
  // Whether the request asked is a write, for choosing what to serve first
  // without reading a request that the caller may take back and replace.
  std::atomic<bool> asked_write{false};
};

namespace {

constexpr int kChannels = 4;  // the master file, the report, room to spare
// The helper makes no calls deeper than pread and write.
constexpr size_t kHelperStackBytes = 64 * 1024;
// How long either side keeps looking before it sleeps. Waking a sleeping
// thread costs more than the wait it saves while an audit runs, which asks
// for the next stretch well within this time; so the helper only sleeps
// when the run is paused (a prompt) or done.
constexpr int64_t kSpinMicroseconds = 300;

struct Helper {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake_helper = PTHREAD_COND_INITIALIZER;
  pthread_cond_t wake_caller = PTHREAD_COND_INITIALIZER;
  std::atomic<bool> helper_sleeping{false};
  // Callers asleep until one of their requests is served: several threads
  // may wait on channels of their own at once (sonda-scan's jobs,
  // sonda-export's workers), so a count, and every one woken to look.
  std::atomic<int> callers_sleeping{0};
  // False before the thread is started, when it cannot be, and in a child
  // after a fork (which has no helper): requests are then done at once.
  std::atomic<bool> alive{false};
  bool tried = false;  // under mutex
  IoChannel channels[kChannels];
};

Helper g_helper;

IoResult WriteFully(const IoRequest& r) {
  const WriteOutcome outcome = WriteAll(r.fd, r.data, size_t(r.size));
  return IoResult{outcome.bytes, outcome.calls, outcome.error};
}

int64_t Microseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `ready()` or about kSpinMicroseconds have passed.
template <typename Ready>
bool SpinUntil(Ready ready) {
  const int64_t start = Microseconds();
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    CpuRelax();
    if (i % 64 == 0 && Microseconds() - start >= kSpinMicroseconds) return ready();
  }
}

bool TakeRequest(IoChannel& channel) {
  uint8_t asked = kAsked;
  return channel.state.compare_exchange_strong(asked, kBusy, std::memory_order_seq_cst);
}

#if SONDA_BACKGROUND_IO
// The helper's side, and its start.

// The next request to serve: reads first, since the program waits on a
// read as soon as it reaches the end of its stretch, and on a write only
// when it has filled a whole buffer more.
IoChannel* NextAsked() {
  IoChannel* write = nullptr;
  for (IoChannel& channel : g_helper.channels) {
    if (channel.state.load(std::memory_order_seq_cst) != kAsked) continue;
    if (!channel.asked_write.load(std::memory_order_relaxed)) return &channel;
    if (write == nullptr) write = &channel;
  }
  return write;
}

void Serve(IoChannel& channel) {
  if (!TakeRequest(channel)) return;  // the caller took it
  channel.result = DoIo(channel.request);
  channel.state.store(kServed, std::memory_order_seq_cst);
  if (g_helper.callers_sleeping.load(std::memory_order_seq_cst) > 0) {
    pthread_mutex_lock(&g_helper.mutex);
    pthread_cond_broadcast(&g_helper.wake_caller);
    pthread_mutex_unlock(&g_helper.mutex);
  }
}

// Sleeping is announced before the last look for work, and asking looks at
// the announcement after the request is marked: one of the two always sees
// the other, so no request waits for a helper that is not coming.
void SleepUntilAsked() {
  pthread_mutex_lock(&g_helper.mutex);
  g_helper.helper_sleeping.store(true, std::memory_order_seq_cst);
  while (NextAsked() == nullptr) pthread_cond_wait(&g_helper.wake_helper, &g_helper.mutex);
  g_helper.helper_sleeping.store(false, std::memory_order_seq_cst);
  pthread_mutex_unlock(&g_helper.mutex);
}

void* ServeRequests(void*) {
  for (;;) {
    if (IoChannel* channel = NextAsked()) {
      Serve(*channel);
    } else if (!SpinUntil([] { return NextAsked() != nullptr; })) {
      SleepUntilAsked();
    }
  }
  return nullptr;
}

#ifndef _WIN32
// A child made by fork has no helper: what its parent had in flight is
// done by the child itself when it waits for it.
void ForgetHelperInChild() {
  g_helper.alive.store(false);
  pthread_mutex_init(&g_helper.mutex, nullptr);
  pthread_cond_init(&g_helper.wake_helper, nullptr);
  pthread_cond_init(&g_helper.wake_caller, nullptr);
  g_helper.helper_sleeping.store(false);
  g_helper.callers_sleeping.store(0);
}
#endif

bool SeveralProcessors() { return ProcessorsAvailable() >= 2; }

#endif  // SONDA_BACKGROUND_IO

// Under the mutex. A build with SONDA_BACKGROUND_IO off starts no helper,
// and neither does a single processor, which has no room for it.
void StartHelper() {
  if (g_helper.tried) return;
  g_helper.tried = true;
#if SONDA_BACKGROUND_IO
  if (!SeveralProcessors()) return;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kHelperStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
#ifdef _WIN32
  // Windows has neither signals to keep off the helper nor fork.
  const int error = pthread_create(&thread, &attributes, ServeRequests, nullptr);
  pthread_attr_destroy(&attributes);
  if (error != 0) return;
#else
  // Signals go to the program's own thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const int error = pthread_create(&thread, &attributes, ServeRequests, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  if (error != 0) return;
  pthread_atfork(nullptr, nullptr, ForgetHelperInChild);
#endif
  g_helper.alive.store(true);
#endif
}

void ServeHere(IoChannel& channel) {
  channel.result = DoIo(channel.request);
  channel.state.store(kServed);
}

void SleepUntilServed(IoChannel& channel) {
  pthread_mutex_lock(&g_helper.mutex);
  // As with the helper's sleep: counted before the last look, and the
  // helper looks at the count after it marks the request served.
  g_helper.callers_sleeping.fetch_add(1, std::memory_order_seq_cst);
  while (channel.state.load(std::memory_order_seq_cst) != kServed) {
    pthread_cond_wait(&g_helper.wake_caller, &g_helper.mutex);
  }
  g_helper.callers_sleeping.fetch_sub(1, std::memory_order_seq_cst);
  pthread_mutex_unlock(&g_helper.mutex);
}

}  // namespace

IoResult DoIo(const IoRequest& request) {
  return request.write ? WriteFully(request) : ReadFullyAt(request);
}

IoChannel* OpenIoChannel() {
  pthread_mutex_lock(&g_helper.mutex);
  StartHelper();
  IoChannel* found = nullptr;
  if (g_helper.alive.load()) {
    for (IoChannel& channel : g_helper.channels) {
      if (channel.taken) continue;
      channel.taken = true;
      found = &channel;
      break;
    }
  }
  pthread_mutex_unlock(&g_helper.mutex);
  return found;
}

void CloseIoChannel(IoChannel* channel) {
  if (channel == nullptr) return;
  AwaitIo(*channel);
  pthread_mutex_lock(&g_helper.mutex);
  channel->taken = false;
  pthread_mutex_unlock(&g_helper.mutex);
}

void AskIo(IoChannel& channel, const IoRequest& request) {
  channel.request = request;
  channel.result = IoResult{};
  if (!g_helper.alive.load(std::memory_order_relaxed)) {
    ServeHere(channel);
    return;
  }
  channel.asked_write.store(request.write, std::memory_order_relaxed);
  channel.state.store(kAsked, std::memory_order_seq_cst);
  if (g_helper.helper_sleeping.load(std::memory_order_seq_cst)) {
    pthread_mutex_lock(&g_helper.mutex);
    pthread_cond_signal(&g_helper.wake_helper);
    pthread_mutex_unlock(&g_helper.mutex);
  }
}

bool PendingIo(const IoChannel& channel, IoRequest& request) {
  if (channel.state.load(std::memory_order_relaxed) == kIdle) return false;
  request = channel.request;
  return true;
}

void DropIo(IoChannel& channel) {
  uint8_t asked = kAsked;
  if (channel.state.compare_exchange_strong(asked, kIdle, std::memory_order_seq_cst)) return;
  AwaitIo(channel);
}

IoResult AwaitIo(IoChannel& channel) {
  if (channel.state.load(std::memory_order_relaxed) == kIdle) return IoResult{};
  if (TakeRequest(channel)) {
    ServeHere(channel);  // the helper has not started on it: no use waiting
  } else if (channel.state.load(std::memory_order_acquire) != kServed) {
    if (!g_helper.alive.load()) {
      ServeHere(channel);  // the helper of the parent of a fork had it
    } else if (!SpinUntil([&] { return channel.state.load(std::memory_order_acquire) == kServed; })) {
      SleepUntilServed(channel);
    }
  }
  const IoResult result = channel.result;
  channel.state.store(kIdle, std::memory_order_relaxed);
  return result;
}

}  // namespace sonda
