// What the process is given: its processors, its standard streams, the
// stop signals.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fatal.h"
#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"

namespace sonda {
namespace {

// Lock-free, so that the handler may read it on whatever thread the signal
// lands.
std::atomic<std::atomic<bool>*> g_stop_flag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Ends the program as `signal_number` ends it by default, the kept files
// removed first. Only async-signal-safe calls.
[[noreturn]] void EndNow(int signal_number) {
  RemoveKeptFiles();
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // a signal whose default is not to end the program
}

extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (StopPending()) EndNow(signal_number);
  NoteStop(signal_number);
  ::alarm(kStopWatchdogSeconds);
  std::atomic<bool>* flag = g_stop_flag.load();
  if (flag != nullptr) flag->store(true);
  errno = saved_errno;
}

// The program did not end in time after a stop: it ends here, as the stop
// asked, with what it had not yet written lost.
extern "C" void OnStopWatchdog(int) {
  const int stop = PendingStop();
  EndNow(stop != 0 ? stop : SIGALRM);
}

void Catch(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = 0;  // no SA_RESTART: the call the signal lands in returns EINTR
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

bool Ignored(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// What HoldStopSignals found, for ReleaseStopSignals to put back.
sigset_t g_mask_before_hold;

}  // namespace

int ProcessorsAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

bool StreamIsTerminal(int stream) { return isatty(stream) == 1; }

void CatchStopSignals(std::atomic<bool>* flag) {
  g_stop_flag.store(flag);
  Catch(SIGALRM, OnStopWatchdog);
  for (int signal_number : kStopSignals) {
    if (!Ignored(signal_number)) Catch(signal_number, OnStopSignal);
  }
}

// Blocked on this thread: the helper threads block every signal, so a
// signal sent to the process stays pending until the release.
void HoldStopSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kStopSignals) sigaddset(&held, signal_number);
  sigaddset(&held, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &held, &g_mask_before_hold);
}

void ReleaseStopSignals() { pthread_sigmask(SIG_SETMASK, &g_mask_before_hold, nullptr); }

}  // namespace sonda

namespace sonda {

std::string LocalTimeText(std::time_t when, const char* format) {
  struct tm local {};
  char text[128];
  if (localtime_r(&when, &local) == nullptr || strftime(text, sizeof text, format, &local) == 0) {
    return "";
  }
  return text;
}

}  // namespace sonda
