// Keys of the Windows console through the terminal's decoder: the PC codes
// each gives, alone and with Shift, Ctrl or Alt.
#include "terminal/console_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "terminal/terminal_keys.h"

namespace sonda {
namespace {

// What the decoder makes of the key's bytes, the console having reported
// the key whole (a lone Esc is resolved at once).
std::vector<int> CodesOf(const ConsoleKey& key) {
  // Holds a count of bytes, not a C string: a key with a character is written without a closing
  // NUL, so only `n` tells where the bytes end. For Shift alone `n` is 0 and the decoder is fed
  // nothing.
  char bytes[kConsoleKeyBytesMax];
  const size_t n = ConsoleKeyBytes(key, bytes);
  KeyDecoder decoder;
  KeyQueue queue;
  // The cast keeps UTF-8 bytes from turning negative where char is signed: 0xE7 arrives as C3 A7.
  for (size_t i = 0; i < n; ++i) DecodeKeyByte(decoder, uint8_t(bytes[i]), queue);
  // Byte 27 also begins sequences such as "ESC [ A", so after a lone Esc the decoder is still
  // waiting for more; the timeout makes it give up the 27.
  if (DecoderMidSequence(decoder)) DecodeKeyTimeout(decoder, queue);
  std::vector<int> codes;
  while (KeyWaiting(queue)) codes.push_back(TakeKey(queue));
  return codes;
}

TEST(ConsoleKeysTest, EachKeyGivesThePcCodes) {
  struct Case {
    const char* what;
    ConsoleKey key;
    std::vector<int> codes;
  };
  // A key without a character is expected as 0 and then its code. Ctrl+Left has modifiers 4, so
  // the parameter is 1 + 4 = 5 and "ESC [ 1 ; 5 D" must decode to 0, 115. Shift+Tab carries
  // character 9 too, so it gives 0, 15 only while ConsoleKeyBytes tests for it before looking at
  // the character.
  const Case cases[] = {
      {"a", {0x41, 'a', 0}, {'a'}},
      {"Shift+A", {0x41, 'A', kConsoleShift}, {'A'}},
      {"Ctrl+A", {0x41, 1, kConsoleCtrl}, {1}},
      {"Enter", {0x0D, 13, 0}, {13}},
      {"Backspace", {0x08, 8, 0}, {8}},
      {"Tab", {0x09, 9, 0}, {9}},
      {"Shift+Tab", {0x09, 9, kConsoleShift}, {0, 15}},
      {"Esc", {0x1B, 27, 0}, {27}},
      {"c cedilla (CP437 135)", {0xBA, 0xE7, 0}, {135}},
      {"AltGr+E: the euro, which CP437 lacks", {0x45, 0x20AC, kConsoleCtrl | kConsoleAlt}, {'?'}},
      {"Up", {0x26, 0, 0}, {0, 72}},
      {"Down", {0x28, 0, 0}, {0, 80}},
      {"Left", {0x25, 0, 0}, {0, 75}},
      {"Right", {0x27, 0, 0}, {0, 77}},
      {"Ctrl+Left", {0x25, 0, kConsoleCtrl}, {0, 115}},
      {"Alt+Up", {0x26, 0, kConsoleAlt}, {0, 152}},
      {"Home", {0x24, 0, 0}, {0, 71}},
      {"End", {0x23, 0, 0}, {0, 79}},
      {"Page Up", {0x21, 0, 0}, {0, 73}},
      {"Ctrl+Page Down", {0x22, 0, kConsoleCtrl}, {0, 118}},
      {"Insert", {0x2D, 0, 0}, {0, 82}},
      {"Delete", {0x2E, 0, 0}, {0, 83}},
      {"keypad 5", {0x0C, 0, 0}, {0, 76}},
      {"F1", {0x70, 0, 0}, {0, 59}},
      {"Shift+F3", {0x72, 0, kConsoleShift}, {0, 86}},
      {"F5", {0x74, 0, 0}, {0, 63}},
      {"Ctrl+F10", {0x79, 0, kConsoleCtrl}, {0, 103}},
      {"F11", {0x7A, 0, 0}, {0, 133}},
      {"Alt+F12", {0x7B, 0, kConsoleAlt}, {0, 140}},
      {"Shift alone", {0x10, 0, kConsoleShift}, {}},
      {"Ctrl alone", {0x11, 0, kConsoleCtrl}, {}},
      {"a key no terminal has (the Windows key)", {0x5B, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share one EXPECT_EQ and the loop goes on
    // after a mismatch.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodesOf(c.key), c.codes);
  }
}

}  // namespace
}  // namespace sonda
