// From the operands of the command line to the bases to scan. An operand
// is a base (a path without extension: its master file is PATH.mst and its
// cross-reference file PATH.xrf, the extensions in any letter case) or a
// directory, which stands for every base below it: each .mst with its .xrf,
// found in name order, depth first; links to directories are not followed.
// The base's own name is used as given, never matched in another case.
#pragma once

#include <string>
#include <vector>

#include "engine/audit.h"

namespace sonda {

struct FoundBase {
  BaseFiles files;      // files.shown is always set
  std::string problem;  // why it cannot be scanned; empty when it can
};

// Appends the bases `operand` names to `bases`, in order.
void FindBases(const std::string& operand, std::vector<FoundBase>& bases);

}  // namespace sonda
