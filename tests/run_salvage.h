// Runs the built sonda-salvage as a user would, without a terminal, as
// run_scan.h runs sonda-scan: standard output and error captured apart.
#pragma once

#include <string>
#include <vector>

#include "run_scan.h"

namespace sonda_test {

// Runs sonda-salvage with `args`; the outcome as RunScan gives one.
ScanRun RunSalvage(const std::vector<std::string>& args);

// sonda-salvage started and left running, as StartScan leaves sonda-scan;
// FinishScan reads its output and waits for it. With `file_size_limit`
// above 0, no file it writes may grow past so many bytes (RLIMIT_FSIZE).
ScanChild StartSalvage(const std::vector<std::string>& args, long file_size_limit = 0);

}  // namespace sonda_test
