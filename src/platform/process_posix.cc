// What the process is given: its processors, its standard streams, Ctrl-C.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"

namespace sonda {
namespace {

std::atomic<bool>* g_interrupt_flag = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { g_interrupt_flag->store(true); }

}  // namespace

int ProcessorsAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

bool StreamIsTerminal(int stream) { return isatty(stream) == 1; }

// The handler is reset when it runs, so a second Ctrl-C ends the program.
void CatchFirstInterrupt(std::atomic<bool>* flag) {
  g_interrupt_flag = flag;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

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
