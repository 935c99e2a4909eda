// From the operands of the command line to the bases to scan. An operand
// is a base or a directory, which stands for every base below it.
//
// A base is named by its path without extension, PATH: its master file is
// the one a file named PATH.MST is read by, its cross-reference file the
// one of PATH.XRF, each found by itself by the letter-case rule of the
// files that are read (FindInAnyCase, files.h), as sonda finds them. A
// path to one of the two files (CDS.MST, cds.xrf) names its base too: that
// file itself, and the other one beside it.
//
// Below a directory, every entry named like a master file (.mst in any
// case) is a base, found in name order, depth first, as deep as the tree
// goes; links to directories are not followed. An entry that cannot be a
// base's file (a named pipe, a device, a link to nothing) or that has no
// cross-reference file beside it is a base that cannot be scanned, with
// why: no such entry is left out.
#pragma once

#include <string>
#include <vector>

#include "engine/audit.h"

namespace sonda {

struct FoundBase {
  BaseFiles files;       // files.shown is always set
  std::string relative;  // its name below its operand, or its last component
  std::string problem;   // why it cannot be scanned; empty when it can
};

// Appends the bases `operand` names to `bases`, in order.
void FindBases(const std::string& operand, std::vector<FoundBase>& bases);

}  // namespace sonda
