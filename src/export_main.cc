// sonda-export: the records of a CDS/ISIS base as JSON Lines or ISO 2709.
// main only sets up what belongs to the process (signals) and hands over.
#include <atomic>

#include "export/export_program.h"
#include "platform/process.h"
#include "platform/write_signals.h"

namespace {

// The first stop signal (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) stops the run
// and leaves FILE as it was; a second one ends the program at once (the
// export, still without its name, goes with it).
std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
  sonda::TurnWriteSignalsIntoErrors();
  sonda::CatchFirstStops(&g_stop);
  sonda::ExportIo io;
  io.stop = &g_stop;
  return sonda::RunExportProgram(argc, argv, io);
}
