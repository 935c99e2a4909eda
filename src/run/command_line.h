// The command line: the database, the report file and the options INI=, FIM=
// and VER=, read into the run's settings. A command line that cannot be used
// shows the usage text and ends the program with exit code 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/short_text.h"

namespace sonda {

// The names are whole, however long: a name cut to the 255 characters of a
// text could name another file, which would be audited or emptied.
struct RunSettings {
  std::string base_path;      // the first argument up to and including its last backslash
  std::string base_name;      // what follows the last backslash of the first argument
  std::string report_name;    // the second argument, as typed
  int32_t first_mfn = 0;      // INI; settled to at least 1 once the base is open
  int32_t last_mfn = 0;       // FIM; 0 stands for the last record of the base
  int32_t progress_interval = 1;  // VER; 0 or less shows no progress
};

// The title banner, an empty line and the two syntax lines; exit code 1.
[[noreturn]] void ShowUsage();

// Options from the third argument on; an unknown one ends in ShowUsage.
void ReadOptions(RunSettings& settings);

// Reads one option into `settings`. False when its name is none of VER, INI
// and FIM (or it is shorter than three characters).
bool ReadOption(const ShortText& argument, RunSettings& settings);

// base_path and base_name from the first argument: only a backslash
// separates, and the path keeps the last one.
void SplitBaseArgument(std::string_view argument, RunSettings& settings);

// The number rule of option values: leading blanks, an optional sign, then
// decimal digits (signed 32-bit range) or "$" and hexadecimal digits (any
// 32-bit pattern, read as signed), running to the end. Anything else is 0.
int32_t OptionNumber(const ShortText& value);

}  // namespace sonda
