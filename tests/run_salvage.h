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
// FinishScan reads its output and waits for it.
ScanChild StartSalvage(const std::vector<std::string>& args);

}  // namespace sonda_test
