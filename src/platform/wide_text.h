// Names between UTF-16, as Windows holds them, and the UTF-8 the rest of
// the program works in. A Windows name may hold a surrogate without its
// pair, which no UTF-8 can say: such a unit is written as the three bytes
// its value would take (the WTF-8 form), so that every name the system
// gives comes back to it exactly as it was, and none is cut or replaced.
#pragma once

#include <string>
#include <string_view>

namespace sonda {

// The UTF-8 (WTF-8) form of `wide`.
std::string WideToUtf8(std::u16string_view wide);

// The UTF-16 form of `text`; false (and `wide` unspecified) when `text` is
// not UTF-8 or WTF-8: a name the program cannot hand to the system whole.
bool Utf8ToWide(std::string_view text, std::u16string& wide);

}  // namespace sonda
