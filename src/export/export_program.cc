/*
 * Takes the command from its arguments to an exit status. Parsing and the check of names come
 * first, so a refusal there returns before the report is opened or the export begins. The outcome
 * then gathers in a sink aimed at standard error or at a replacement file, which is flushed and
 * only then committed. Messages go straight to standard error, and the status is the run's own
 * unless the outcome could not be written.
 */
#include "export/export_program.h"

#include <cstring>
#include <string>

#include "export/export_command_line.h"
#include "export/export_output.h"
#include "files/files.h"
#include "platform/runtime_errors.h"

#ifndef SONDA_VERSION
#define SONDA_VERSION "unknown"
#endif

namespace sonda {
namespace {

int WriteToFd(void* fd, const char* data, size_t size) {
  return WriteToDescriptor(*static_cast<int*>(fd), data, size);
}

int WriteToReport(void* file, const char* data, size_t size) {
  return AppendReplacement(*static_cast<ReplacementFile*>(file), data, size);
}

void Message(const ExportIo& io, const std::string& text) {
  const std::string line = "sonda-export: " + text + "\n";
  WriteToDescriptor(io.err_fd, line.data(), line.size());
}

int UsageError(const ExportIo& io, const std::string& problem) {
  Message(io, problem + "\nTry 'sonda-export --help' for more information.");
  return kExportUsage;
}

// The outcome's file, written whole at the end.
struct ReportFile {
  ReplacementFile file;
  // Runs on each return, so a report that was opened but not committed is given up.
  ~ReportFile() { AbandonReplacement(file); }
};

}  // namespace

int RunExportProgram(int argc, const char* const* argv, const ExportIo& io) {
  ExportCommand command;
  if (const std::string problem = ParseExportCommand(argc, argv, command); !problem.empty()) {
    return UsageError(io, problem);
  }
  if (command.help) {
    WriteToDescriptor(io.out_fd, kExportHelpText, std::strlen(kExportHelpText));
    return 0;
  }
  if (command.version) {
    const std::string text = std::string("sonda-export ") + SONDA_VERSION + "\n";
    WriteToDescriptor(io.out_fd, text.data(), text.size());
    return 0;
  }
  ExportOptions& options = command.options;
  options.out_fd = io.out_fd;
  options.err_fd = io.err_fd;
  options.stop = io.stop;
  ExportReport report;
  if (!CheckExportNames(options, report)) {
    // A quiet refusal gives its status alone, with no message on standard error.
    if (report.quiet) return report.status;
    if (report.status == kExportUsage) return UsageError(io, report.message);
    Message(io, report.message);
    return report.status;
  }
  ReportFile report_file;
  // The sink holds a pointer to this copy, so it must live as long as the sink is used.
  int err_fd = io.err_fd;
  LineSink sink;
  sink.target = OutputTarget{WriteToFd, &err_fd};
  if (!options.report.empty()) {
    if (const int error = OpenReplacement(options.report, report_file.file); error != 0) {
      return UsageError(io, "cannot write the report " + options.report + ": " +
                                FailureWords(error, LastSystemError()));
    }
    sink.target = OutputTarget{WriteToReport, &report_file.file};
  }
  JsonExportLines json(sink, command.records);
  RunExport(options, command.json ? &json : nullptr, report);
  if (command.json) {
    json.Finish(report);
  } else if (report.status < kExportFailed && report.planned) {
    WriteExportText(report, options, sink);
  }
  if (!options.report.empty() && !command.json && !report.message.empty()) {
    EmitLine(sink, "sonda-export: " + report.message);
  }
  // The flush comes before the commit, so that lines still in the sink reach the report; if it
  // fails, the report is not committed.
  int output_error = FlushSink(sink);
  if (output_error == 0 && !options.report.empty()) {
    output_error = CommitReplacement(report_file.file);
  }
  if (!report.message.empty()) {
    // Data refused under the usage status get their message without the hint to --help.
    if (report.status == kExportUsage && !report.refused_text) {
      return UsageError(io, report.message);
    }
    Message(io, report.message);
  }
  // A run that has already failed keeps its own status and message.
  if (output_error != 0 && report.status < kExportFailed) {
    Message(io, std::string("cannot write the outcome: ") + DosErrorText(output_error));
    return kExportFailed;
  }
  return report.status;
}

}  // namespace sonda
