// What the tests of texts share: a ShortText as a std::string, for
// comparing and printing.
#pragma once

#include <string>

#include "text/short_text.h"

namespace sonda {

inline std::string ToString(const ShortText& text) { return std::string(View(text)); }

}  // namespace sonda
