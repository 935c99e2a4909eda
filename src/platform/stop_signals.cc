#include "platform/stop_signals.h"

namespace sonda {

namespace stop_detail {
// Lock-free, so that a signal handler may store into it and the helper
// thread may read it.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace stop_detail

void NoteStop(int signal_number) {
  int none = 0;
  stop_detail::g_stop_signal.compare_exchange_strong(none, signal_number,
                                                     std::memory_order_relaxed);
}

}  // namespace sonda
