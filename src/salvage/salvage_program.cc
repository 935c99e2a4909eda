/*
 * Takes one command from its arguments to its exit status. Help and version answer at once;
 * otherwise RunSalvage fills the report, JSON lines going to the sink as it works and text only
 * afterwards. The sink is flushed before any message about the run.
 */
#include "salvage/salvage_program.h"

#include <cstring>
#include <string>

#include "files/files.h"
#include "salvage/salvage_command_line.h"
#include "salvage/salvage_output.h"

#ifndef SONDA_VERSION
#define SONDA_VERSION "unknown"
#endif

namespace sonda {
namespace {

// Standard output's lines, through the outputs' sink.
int WriteOut(void* fd, const char* data, size_t size) {
  return WriteToDescriptor(*static_cast<int*>(fd), data, size);
}

void Message(const SalvageIo& io, const std::string& text) {
  const std::string line = "sonda-salvage: " + text + "\n";
  WriteToDescriptor(io.err_fd, line.data(), line.size());
}

int UsageError(const SalvageIo& io, const std::string& problem) {
  Message(io, problem + "\nTry 'sonda-salvage --help' for more information.");
  return kSalvageUsage;
}

}  // namespace

int RunSalvageProgram(int argc, const char* const* argv, const SalvageIo& io) {
  SalvageCommand command;
  if (const std::string problem = ParseSalvageCommand(argc, argv, command); !problem.empty()) {
    return UsageError(io, problem);
  }
  if (command.help) {
    WriteToDescriptor(io.out_fd, kSalvageHelpText, std::strlen(kSalvageHelpText));
    return 0;
  }
  if (command.version) {
    const std::string text = std::string("sonda-salvage ") + SONDA_VERSION + "\n";
    WriteToDescriptor(io.out_fd, text.data(), text.size());
    return 0;
  }
  command.options.stop = io.stop;
  // The sink keeps a pointer to this variable for WriteOut, so it must live until the last flush.
  int out_fd = io.out_fd;
  LineSink sink;
  sink.target = OutputTarget{WriteOut, &out_fd};
  JsonSalvageLines json(sink, command.records, command.options.dry_run);
  SalvageReport report;
  RunSalvage(command.options, command.json ? &json : nullptr, report);
  if (command.json) {
    // Called whatever the status, so JSON readers get a summary of a failed run too; the text is
    // left out then.
    json.Finish(report);
  } else if (report.status < kSalvageFailed && report.planned) {
    WriteSalvageText(report, command.options, sink);
  }
  const int output_error = FlushSink(sink);
  if (!report.message.empty()) {
    // The run itself can find a usage problem, such as a NEWBASE that exists.
    if (report.status == kSalvageUsage) return UsageError(io, report.message);
    Message(io, report.message);
  }
  if (output_error != 0 && report.status < kSalvageFailed) {
    // 141 is 128 + 13, as a shell reports a program ended by SIGPIPE; no message is given.
    if (output_error == kWriteReaderGone) return 141;
    Message(io, std::string("cannot write the output: ") + DosErrorText(output_error));
    return kSalvageFailed;
  }
  return report.status;
}

}  // namespace sonda
