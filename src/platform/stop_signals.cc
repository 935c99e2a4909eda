#include "platform/stop_signals.h"

#include <atomic>

namespace sonda {
namespace {

// Lock-free, so that a signal handler may store into it and the helper
// thread may read it.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int PendingStop() { return g_stop_signal.load(std::memory_order_relaxed); }

bool StopPending() { return PendingStop() != 0; }

void NoteStop(int signal_number) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal_number, std::memory_order_relaxed);
}

}  // namespace sonda
