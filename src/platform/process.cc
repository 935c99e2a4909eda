#include "platform/process.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace sonda {
namespace {

// Lock-free, so that the handler may read it on whatever thread the signal
// lands.
std::atomic<std::atomic<bool>*> g_interrupt_flag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnFirstInterrupt(int) {
  std::atomic<bool>* flag = g_interrupt_flag.load();
  if (flag != nullptr) flag->store(true);
}

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

bool DescriptorIsTerminal(int fd) { return isatty(fd) == 1; }

void CatchFirstInterrupt(std::atomic<bool>* flag) {
  g_interrupt_flag.store(flag);
  struct sigaction action {};
  action.sa_handler = OnFirstInterrupt;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace sonda
