// Keys as the PC keyboard service delivers them, decoded from the bytes a
// terminal sends: a character key gives its code; a key without a character
// (arrows, function keys, ...) gives 0 and then its PC scan code.
#pragma once

#include <cstdint>

namespace sonda {

// Keys waiting to be read, oldest first. Like the PC's keyboard buffer it is
// small, and a key that finds it full is lost.
struct KeyQueue {
  static constexpr int kCapacity = 64;
  uint8_t codes[kCapacity] = {};
  int head = 0;
  int count = 0;
};

inline bool KeyWaiting(const KeyQueue& queue) { return queue.count > 0; }
// REQUIRES: KeyWaiting(queue).
uint8_t TakeKey(KeyQueue& queue);
void ClearKeys(KeyQueue& queue);

// The decoder's state between bytes: an escape sequence may arrive split
// over several reads, and a UTF-8 character over several bytes.
struct KeyDecoder {
  static constexpr int kSequenceMax = 32;
  uint8_t sequence[kSequenceMax] = {};  // from the ESC on
  int sequence_length = 0;
  bool sequence_overflow = false;  // too long to keep: swallowed at its end
  uint32_t utf8_value = 0;
  int utf8_remaining = 0;
  // A cursor position report ("ESC [ row ; column R") is expected; it is
  // taken here instead of being read as a key.
  bool want_position = false;
  bool have_position = false;
  int position_row = 0;
  int position_column = 0;
  bool ctrl_break = false;  // Ctrl-C arrived
};

void DecodeKeyByte(KeyDecoder& decoder, uint8_t byte, KeyQueue& queue);

// No byte followed the last one within the escape timeout: a lone ESC is the
// Esc key (27); an unfinished sequence or character is dropped.
void DecodeKeyTimeout(KeyDecoder& decoder, KeyQueue& queue);

// True while the decoder holds the start of a sequence or character.
bool DecoderMidSequence(const KeyDecoder& decoder);

}  // namespace sonda
