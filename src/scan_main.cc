// sonda-scan: audits CDS/ISIS bases and gives each a verdict. main only
// sets up what belongs to the process (signals, what standard output and
// error are, the processors) and hands over.
#include <atomic>
#include <csignal>

#include "platform/fatal.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/write_signals.h"
#include "scan/scan_program.h"

namespace {

// Set by the first stop signal: the run ends after whole lines; a second
// one ends the program at once.
std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
  sonda::TurnWriteSignalsIntoErrors();
  sonda::CatchStopSignals(&g_stop);
  sonda::ProgramIo io;
  io.progress_bar = sonda::DescriptorIsTerminal(2);
  io.out_is_terminal = sonda::DescriptorIsTerminal(1);
  io.processors = sonda::UsableProcessors();
  io.interrupt = &g_stop;
  const int status = sonda::RunScanProgram(argc, argv, io);
  // SIGTERM, SIGHUP and SIGQUIT end the program by the signal, as they
  // would have ended it without being caught; Ctrl-C with its own status.
  const int stop = sonda::PendingStop();
  if (stop != 0 && stop != SIGINT) sonda::ExitBySignal(stop);
  return status;
}
