// sonda-salvage: a damaged CDS/ISIS base into a clean copy. main only sets
// up what belongs to the process (signals) and hands over.
#include <atomic>

#include "platform/process.h"
#include "platform/write_signals.h"
#include "salvage/salvage_program.h"

namespace {

// The first stop signal (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) stops the run
// and leaves no file of the copy behind; a second one ends the program at
// once (the copy's files, still without names, go with it).
std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
  sonda::TurnWriteSignalsIntoErrors();
  sonda::CatchFirstStops(&g_stop);
  sonda::SalvageIo io;
  io.stop = &g_stop;
  return sonda::RunSalvageProgram(argc, argv, io);
}
