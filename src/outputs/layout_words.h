// The words the outputs name a layout with.
#pragma once

#include <string>

#include "base/layout.h"

namespace sonda {

// "P18", "A20", "F22", "F24"; "little", "big".
inline const char* LeaderCode(LeaderKind kind) { return ShapeOf(kind).code; }
inline const char* ByteOrderWord(ByteOrder order) {
  return order == ByteOrder::Little ? "little" : "big";
}
// The layout in the words sonda's note uses: "aligned 20-byte leaders,
// little-endian, shift 0".
std::string LayoutWords(const BaseLayout& layout);

}  // namespace sonda
