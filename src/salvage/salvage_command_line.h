// The command line of sonda-salvage, read by POSIX conventions: options
// before or after the operands, "--" ends them, an option's value as the
// next argument or after "=" ("--layout A20", "--layout=A20").
#pragma once

#include <string>
#include <vector>

#include "salvage/salvage_run.h"

namespace sonda {

struct SalvageCommand {
  SalvageOptions options;  // base, newbase and the copy's layout
  bool json = false;
  bool records = false;
  bool help = false;
  bool version = false;
};

// Reads argv[1..argc-1] into `command`. Returns "" or what is wrong with
// the command line.
std::string ParseSalvageCommand(int argc, const char* const* argv, SalvageCommand& command);

// The text of --help.
extern const char kSalvageHelpText[];

}  // namespace sonda
