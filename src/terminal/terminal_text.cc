#include "terminal/terminal_text.h"

#include <cstdint>

#include "terminal/terminal_charset.h"

namespace sonda {

size_t ConsoleTextToUtf8(std::string_view text, char* out) {
  size_t n = 0;
  for (char c : text) {
    const uint8_t code = uint8_t(c);
    if ((code >= 0x20 && code < 0x7F) || code == 7 || code == 8 || code == '\n' || code == '\r') {
      out[n++] = c;
    } else {
      n += size_t(Cp437ToUtf8(code, out + n));
    }
  }
  return n;
}

size_t ScrolledAwayLength(std::string_view text, int rows) {
  if (rows < 1) return 0;
  const long needed = 2L * rows - 1;
  long line_ends = 0;
  size_t cut = 0;
  for (size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] != '\n') continue;
    ++line_ends;
    // The kept part starts after a complete "\r\n", so it starts at column 1
    // as it would have after the dropped text.
    if (line_ends == rows) {
      if (i < 2 || text[i - 2] != '\r') return 0;
      cut = i;
    }
    if (line_ends >= needed) return cut;
  }
  return 0;
}

}  // namespace sonda
