// Keys as the Windows console reports them (ReadConsoleInputW), turned into
// the bytes a terminal sends for the same keys, so that one decoder
// (terminal_keys.h) gives the same PC key codes on Windows as on Linux.
// Knows the console's key numbers by value: it is built and tested on
// every system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonda {

// The modifiers held, in the bits of xterm's modifier parameter.
enum : uint8_t { kConsoleShift = 1, kConsoleAlt = 2, kConsoleCtrl = 4 };

struct ConsoleKey {
  uint16_t virtual_key = 0;  // the console's VK_ number
  uint32_t character = 0;    // the character it types (a code point), 0 for none
  uint8_t modifiers = 0;
};

// The bytes for `key` into `out`; returns their count, 0 for a key that
// sends nothing (Shift, Ctrl or Alt alone, a key no terminal has). A lone
// Esc is the one byte 27: the caller resolves it at once, since the console
// reports whole keys.
constexpr size_t kConsoleKeyBytesMax = 16;
size_t ConsoleKeyBytes(const ConsoleKey& key, char out[kConsoleKeyBytesMax]);

}  // namespace sonda
