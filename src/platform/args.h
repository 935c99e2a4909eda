// The command line: a count and each argument by position, 1-based. Arg
// gives it as the original platform did, cut to 255 characters, for the
// options; WholeArg gives it whole, for the names of files.
#pragma once

#include <string_view>

#include "text/short_text.h"

namespace sonda {

void SetArguments(int argc, char** argv);
int ArgCount();
// Argument `index` (1-based); the empty text when there is none.
ShortText Arg(int index);
// Argument `index` as the system passed it, whatever its length; empty when
// there is none.
std::string_view WholeArg(int index);

}  // namespace sonda
