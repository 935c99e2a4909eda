// sonda-export: the records of a CDS/ISIS base as JSON Lines or ISO 2709.
// main only sets up what belongs to the process (the arguments, signals) and hands over.
#include <atomic>
#include <csignal>

#include "export/export_program.h"
#include "platform/args.h"
#include "platform/fatal.h"
#include "platform/interrupt.h"
#include "platform/stop_signals.h"
#include "platform/write_signals.h"

namespace {

// The first stop signal (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) stops the run
// and leaves FILE as it was; a second one ends the program at once (the
// export, still without its name, goes with it).
std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
  sonda::SetArguments(argc, argv);
  sonda::TurnWriteSignalsIntoErrors();
  sonda::CatchStopSignals(&g_stop);
  sonda::ExportIo io;
  io.stop = &g_stop;
  const int status = sonda::RunExportProgram(sonda::ArgCount() + 1, sonda::ArgumentVector(), io);
  // SIGTERM, SIGHUP and SIGQUIT end the program by the signal, as they
  // would have ended it without being caught; Ctrl-C with its own status.
  const int stop = sonda::PendingStop();
  if (stop != 0 && stop != SIGINT) sonda::ExitBySignal(stop);
  return status;
}
