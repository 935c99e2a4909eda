#include "terminal/terminal_keys.h"

#include "terminal/terminal_charset.h"

namespace sonda {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kUnknownCharacter = '?';

// The keys without a character, and the scan codes the PC gives for them
// alone and with Shift, Ctrl or Alt held.
// clang-format off
enum NamedKey : uint8_t {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete, kCentre,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kBackTab,
  kNamedKeyCount,
  kNoKey = 0xFF,
};

struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ScanCodes kScanCodes[kNamedKeyCount] = {
    {72, 72, 141, 152},  {80, 80, 145, 160},  {75, 75, 115, 155},  {77, 77, 116, 157},
    {71, 71, 119, 151},  {79, 79, 117, 159},  {73, 73, 132, 153},  {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},  {76, 76, 143, 76},   {59, 84, 94, 104},
    {60, 85, 95, 105},   {61, 86, 96, 106},   {62, 87, 97, 107},   {63, 88, 98, 108},
    {64, 89, 99, 109},   {65, 90, 100, 110},  {66, 91, 101, 111},  {67, 92, 102, 112},
    {68, 93, 103, 113},  {133, 135, 137, 139}, {134, 136, 138, 140}, {15, 15, 148, 165},
};
// clang-format on

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
enum : int { kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kMetaBit = 8 };

void PushCode(KeyQueue& queue, uint8_t code) {
  if (queue.count == KeyQueue::kCapacity) return;
  queue.codes[(queue.head + queue.count) % KeyQueue::kCapacity] = code;
  ++queue.count;
}

// The two halves of an extended key go in together or not at all, so that a
// full buffer never leaves a lone 0 that would swallow the next key.
void PushExtended(KeyQueue& queue, uint8_t scan_code) {
  if (queue.count > KeyQueue::kCapacity - 2) return;
  PushCode(queue, 0);
  PushCode(queue, scan_code);
}

void PushNamed(KeyQueue& queue, NamedKey key, int modifier_parameter) {
  if (key == kNoKey) return;
  const int bits = modifier_parameter > 1 ? modifier_parameter - 1 : 0;
  const ScanCodes& codes = kScanCodes[key];
  uint8_t scan = codes.plain;
  if (bits & (kAltBit | kMetaBit)) {
    scan = codes.alt;
  } else if (bits & kCtrlBit) {
    scan = codes.ctrl;
  } else if (bits & kShiftBit) {
    scan = codes.shift;
  }
  PushExtended(queue, scan);
}

struct LetterKey {
  uint8_t final_byte;
  NamedKey key;
};

// "ESC [ A", "ESC O A", "ESC [ 1 ; 5 A" ...: the key by the final byte.
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp},     {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'E', kCentre}, {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},   {'Z', kBackTab},
};

// "ESC [ n ~": the VT220 numbering of the editing and function keys.
constexpr NamedKey kNumberKeys[] = {
    kNoKey, kHome,  kInsert, kDelete, kEnd, kPageUp, kPageDown, kHome,  kEnd,  // 0-8
    kNoKey, kNoKey, kF1,     kF2,     kF3,  kF4,     kF5,       kNoKey,        // 9-16
    kF6,    kF7,    kF8,     kF9,     kF10, kNoKey,  kF11,      kF12,          // 17-24
};

// The keypad in application mode sends its characters as "ESC O p" ...
struct KeypadKey {
  uint8_t final_byte;
  uint8_t code;
};
constexpr KeypadKey kKeypadKeys[] = {
    {'M', 13},  {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'}, {'X', '='}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

NamedKey KeyOfLetter(uint8_t final_byte) {
  for (const LetterKey& entry : kLetterKeys) {
    if (entry.final_byte == final_byte) return entry.key;
  }
  return kNoKey;
}

NamedKey KeyOfNumber(int number) {
  const int count = int(sizeof kNumberKeys / sizeof kNumberKeys[0]);
  return number >= 0 && number < count ? kNumberKeys[number] : kNoKey;
}

// Up to two numeric parameters, "a;b". False for a private form ("?", "<",
// ">", "=") or anything else this decoder does not know.
bool ParseParameters(const uint8_t* p, int length, int* first, int* second) {
  int values[2] = {0, 0};
  int index = 0;
  for (int i = 0; i < length; ++i) {
    const uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (values[index] < 10000) values[index] = values[index] * 10 + (c - '0');
    } else if (c == ';' && index == 0) {
      index = 1;
    } else {
      return false;
    }
  }
  *first = values[0];
  *second = values[1];
  return true;
}

// The modifier parameter of an "ESC [ n ~" key; rxvt marks it by the final
// byte instead. 0 when `final_byte` does not end such a key.
int NumberKeyModifier(uint8_t final_byte, int parameter) {
  switch (final_byte) {
    case '~':
      return parameter > 0 ? parameter : 1;
    case '$':
      return 1 + kShiftBit;
    case '^':
      return 1 + kCtrlBit;
    case '@':
      return 1 + kCtrlBit + kShiftBit;
    default:
      return 0;
  }
}

void FinishCsi(KeyDecoder& d, KeyQueue& queue) {
  const uint8_t final_byte = d.sequence[d.sequence_length - 1];
  const uint8_t* params = d.sequence + 2;
  const int params_length = d.sequence_length - 3;
  // The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
  if (params_length == 1 && params[0] == '[') {
    if (final_byte >= 'A' && final_byte <= 'E')
      PushNamed(queue, NamedKey(kF1 + (final_byte - 'A')), 1);
    return;
  }
  int first = 0;
  int second = 0;
  if (!ParseParameters(params, params_length, &first, &second)) return;
  if (final_byte == 'R' && d.want_position && params_length > 0 && second > 0) {
    d.want_position = false;
    d.have_position = true;
    d.position_row = first;
    d.position_column = second;
    return;
  }
  const int modifier = NumberKeyModifier(final_byte, second);
  if (modifier > 0) {
    PushNamed(queue, KeyOfNumber(first), modifier);
  } else if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt Shift+arrow
    PushNamed(queue, KeyOfLetter(uint8_t(final_byte - 'a' + 'A')), 1 + kShiftBit);
  } else if (final_byte != 'R' || first == 1 || params_length == 0) {
    // A report of row 1 that nobody asked for reads as F3: old xterms send
    // Shift/Ctrl/Alt+F3 as "ESC [ 1 ; m R".
    PushNamed(queue, KeyOfLetter(final_byte), second);
  }
}

void FinishSs3(KeyDecoder& d, KeyQueue& queue) {
  const uint8_t final_byte = d.sequence[d.sequence_length - 1];
  int modifier = 1;
  int unused = 0;
  if (!ParseParameters(d.sequence + 2, d.sequence_length - 3, &modifier, &unused)) return;
  for (const KeypadKey& entry : kKeypadKeys) {
    if (entry.final_byte == final_byte) return PushCode(queue, entry.code);
  }
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt Ctrl+arrow
    PushNamed(queue, KeyOfLetter(uint8_t(final_byte - 'a' + 'A')), 1 + kCtrlBit);
  } else if (final_byte != 'Z') {
    PushNamed(queue, KeyOfLetter(final_byte), modifier);
  }
}

void EndSequence(KeyDecoder& d) {
  d.sequence_length = 0;
  d.sequence_overflow = false;
}

void DecodePlainByte(KeyDecoder& d, uint8_t byte, KeyQueue& queue);

// A byte that cannot continue the sequence: the sequence is dropped and the
// byte read on its own, so a stray ESC never eats a following key.
void AbortSequence(KeyDecoder& d, uint8_t byte, KeyQueue& queue) {
  EndSequence(d);
  DecodePlainByte(d, byte, queue);
}

void AppendToSequence(KeyDecoder& d, uint8_t byte) {
  if (d.sequence_length < KeyDecoder::kSequenceMax - 1) {
    d.sequence[d.sequence_length++] = byte;
  } else {
    d.sequence_overflow = true;
  }
}

void FinishSequence(KeyDecoder& d, uint8_t final_byte, KeyQueue& queue) {
  const bool overflow = d.sequence_overflow;
  d.sequence[d.sequence_length++] = final_byte;
  if (!overflow) {
    if (d.sequence[1] == '[') {
      FinishCsi(d, queue);
    } else {
      FinishSs3(d, queue);
    }
  }
  EndSequence(d);
}

bool OnlyDigits(const KeyDecoder& d) {
  for (int i = 2; i < d.sequence_length; ++i) {
    if (d.sequence[i] < '0' || d.sequence[i] > '9') return false;
  }
  return d.sequence_length > 2;
}

void DecodeSequenceByte(KeyDecoder& d, uint8_t byte, KeyQueue& queue) {
  if (d.sequence_length == 1) {  // just the ESC
    if (byte == '[' || byte == 'O') {
      d.sequence[d.sequence_length++] = byte;
      return;
    }
    // ESC and then a key: the Esc key, then that key (an Alt+key, too).
    PushCode(queue, 27);
    AbortSequence(d, byte, queue);
    return;
  }
  const bool csi = d.sequence[1] == '[';
  if (csi && d.sequence_length == 2 && byte == '[') {
    d.sequence[d.sequence_length++] = byte;
    return;
  }
  if (csi && byte == '$' && OnlyDigits(d)) return FinishSequence(d, byte, queue);
  if (byte >= 0x20 && byte <= 0x3F && (csi || (byte >= '0' && byte <= ';'))) {
    AppendToSequence(d, byte);
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) return FinishSequence(d, byte, queue);
  AbortSequence(d, byte, queue);
}

void DecodeUtf8Byte(KeyDecoder& d, uint8_t byte, KeyQueue& queue) {
  if ((byte & 0xC0) != 0x80) {
    d.utf8_remaining = 0;
    PushCode(queue, kUnknownCharacter);
    DecodePlainByte(d, byte, queue);
    return;
  }
  d.utf8_value = (d.utf8_value << 6) | (byte & 0x3F);
  if (--d.utf8_remaining > 0) return;
  const int code = Cp437FromCodePoint(d.utf8_value);
  PushCode(queue, code >= 0 ? uint8_t(code) : kUnknownCharacter);
}

void DecodePlainByte(KeyDecoder& d, uint8_t byte, KeyQueue& queue) {
  if (byte == kEsc) {
    d.sequence[0] = byte;
    d.sequence_length = 1;
  } else if (byte == kCtrlC) {
    d.ctrl_break = true;
  } else if (byte == 0x7F) {
    PushCode(queue, 8);  // the PC's Backspace
  } else if (byte == 0) {
    PushExtended(queue, 3);  // Ctrl+2 / Ctrl+@ on the PC
  } else if (byte < 0x80) {
    PushCode(queue, byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    d.utf8_value = byte & 0x1F;
    d.utf8_remaining = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    d.utf8_value = byte & 0x0F;
    d.utf8_remaining = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    d.utf8_value = byte & 0x07;
    d.utf8_remaining = 3;
  } else {
    PushCode(queue, kUnknownCharacter);
  }
}

}  // namespace

uint8_t TakeKey(KeyQueue& queue) {
  const uint8_t code = queue.codes[queue.head];
  queue.head = (queue.head + 1) % KeyQueue::kCapacity;
  --queue.count;
  return code;
}

void ClearKeys(KeyQueue& queue) {
  queue.head = 0;
  queue.count = 0;
}

void DecodeKeyByte(KeyDecoder& decoder, uint8_t byte, KeyQueue& queue) {
  if (decoder.sequence_length > 0) {
    DecodeSequenceByte(decoder, byte, queue);
  } else if (decoder.utf8_remaining > 0) {
    DecodeUtf8Byte(decoder, byte, queue);
  } else {
    DecodePlainByte(decoder, byte, queue);
  }
}

void DecodeKeyTimeout(KeyDecoder& decoder, KeyQueue& queue) {
  if (decoder.sequence_length == 1) PushCode(queue, 27);
  if (decoder.utf8_remaining > 0) PushCode(queue, kUnknownCharacter);
  EndSequence(decoder);
  decoder.utf8_remaining = 0;
}

bool DecoderMidSequence(const KeyDecoder& decoder) {
  return decoder.sequence_length > 0 || decoder.utf8_remaining > 0;
}

}  // namespace sonda
