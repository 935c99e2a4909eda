#include "terminal/console_keys.h"

#include <cstdio>

namespace sonda {
namespace {

constexpr uint16_t kVkTab = 0x09;

// A key without a character: as xterm sends it, by its final letter
// ("ESC [ A", "ESC [ 1 ; 5 A") or its number ("ESC [ 5 ~", "ESC [ 5 ; 3 ~").
struct NamedKey {
  uint16_t virtual_key;
  char letter;  // 0: by number
  int number;
};

constexpr NamedKey kNamedKeys[] = {
    {0x26, 'A', 0},  // VK_UP
    {0x28, 'B', 0},  // VK_DOWN
    {0x27, 'C', 0},  // VK_RIGHT
    {0x25, 'D', 0},  // VK_LEFT
    {0x24, 'H', 0},  // VK_HOME
    {0x23, 'F', 0},  // VK_END
    {0x0C, 'E', 0},  // VK_CLEAR: the keypad's 5 without Num Lock
    {0x70, 'P', 0},  // VK_F1
    {0x71, 'Q', 0},  // VK_F2
    {0x72, 'R', 0},  // VK_F3
    {0x73, 'S', 0},  // VK_F4
    {0x2D, 0, 2},    // VK_INSERT
    {0x2E, 0, 3},    // VK_DELETE
    {0x21, 0, 5},    // VK_PRIOR: Page Up
    {0x22, 0, 6},    // VK_NEXT: Page Down
    {0x74, 0, 15},   // VK_F5
    {0x75, 0, 17},   // VK_F6
    {0x76, 0, 18},   // VK_F7
    {0x77, 0, 19},   // VK_F8
    {0x78, 0, 20},   // VK_F9
    {0x79, 0, 21},   // VK_F10
    {0x7A, 0, 23},   // VK_F11
    {0x7B, 0, 24},   // VK_F12
};

size_t Utf8Of(uint32_t value, char* out) {
  if (value < 0x80) {
    out[0] = char(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = char(0xC0 | (value >> 6));
    out[1] = char(0x80 | (value & 0x3F));
    return 2;
  }
  if (value < 0x10000) {
    out[0] = char(0xE0 | (value >> 12));
    out[1] = char(0x80 | ((value >> 6) & 0x3F));
    out[2] = char(0x80 | (value & 0x3F));
    return 3;
  }
  if (value > 0x10FFFF) return 0;
  out[0] = char(0xF0 | (value >> 18));
  out[1] = char(0x80 | ((value >> 12) & 0x3F));
  out[2] = char(0x80 | ((value >> 6) & 0x3F));
  out[3] = char(0x80 | (value & 0x3F));
  return 4;
}

size_t Printed(int n) { return n > 0 ? size_t(n) : 0; }

}  // namespace

size_t ConsoleKeyBytes(const ConsoleKey& key, char out[kConsoleKeyBytesMax]) {
  const int modifier = 1 + (key.modifiers & (kConsoleShift | kConsoleAlt | kConsoleCtrl));
  if (key.virtual_key == kVkTab && (key.modifiers & kConsoleShift) != 0) {
    return Printed(std::snprintf(out, kConsoleKeyBytesMax, "\x1b[Z"));
  }
  // A character is what the key types, whatever was held to type it
  // (AltGr is Ctrl and Alt at once).
  if (key.character != 0) return Utf8Of(key.character, out);
  for (const NamedKey& named : kNamedKeys) {
    if (named.virtual_key != key.virtual_key) continue;
    if (named.letter != 0) {
      if (modifier == 1)
        return Printed(std::snprintf(out, kConsoleKeyBytesMax, "\x1b[%c", named.letter));
      return Printed(
          std::snprintf(out, kConsoleKeyBytesMax, "\x1b[1;%d%c", modifier, named.letter));
    }
    if (modifier == 1)
      return Printed(std::snprintf(out, kConsoleKeyBytesMax, "\x1b[%d~", named.number));
    return Printed(std::snprintf(out, kConsoleKeyBytesMax, "\x1b[%d;%d~", named.number, modifier));
  }
  return 0;
}

}  // namespace sonda
