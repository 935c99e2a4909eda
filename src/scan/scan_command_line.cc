#include "scan/scan_command_line.h"

#include <cstring>

namespace sonda {
namespace {

// A positive decimal number of jobs, or 0 when the text is not one.
int JobCount(const std::string& text) {
  if (text.empty() || text.size() > 6) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

const char kScanUsage[] =
    "usage: sonda-scan [options] BASE...\n"
    "       sonda-scan --explain [CODE...]\n"
    "Audits CDS/ISIS bases: every MFN and every byte of the master file, with a\n"
    "verdict per base. BASE is a base (a path without extension, PATH: the files\n"
    "PATH.MST and PATH.XRF, found in any letter case as sonda finds them), one of\n"
    "its two files, or a directory (every base below it).\n"
    "\n"
    "  --json            JSON Lines on standard output instead of the summary\n"
    "  --records         also one line per MFN\n"
    "  -q, --quiet       in the summary, only the bases that are not clean\n"
    "  --baseline FILE   compare with FILE, an earlier --json --records output\n"
    "  --baseline-renamed  compare one base with a baseline of one base of\n"
    "                    another name\n"
    "  --html FILE       also write FILE, a page with a map of the damage\n"
    "  -j N              scan up to N bases at once (default: the processors)\n"
    "  --explain [CODE...]  what each finding code means and what to do about it\n"
    "                    (every code when none is named)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 every base clean, 1 warnings only, 2 damage found, 3 a base\n"
    "could not be read, 4 a command line or baseline that cannot be used, 130\n"
    "interrupted.\n";

std::string ParseScanCommand(int argc, const char* const* argv, ScanCommand& command) {
  command = ScanCommand{};
  bool options_end = false;
  bool baseline_given = false;
  bool html_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) return "an empty base name";
      command.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
    } else if (arg == "--json") {
      command.json = true;
    } else if (arg == "--records") {
      command.records = true;
    } else if (arg == "-q" || arg == "--quiet") {
      command.quiet = true;
    } else if (arg == "--explain") {
      command.explain = true;
    } else if (arg == "--baseline-renamed") {
      command.baseline_renamed = true;
    } else if (arg == "--help") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else if (arg == "--baseline" || arg.rfind("--baseline=", 0) == 0) {
      std::string file;
      if (arg == "--baseline") {
        if (i + 1 >= argc) return "--baseline needs a FILE";
        file = argv[++i];
      } else {
        file = arg.substr(std::strlen("--baseline="));
      }
      if (file.empty()) return "--baseline needs a FILE";
      if (baseline_given) return "--baseline given twice";
      baseline_given = true;
      command.baseline = file;
    } else if (arg == "--html" || arg.rfind("--html=", 0) == 0) {
      std::string file;
      if (arg == "--html") {
        if (i + 1 >= argc) return "--html needs a FILE";
        file = argv[++i];
      } else {
        file = arg.substr(std::strlen("--html="));
      }
      if (file.empty()) return "--html needs a FILE";
      if (file == "-") return "--html needs a FILE; the page does not go to standard output";
      if (html_given) return "--html given twice";
      html_given = true;
      command.html = file;
    } else if (arg == "-j" || (arg.rfind("-j", 0) == 0 && arg.size() > 2 && arg[2] != '-')) {
      std::string value;
      if (arg == "-j") {
        if (i + 1 >= argc) return "-j needs a number";
        value = argv[++i];
      } else {
        value = arg.substr(2);
      }
      command.jobs = JobCount(value);
      if (command.jobs == 0) return "-j needs a whole number from 1 to 999999, not '" + value + "'";
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  if (command.help || command.version) return "";
  if (command.explain) {
    if (command.json || command.records || command.quiet || !command.baseline.empty() ||
        command.baseline_renamed || !command.html.empty() || command.jobs != 0) {
      return "--explain takes finding codes, not other options";
    }
    return "";
  }
  if (command.operands.empty()) return "no base named";
  if (command.baseline_renamed && command.baseline.empty()) {
    return "--baseline-renamed needs --baseline FILE";
  }
  return "";
}

}  // namespace sonda
