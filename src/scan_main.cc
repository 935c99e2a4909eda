// sonda-scan: audits CDS/ISIS bases and gives each a verdict. main only
// sets up what belongs to the process (signals, what standard output and
// error are, the processors) and hands over.
#include <atomic>

#include "platform/args.h"
#include "platform/interrupt.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"
#include "platform/write_signals.h"
#include "scan/scan_program.h"

namespace {

// The first Ctrl-C stops the run after the lines already made; a second
// one ends the program at once.
std::atomic<bool> g_interrupt{false};

}  // namespace

int main(int argc, char** argv) {
  sonda::SetArguments(argc, argv);
  sonda::TurnWriteSignalsIntoErrors();
  sonda::CatchFirstInterrupt(&g_interrupt);
  sonda::ProgramIo io;
  io.progress_bar = sonda::StreamIsTerminal(sonda::kStandardError);
  io.out_is_terminal = sonda::StreamIsTerminal(sonda::kStandardOutput);
  io.processors = sonda::ProcessorsAvailable();
  io.interrupt = &g_interrupt;
  return sonda::RunScanProgram(sonda::ArgCount() + 1, sonda::ArgumentVector(), io);
}
