// Bytes from the terminal into the keys the PC keyboard service gives.
#include "terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonda {
namespace {

// Feeds raw terminal bytes through the decoder and compares the codes left in the queue with those
// expected. Most single sequences run from a table, each with a fresh decoder. The other tests
// hold on to one decoder and queue across several feeds, because they check what survives between
// bytes: half-read sequences, an expected position report, a full buffer. Draining the queue
// between steps keeps each comparison to the codes added since the last one.
std::vector<int> Keys(KeyQueue& queue) {
  // TakeKey needs a waiting key, so the loop asks before each take. A key without a character
  // comes out as two entries, 0 and its scan code.
  std::vector<int> keys;
  while (KeyWaiting(queue)) keys.push_back(TakeKey(queue));
  return keys;
}

// Signals no timeout, so a sequence left open by one call goes on in the next.
void Feed(KeyDecoder& decoder, KeyQueue& queue, const std::string& bytes) {
  for (char c : bytes) DecodeKeyByte(decoder, uint8_t(c), queue);
}

// Input that ends in the middle of a sequence gives no code for it here, since only another byte
// or a timeout would settle it.
std::vector<int> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  KeyQueue queue;
  Feed(decoder, queue, bytes);
  return Keys(queue);
}

struct KeyCase {
  const char* name;
  // A std::string rather than a C string, because the NUL case would otherwise end before its only
  // byte.
  std::string bytes;
  std::vector<int> keys;
};

// The modifier parameter is 1 plus its bits. In "ESC [ 1 ; 5 A" the 5 is 1 + 4 for Ctrl, so Up
// gives 141 instead of 72; in "ESC [ 24 ; 3 ~" number 24 is F12 and 3 is 1 + 2 for Alt, which
// gives 140.
TEST(KeyDecodingTest, SequencesGiveThePcKeys) {
  // Several swallowed sequences are followed by a plain letter, which shows that the decoder took
  // the whole sequence and then went back to reading single keys.
  const std::vector<KeyCase> cases = {
      {"letter", "a", {'a'}},
      {"enter", "\r", {13}},
      {"backspace as DEL", "\x7f", {8}},
      {"backspace as BS", "\x08", {8}},
      {"Ctrl-Z is a key", "\x1a", {26}},
      {"NUL is Ctrl-@", std::string(1, '\0'), {0, 3}},
      {"up CSI", "\x1b[A", {0, 72}},
      {"up SS3", "\x1bOA", {0, 72}},
      {"down", "\x1b[B", {0, 80}},
      {"right", "\x1b[C", {0, 77}},
      {"left", "\x1bOD", {0, 75}},
      {"home CSI H", "\x1b[H", {0, 71}},
      {"home SS3 H", "\x1bOH", {0, 71}},
      {"home 1~", "\x1b[1~", {0, 71}},
      {"home 7~ rxvt", "\x1b[7~", {0, 71}},
      {"end CSI F", "\x1b[F", {0, 79}},
      {"end 4~", "\x1b[4~", {0, 79}},
      {"end 8~ rxvt", "\x1b[8~", {0, 79}},
      {"insert", "\x1b[2~", {0, 82}},
      {"delete", "\x1b[3~", {0, 83}},
      {"page up", "\x1b[5~", {0, 73}},
      {"page down", "\x1b[6~", {0, 81}},
      {"F1 SS3", "\x1bOP", {0, 59}},
      {"F2 SS3", "\x1bOQ", {0, 60}},
      {"F3 SS3", "\x1bOR", {0, 61}},
      {"F4 SS3", "\x1bOS", {0, 62}},
      {"F1 VT", "\x1b[11~", {0, 59}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F7", "\x1b[18~", {0, 65}},
      {"F8", "\x1b[19~", {0, 66}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"F11", "\x1b[23~", {0, 133}},
      {"F12", "\x1b[24~", {0, 134}},
      {"F1 Linux console", "\x1b[[A", {0, 59}},
      {"F5 Linux console", "\x1b[[E", {0, 63}},
      {"Ctrl-Up", "\x1b[1;5A", {0, 141}},
      {"Alt-Down", "\x1b[1;3B", {0, 160}},
      {"Shift-Right as Right", "\x1b[1;2C", {0, 77}},
      {"Ctrl-Left", "\x1b[1;5D", {0, 115}},
      {"Ctrl-PgUp", "\x1b[5;5~", {0, 132}},
      {"Ctrl-Home", "\x1b[1;5H", {0, 119}},
      {"Shift-F1", "\x1b[1;2P", {0, 84}},
      {"Ctrl-F3 old xterm", "\x1b[1;5R", {0, 96}},
      {"Ctrl-F5", "\x1b[15;5~", {0, 98}},
      {"Alt-F12", "\x1b[24;3~", {0, 140}},
      {"Shift-F11", "\x1b[23;2~", {0, 135}},
      {"rxvt Ctrl-Delete", "\x1b[3^", {0, 147}},
      {"rxvt Shift-Insert", "\x1b[2$", {0, 82}},
      {"rxvt Ctrl-Up", "\x1bOa", {0, 141}},
      {"Shift-Tab", "\x1b[Z", {0, 15}},
      {"keypad Enter", "\x1bOM", {13}},
      {"keypad digit", "\x1bOp", {'0'}},
      {"ESC then a key", "\x1bx", {27, 'x'}},
      {"ESC ESC then up", "\x1b\x1b[A", {27, 0, 72}},
      {"bracketed paste mark swallowed", "\x1b[200~", {}},
      {"private reply swallowed", "\x1b[?1;2c", {}},
      {"focus event swallowed", "\x1b[I", {}},
      {"unknown number swallowed", "\x1b[99~x", {'x'}},
      {"control byte ends a sequence", "\x1b[1\rz", {13, 'z'}},
      {"unasked position report swallowed", "\x1b[12;40Rq", {'q'}},
      {"overlong sequence swallowed", "\x1b[" + std::string(60, '1') + "~z", {'z'}},
      {"UTF-8 e acute", "\xc3\xa9", {0x82}},
      {"UTF-8 c cedilla", "\xc3\xa7", {0x87}},
      {"UTF-8 box corner", "\xe2\x95\x94", {0xC9}},
      {"UTF-8 without a PC glyph", "\xe2\x82\xac", {'?'}},
      {"broken UTF-8", "\xc3z", {'?', 'z'}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecodingTest, CtrlCIsABreakNotAKey) {
  KeyDecoder decoder;
  KeyQueue queue;
  Feed(decoder, queue, "a\x03");
  EXPECT_TRUE(decoder.ctrl_break);
  EXPECT_EQ(Keys(queue), (std::vector<int>{'a'}));
}

TEST(KeyDecodingTest, SequencesSplitOverReadsDecodeAsOne) {
  KeyDecoder decoder;
  KeyQueue queue;
  Feed(decoder, queue, "\x1b");
  EXPECT_TRUE(DecoderMidSequence(decoder));
  // A lone ESC may still begin a sequence, so nothing is queued until the next byte or a timeout
  // decides.
  EXPECT_FALSE(KeyWaiting(queue));
  Feed(decoder, queue, "[1;");
  Feed(decoder, queue, "5A");
  EXPECT_FALSE(DecoderMidSequence(decoder));
  EXPECT_EQ(Keys(queue), (std::vector<int>{0, 141}));
  // Two of the three bytes of U+2550. The third completes the value, which is code 0xCD in the PC
  // character set.
  Feed(decoder, queue, "\xe2\x95");
  EXPECT_TRUE(DecoderMidSequence(decoder));
  Feed(decoder, queue, "\x90");
  EXPECT_EQ(Keys(queue), (std::vector<int>{0xCD}));
}

TEST(KeyDecodingTest, TimeoutMakesALoneEscTheEscKeyAndDropsAnUnfinishedSequence) {
  KeyDecoder decoder;
  KeyQueue queue;
  Feed(decoder, queue, "\x1b");
  DecodeKeyTimeout(decoder, queue);
  EXPECT_EQ(Keys(queue), (std::vector<int>{27}));
  Feed(decoder, queue, "\x1b[1;");
  DecodeKeyTimeout(decoder, queue);
  EXPECT_FALSE(DecoderMidSequence(decoder));
  // Had the timeout kept "ESC [ 1 ;", this byte would complete it as the Up key.
  Feed(decoder, queue, "A");
  EXPECT_EQ(Keys(queue), (std::vector<int>{'A'}));
}

TEST(KeyDecodingTest, AnExpectedPositionReportIsTakenAndKeysAroundItKept) {
  KeyDecoder decoder;
  KeyQueue queue;
  // The decoder clears this flag when it takes a report, so it must be set again for each report
  // expected.
  decoder.want_position = true;
  // The arrow key arrives while the report is awaited; only a sequence ending in R can be taken as
  // the report, so Up is still queued.
  Feed(decoder, queue, "a\x1b[A\x1b[40;1Rb");
  EXPECT_TRUE(decoder.have_position);
  EXPECT_FALSE(decoder.want_position);
  EXPECT_EQ(decoder.position_row, 40);
  EXPECT_EQ(decoder.position_column, 1);
  EXPECT_EQ(Keys(queue), (std::vector<int>{'a', 0, 72, 'b'}));
  // Row 1 column 5 would read as Ctrl-F3 if it were not expected.
  decoder.want_position = true;
  Feed(decoder, queue, "\x1b[1;5R");
  EXPECT_EQ(decoder.position_row, 1);
  EXPECT_EQ(decoder.position_column, 5);
  EXPECT_FALSE(KeyWaiting(queue));
}

TEST(KeyDecodingTest, AFullBufferLosesWholeKeys) {
  KeyDecoder decoder;
  KeyQueue queue;
  // Fills 63 of the 64 places. Up needs two and is dropped whole, then "z" takes the last place.
  Feed(decoder, queue, std::string(KeyQueue::kCapacity - 1, 'k'));
  Feed(decoder, queue, "\x1b[A");  // needs two places, one is left
  Feed(decoder, queue, "z");
  std::vector<int> keys = Keys(queue);
  // An assertion that stops the test, because the checks below index into the vector and need its
  // full size.
  ASSERT_EQ(keys.size(), size_t(KeyQueue::kCapacity));
  EXPECT_EQ(keys.back(), 'z');
  // A 0 here would mean that half of the Up key had gone in.
  EXPECT_EQ(keys[KeyQueue::kCapacity - 2], 'k');
  // Keys drained the buffer, so an extended key fits again.
  Feed(decoder, queue, "\x1b[B");
  EXPECT_EQ(Keys(queue), (std::vector<int>{0, 80}));
}

}  // namespace
}  // namespace sonda
