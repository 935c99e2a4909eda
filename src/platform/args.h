// The command line: a count and each argument by position, 1-based. Arg
// gives it as the original platform did, cut to 255 characters, for the
// options; WholeArg gives it whole, for the names of files. Arguments are
// UTF-8 whatever the system: on Windows they are taken from the command
// line as the system holds it (UTF-16), not from the code page's copy that
// main is given, which loses every letter the code page lacks.
#pragma once

#include <string_view>

#include "text/short_text.h"

namespace sonda {

// Call first in main, with main's own arguments.
void SetArguments(int argc, char** argv);
int ArgCount();
// Argument `index` (1-based); the empty text when there is none.
ShortText Arg(int index);
// Argument `index` as the system passed it, whatever its length; empty when
// there is none.
std::string_view WholeArg(int index);
// All arguments, the program's name first, as main's argv would give them
// in UTF-8 (ArgCount() + 1 of them, then a null pointer).
char** ArgumentVector();

}  // namespace sonda
