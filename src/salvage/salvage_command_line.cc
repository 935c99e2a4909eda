#include "salvage/salvage_command_line.h"

#include <cstring>

namespace sonda {
namespace {

// The value of an option that takes one: "--name VALUE" or "--name=VALUE".
// Returns false when `arg` is not the option; `problem` is set when it is
// and has no value.
bool ValueOf(const char* name, int argc, const char* const* argv, int& i, std::string& value,
             std::string& problem) {
  const std::string arg = argv[i];
  const std::string with_equals = std::string(name) + "=";
  if (arg == name) {
    if (i + 1 >= argc) {
      problem = std::string(name) + " needs a value";
      return true;
    }
    value = argv[++i];
  } else if (arg.rfind(with_equals, 0) == 0) {
    value = arg.substr(with_equals.size());
  } else {
    return false;
  }
  if (value.empty()) problem = std::string(name) + " needs a value";
  return true;
}

std::string TakeLayoutOption(const std::string& name, const std::string& value, SalvageOptions& o) {
  if (name == "--layout") {
    if (o.set_leader) return "--layout given twice";
    if (!LeaderFromCode(value, o.leader)) {
      return "--layout takes P18, A20, F22 or F24, not '" + value + "'";
    }
    o.set_leader = true;
  } else if (name == "--byte-order") {
    if (o.set_order) return "--byte-order given twice";
    if (value != "little" && value != "big") {
      return "--byte-order takes little or big, not '" + value + "'";
    }
    o.order = value == "little" ? ByteOrder::Little : ByteOrder::Big;
    o.set_order = true;
  } else {
    if (o.shift >= 0) return "--shift given twice";
    if (value.size() != 1 || value[0] < '0' || value[0] > '0' + kMaxShift) {
      return "--shift takes a whole number from 0 to 6, not '" + value + "'";
    }
    o.shift = value[0] - '0';
  }
  return "";
}

}  // namespace

const char kSalvageHelpText[] =
    "usage: sonda-salvage [options] BASE NEWBASE\n"
    "Writes a clean copy of a CDS/ISIS base, damaged or not: every MFN under its\n"
    "own number, every record that any copy in the source preserves, every loss\n"
    "named. BASE is a base (a path without extension: PATH.mst and PATH.xrf, in\n"
    "any letter case); NEWBASE the copy's path without extension. BASE is only\n"
    "read.\n"
    "\n"
    "  --layout P18|A20|F22|F24  write the copy with these leaders\n"
    "  --byte-order little|big   in this byte order\n"
    "  --shift N                 with this shift, 0 to 6 (default: the source's)\n"
    "  --json            the outcome as JSON Lines on standard output\n"
    "  --records         a line for every MFN, not only those that changed\n"
    "  --dry-run         decide and report everything, write nothing\n"
    "  --force           replace NEWBASE's files if they exist, once the copy\n"
    "                    is complete\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 every MFN kept as it was, 1 repaired with nothing lost, 2 some\n"
    "data could not be saved, 3 the source could not be read or the copy not\n"
    "written, 4 a command line or names that cannot be used, 130 interrupted.\n";

std::string ParseSalvageCommand(int argc, const char* const* argv, SalvageCommand& command) {
  command = SalvageCommand{};
  SalvageOptions& o = command.options;
  std::vector<std::string> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) return "an empty name";
      operands.push_back(arg);
      continue;
    }
    std::string value, problem;
    bool taken = false;
    for (const char* name : {"--layout", "--byte-order", "--shift"}) {
      if (!taken && ValueOf(name, argc, argv, i, value, problem)) {
        taken = true;
        if (problem.empty()) problem = TakeLayoutOption(name, value, o);
      }
    }
    if (taken) {
      if (!problem.empty()) return problem;
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--json") {
      command.json = true;
    } else if (arg == "--records") {
      command.records = true;
    } else if (arg == "--dry-run") {
      o.dry_run = true;
    } else if (arg == "--force") {
      o.force = true;
    } else if (arg == "--help") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  if (command.help || command.version) return "";
  if (operands.empty()) return "no BASE and NEWBASE named";
  if (operands.size() == 1) return "no NEWBASE named after " + operands[0];
  if (operands.size() > 2)
    return "one BASE and one NEWBASE, not " + std::to_string(operands.size()) + " names";
  o.base = operands[0];
  o.newbase = operands[1];
  return "";
}

}  // namespace sonda
