// The command line of sonda-scan, read by POSIX conventions: options before
// or after the operands, "--" ends them, "--baseline FILE" or
// "--baseline=FILE", "--html FILE" or "--html=FILE", "-j N" or "-jN". With
// --explain the operands are finding codes, and no other option is taken.
#pragma once

#include <string>
#include <vector>

namespace sonda {

struct ScanCommand {
  bool json = false;
  bool records = false;
  bool quiet = false;  // the text shows only the bases that are not clean
  bool help = false;
  bool version = false;
  bool explain = false;           // the operands are finding codes to explain
  std::string baseline;           // empty: no comparison
  bool baseline_renamed = false;  // one base against a baseline of one of another name
  std::string html;               // the page to write; empty: none
  int jobs = 0;                   // 0: as many as there are processors
  std::vector<std::string> operands;
};

// Reads argv[1..argc-1] into `command`. Returns "" or what is wrong with
// the command line.
std::string ParseScanCommand(int argc, const char* const* argv, ScanCommand& command);

// The text of --help.
extern const char kScanUsage[];

}  // namespace sonda
