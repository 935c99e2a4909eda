// sonda-scan: audits CDS/ISIS bases and gives each a verdict. main only
// sets up what belongs to the process (signals, what standard output and
// error are, the processors) and hands over.
#include <atomic>
#include <csignal>

#include "platform/args.h"
#include "platform/fatal.h"
#include "platform/interrupt.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"
#include "platform/write_signals.h"
#include "scan/scan_program.h"

namespace {

// Set by the first stop signal: the run ends after whole lines; a second
// one ends the program at once.
std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
  sonda::SetArguments(argc, argv);
  sonda::TurnWriteSignalsIntoErrors();
  sonda::CatchStopSignals(&g_stop);
  sonda::ProgramIo io;
  io.progress_bar = sonda::StreamIsTerminal(sonda::kStandardError);
  io.out_is_terminal = sonda::StreamIsTerminal(sonda::kStandardOutput);
  io.processors = sonda::ProcessorsAvailable();
  io.interrupt = &g_stop;
  const int status = sonda::RunScanProgram(sonda::ArgCount() + 1, sonda::ArgumentVector(), io);
  // SIGTERM, SIGHUP and SIGQUIT end the program by the signal, as they
  // would have ended it without being caught; Ctrl-C with its own status.
  const int stop = sonda::PendingStop();
  if (stop != 0 && stop != SIGINT) sonda::ExitBySignal(stop);
  return status;
}
