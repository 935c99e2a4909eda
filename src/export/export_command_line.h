// The command line of sonda-export, read by POSIX conventions: options
// before or after the operands, "--" ends them, an option's value as the
// next argument or after "=" ("--format iso", "--format=iso"), "-" an
// operand (standard output).
#pragma once

#include <string>

#include "export/export_run.h"

namespace sonda {

struct ExportCommand {
  ExportOptions options;  // base, file, format, report
  bool json = false;
  bool records = false;
  bool help = false;
  bool version = false;
};

// Reads argv[1..argc-1] into `command`. Returns "" or what is wrong with
// the command line.
std::string ParseExportCommand(int argc, const char* const* argv, ExportCommand& command);

// The text of --help.
extern const char kExportHelpText[];

}  // namespace sonda
