// The words of sonda-scan --explain: what a finding code means and what a
// keeper can do about it, from the catalogue of codes (finding_codes.h),
// in lines within 80 columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/finding_codes.h"

namespace sonda {

// The code named `name` ("record-locked"); false when there is none.
bool CodeOfName(std::string_view name, FindingCode& code);

// The code's lines: its name and severity, then each form of its message
// (the values in braces), what it means and what to do, and a blank line.
std::vector<std::string> ExplainCode(FindingCode code);

}  // namespace sonda
