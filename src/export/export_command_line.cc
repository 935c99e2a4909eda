/*
 * Reads the arguments in one pass into an ExportCommand and returns the words for the first
 * problem met, or an empty string. An option with a value is split by ValueOf, then checked and
 * stored by TakeValue; flags are compared whole. Since options may come in any order, the rules
 * that tie an option to a format wait until the last argument has been read.
 */
#include "export/export_command_line.h"

#include <vector>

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
    // True with a problem set: the option was recognised, so the caller must report the missing
    // value and not an unknown option.
    if (i + 1 >= argc) {
      problem = std::string(name) + " needs a value";
      return true;
    }
    // Moves the caller's index onto the value, so its loop goes on after it. The value may itself
    // begin with a dash: "--report --json" names a file "--json".
    value = argv[++i];
  } else if (arg.rfind(with_equals, 0) == 0) {
    value = arg.substr(with_equals.size());
  } else {
    return false;
  }
  if (value.empty()) problem = std::string(name) + " needs a value";
  return true;
}

// A whole number from `low` to `high` written in decimal digits only, or
// -1.
int WholeNumber(const std::string& text, int low, int high) {
  // Nine digits reach 999999999 at most, which an int of 32 bits holds, so the sum below can't
  // overflow. Leading zeros count as digits too.
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    // Signs and spaces are refused as well. As the ranges asked for start at 0 or 1, -1 can't be
    // mistaken for a number read.
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high ? value : -1;
}

// What each option that takes a value does with it.
struct Given {
  // Kept apart from the values, because a value equal to its default doesn't show whether the
  // option was given. They serve to refuse repeats, and `line` also to refuse --line outside ISO.
  bool format = false, from = false, mfn_tag = false, line = false, report = false;
};

// Returns "" or the problem in words. A refused number leaves -1 in `command`, which is then not
// to be used.
std::string TakeValue(const std::string& name, const std::string& value, ExportCommand& command,
                      Given& given) {
  FormatOptions& f = command.options.format;
  auto twice = [&](bool& seen) {
    const bool again = seen;
    seen = true;
    return again;
  };
  if (name == "--format") {
    if (twice(given.format)) return "--format given twice";
    if (value == "jsonl") {
      f.format = ExportFormat::Jsonl;
    } else if (value == "isis2json") {
      f.format = ExportFormat::Isis2json;
    } else if (value == "iso") {
      f.format = ExportFormat::Iso;
    } else {
      return "--format takes jsonl, isis2json or iso, not '" + value + "'";
    }
  } else if (name == "--from") {
    if (twice(given.from)) return "--from given twice";
    if (!EncodingFromName(value, f.from)) {
      return "--from takes cp437, cp850, cp1252, latin1 or utf-8, not '" + value + "'";
    }
  } else if (name == "--mfn-tag") {
    if (twice(given.mfn_tag)) return "--mfn-tag given twice";
    f.mfn_tag = WholeNumber(value, 1, 32767);
    if (f.mfn_tag < 0) return "--mfn-tag takes a tag from 1 to 32767, not '" + value + "'";
  } else if (name == "--line") {
    if (twice(given.line)) return "--line given twice";
    f.iso.line = WholeNumber(value, 0, 99999);
    if (f.iso.line < 0) return "--line takes a whole number from 0 to 99999, not '" + value + "'";
  } else {
    // Takes whatever name the branches above did not, which is --report for the names
    // ParseExportCommand tries. A new option with a value needs its own branch before this one, or
    // its value would become the report's file.
    if (twice(given.report)) return "--report given twice";
    if (value == "-") return "--report needs a FILE; without it the outcome goes to standard error";
    command.options.report = value;
  }
  return "";
}

// The options that belong to one format only.
std::string CheckFormatOptions(const ExportCommand& command, const Given& given, bool hash,
                               bool crlf) {
  const FormatOptions& f = command.options.format;
  // Each flag is paired with its name, and the first one set, in this order, is the one reported.
  if (f.format != ExportFormat::Iso) {
    for (auto [set, name] :
         {std::pair{hash, "--hash"}, std::pair{crlf, "--crlf"}, std::pair{given.line, "--line"},
          std::pair{f.inactive, "--inactive"}}) {
      if (set) return std::string(name) + " is for --format iso";
    }
  } else if (f.mfn_tag > 999) {
    return "--mfn-tag takes a tag from 1 to 999 with --format iso, not " +
           std::to_string(f.mfn_tag);
  }
  if (f.all && f.format != ExportFormat::Jsonl) return "--all is for --format jsonl";
  // Only ISO gets this far with `crlf` set; the loop above has refused it for the other formats.
  if (crlf && f.iso.line == 0) return "--crlf has no lines to end with --line 0";
  return "";
}

}  // namespace

// Repeats defaults and accepted names that the code holds elsewhere, so a change to an option has
// to be made here too.
const char kExportHelpText[] =
    "usage: sonda-export [options] BASE FILE\n"
    "Writes the records of a CDS/ISIS base, damaged or not, as JSON Lines or ISO\n"
    "2709: every record that can be read, each under its MFN, and every record\n"
    "left out named. BASE is a base (a path without extension: PATH.mst and\n"
    "PATH.xrf, in any letter case); FILE the export, written whole or not at all,\n"
    "or - for standard output. BASE is only read.\n"
    "\n"
    "  --format F        jsonl (default): a line per record; isis2json: the JSON\n"
    "                    array of the isis2json converter; iso: ISO 2709\n"
    "  --from ENC        the base's encoding, for output in UTF-8: cp437, cp850,\n"
    "                    cp1252, latin1 or utf-8 (JSON without it: the data must\n"
    "                    be UTF-8; latin1 keeps any byte as it is)\n"
    "  --all             jsonl: also a line for each deleted, unused or lost MFN\n"
    "  --mfn-tag N       write the MFN as field N, before the record's fields\n"
    "  --inactive        iso: inactive records too, with 'd' in leader position 5\n"
    "  --hash            iso: '#' separators, as the ISIS C library writes\n"
    "  --line N          iso: lines of N bytes (default 80; 0: no line ends)\n"
    "  --crlf            iso: lines end in CR LF, as the programs on DOS write\n"
    "  --json            the outcome as JSON Lines\n"
    "  --records         an outcome line for every MFN, not only those that changed\n"
    "  --report FILE     the outcome into FILE instead of standard error\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 every record written as it is, 1 written with repairs, 2\n"
    "something could not be written (lost, partial, or more than ISO 2709 holds),\n"
    "3 the base could not be read or FILE not written, 4 a command line, names or\n"
    "data that cannot be used, 130 interrupted.\n";

std::string ParseExportCommand(int argc, const char* const* argv, ExportCommand& command) {
  // Clears what an earlier call left, so a reused command starts from the defaults.
  command = ExportCommand{};
  FormatOptions& f = command.options.format;
  std::vector<std::string> operands;
  Given given;
  bool options_end = false, hash = false, crlf = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--" even "--json" is a name, and "-" alone is one anywhere. The test for an empty
    // argument comes before arg[0] is looked at, and sends it to the refusal below.
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) return "an empty name";
      operands.push_back(arg);
      continue;
    }
    std::string value, problem;
    bool taken = false;
    for (const char* name : {"--format", "--from", "--mfn-tag", "--line", "--report"}) {
      if (!taken && ValueOf(name, argc, argv, i, value, problem)) {
        taken = true;
        if (problem.empty()) problem = TakeValue(name, value, command, given);
      }
    }
    if (taken) {
      if (!problem.empty()) return problem;
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--all") {
      f.all = true;
    } else if (arg == "--inactive") {
      f.inactive = true;
    } else if (arg == "--hash") {
      hash = true;
    } else if (arg == "--crlf") {
      crlf = true;
    } else if (arg == "--json") {
      command.json = true;
    } else if (arg == "--records") {
      command.records = true;
    } else if (arg == "--help") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else {
      // A flag written with a value, such as "--json=1", ends here too.
      return "unknown option '" + arg + "'";
    }
  }
  // Help and version need no operands and skip the checks between options, but a bad argument
  // anywhere on the line has already been reported by the loop.
  if (command.help || command.version) return "";
  f.iso.hash = hash;
  f.iso.crlf = crlf;
  if (const std::string problem = CheckFormatOptions(command, given, hash, crlf);
      !problem.empty()) {
    return problem;
  }
  if (operands.empty()) return "no BASE and FILE named";
  if (operands.size() == 1)
    return "no FILE named after " + operands[0] + " (- for standard output)";
  if (operands.size() > 2) {
    return "one BASE and one FILE, not " + std::to_string(operands.size()) + " names";
  }
  command.options.base = operands[0];
  command.options.file = operands[1];
  return "";
}

}  // namespace sonda
