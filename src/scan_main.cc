// sonda-scan: audits CDS/ISIS bases and gives each a verdict. main only
// sets up what belongs to the process (signals, what standard output and
// error are, the processors) and hands over.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/write_signals.h"
#include "scan/scan_program.h"

namespace {

std::atomic<bool> g_interrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The first Ctrl-C stops the run after the lines already made; the handler
// is then reset, so a second one ends the program at once.
extern "C" void OnInterrupt(int) { g_interrupt.store(true); }

int Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  sonda::TurnWriteSignalsIntoErrors();
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sonda::ProgramIo io;
  io.progress_bar = isatty(STDERR_FILENO) == 1;
  io.out_is_terminal = isatty(STDOUT_FILENO) == 1;
  io.processors = Processors();
  io.interrupt = &g_interrupt;
  return sonda::RunScanProgram(argc, argv, io);
}
