// The command line as the original platform gave it: a count and each
// argument by position, 1-based, each cut to 255 characters.
#pragma once

#include "text/short_text.h"

namespace sonda {

void SetArguments(int argc, char** argv);
int ArgCount();
// Argument `index` (1-based); the empty text when there is none.
ShortText Arg(int index);

}  // namespace sonda
