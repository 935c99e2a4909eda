// sonda-scan: audits CDS/ISIS bases and gives each a verdict. main only
// sets up what belongs to the process (signals, what standard output and
// error are, the processors) and hands over.
#include <atomic>

#include "platform/process.h"
#include "platform/write_signals.h"
#include "scan/scan_program.h"

namespace {

// The first Ctrl-C stops the run after the lines already made; a second
// one ends the program at once.
std::atomic<bool> g_interrupt{false};

}  // namespace

int main(int argc, char** argv) {
  sonda::TurnWriteSignalsIntoErrors();
  sonda::CatchFirstInterrupt(&g_interrupt);
  sonda::ProgramIo io;
  io.progress_bar = sonda::DescriptorIsTerminal(2);
  io.out_is_terminal = sonda::DescriptorIsTerminal(1);
  io.processors = sonda::UsableProcessors();
  io.interrupt = &g_interrupt;
  return sonda::RunScanProgram(argc, argv, io);
}
