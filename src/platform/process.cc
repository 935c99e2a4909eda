/*
 * Counts usable processors, tests descriptors for a terminal, and turns a first stop signal into a
 * flag the program can poll. Handler and ordinary code share two lock-free atomics: the flag's
 * address, stored before a handler is installed, and the first signal's number. A hold saves the
 * calling thread's signal mask and the release puts it back, so a release must follow a hold.
 */
#include "platform/process.h"

#include <pthread.h>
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

std::atomic<int> g_first_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What HoldStopSignals found, for ReleaseStopSignals to put back.
sigset_t g_mask_before_hold;

extern "C" void OnFirstInterrupt(int signal_number) {
  int none = 0;
  // Succeeds only while the value is 0, so SIGINT followed by SIGTERM still reads as SIGINT.
  g_first_stop.compare_exchange_strong(none, signal_number);
  std::atomic<bool>* flag = g_interrupt_flag.load();
  if (flag != nullptr) flag->store(true);
}

void Catch(int signal_number) {
  struct sigaction action {};
  action.sa_handler = OnFirstInterrupt;
  // The reset is per signal: after one SIGINT, a first SIGTERM is still caught if it was installed
  // too.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // The fixed-size set can be too small for the kernel's mask; the affinity call then fails and
  // the online count stands in.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

bool DescriptorIsTerminal(int fd) { return isatty(fd) == 1; }

void CatchFirstInterrupt(std::atomic<bool>* flag) {
  g_interrupt_flag.store(flag);
  Catch(SIGINT);
}

void CatchFirstStops(std::atomic<bool>* flag) {
  g_interrupt_flag.store(flag);
  for (int signal_number : kStopSignals) Catch(signal_number);
}

int FirstStopSignal() { return g_first_stop.load(); }

void HoldStopSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kStopSignals) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &g_mask_before_hold);
}

void ReleaseStopSignals() { pthread_sigmask(SIG_SETMASK, &g_mask_before_hold, nullptr); }

}  // namespace sonda
