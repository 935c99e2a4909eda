#include "screen/attributes.h"

#include "console/console.h"
#include "files/files.h"
#include "platform/fatal.h"

namespace sonda {

ShortText g_config_prefix;

namespace {

constexpr uint8_t kBuiltInAttributes[kAttributeCount + 1] = {
    0,    0x17, 0x62, 0x3B, 0x2F, 0x79, 0x06, 0x17, 0x06,
    0x07, 0x0F, 0x71, 0x47, 0x00, 0x8B, 0x9D, 0x6E, 0x6F,
};

constexpr int kNoLookahead = -2;
constexpr int kEndOfText = -1;
constexpr int kCtrlZ = 0x1A;
constexpr int kMaxTokenLength = 32;

AttributeTable g_attributes;

// The next byte without taking it. A Ctrl-Z is the end of the text: it is
// never passed, so nothing after it is ever seen.
int PeekByte(TextNumberReader& reader, int& byte) {
  if (reader.lookahead == kNoLookahead) {
    int next = kEndOfText;
    int error = reader.read_byte(reader.context, next);
    if (error != 0) return error;
    reader.lookahead = (next == kCtrlZ || next < 0) ? kEndOfText : next;
  }
  byte = reader.lookahead;
  return 0;
}

void TakeByte(TextNumberReader& reader) {
  if (reader.lookahead != kEndOfText) reader.lookahead = kNoLookahead;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal token must lie in the signed 32-bit range; a hexadecimal one may
// be any 32-bit pattern, read as signed, as the command line's numbers are.
bool ParseToken(std::string_view token, int32_t& value) {
  size_t pos = 0;
  bool negative = false;
  if (token[pos] == '+' || token[pos] == '-') negative = token[pos++] == '-';
  bool hex = pos < token.size() && token[pos] == '$';
  if (hex) ++pos;
  if (pos == token.size()) return false;
  const int base = hex ? 16 : 10;
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t magnitude = 0;
  for (; pos < token.size(); ++pos) {
    int digit = DigitValue(token[pos]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * uint64_t(base) + uint64_t(digit);
    if (magnitude > limit) return false;
  }
  uint32_t bits = uint32_t(magnitude);
  if (negative) bits = 0u - bits;
  value = int32_t(bits);
  return true;
}

struct TextSource {
  std::string_view text;
  size_t next = 0;
};

int ReadTextByte(void* context, int& byte) {
  auto* source = static_cast<TextSource*>(context);
  byte = source->next < source->text.size() ? uint8_t(source->text[source->next++]) : -1;
  return 0;
}

// A file of blanks may be of any size, even sparse and endless to read: a
// stop asked for meanwhile (Ctrl-C) is looked at before every read of the
// file.
int ReadFileByte(void* context, int& byte) {
  InputFile& file = *static_cast<InputFile*>(context);
  if (file.next == file.fill) CheckBreak();
  return ReadInputByte(file, byte);
}

}  // namespace

AttributeTable& Attributes() { return g_attributes; }

uint8_t AttributeByte(uint8_t index) {
  return index >= 1 && index <= kAttributeCount ? Attributes().entry[index] : 0;
}

int ReadTextNumber(TextNumberReader& reader, int32_t& value) {
  int byte = kEndOfText;
  for (;;) {
    int error = PeekByte(reader, byte);
    if (error != 0) return error;
    if (byte == kEndOfText || byte > 32) break;
    TakeByte(reader);
  }
  char token[kMaxTokenLength];
  size_t length = 0;
  while (length < kMaxTokenLength) {
    int error = PeekByte(reader, byte);
    if (error != 0) return error;
    if (byte == kEndOfText || byte <= 32) break;
    token[length++] = char(byte);
    TakeByte(reader);
  }
  value = 0;
  if (length == 0) return 0;  // end of the text: no number, and no error
  return ParseToken(std::string_view(token, length), value) ? 0 : kErrInvalidNumber;
}

int ReadAttributeNumbers(TextNumberReader& reader, AttributeTable& table) {
  for (int index = 1; index <= kAttributeCount; ++index) {
    int32_t value = 0;
    int error = ReadTextNumber(reader, value);
    if (error != 0) return error;
    table.entry[index] = uint8_t(uint32_t(value) & 0xFF);
  }
  return 0;
}

int ReadAttributeText(std::string_view text, AttributeTable& table) {
  TextSource source{text};
  TextNumberReader reader;
  reader.read_byte = ReadTextByte;
  reader.context = &source;
  return ReadAttributeNumbers(reader, table);
}

void SetDefaultAttributes() {
  for (int index = 1; index <= kAttributeCount; ++index) {
    Attributes().entry[index] = kBuiltInAttributes[index];
  }
}

void LoadAttributes(ShortText file_name) {
  ShortText path = Concat(g_config_prefix, file_name);
  InputFile file;
  if (OpenInputFile(View(path), file) != 0) {
    SetDefaultAttributes();
    return;
  }
  TextNumberReader reader;
  reader.read_byte = ReadFileByte;
  reader.context = &file;
  int error = ReadAttributeNumbers(reader, Attributes());
  if (error != 0) {
    // The file layer's errors are DOS numbers, never 106: a 106 is a bad token.
    if (error == kErrInvalidNumber) {
      NoteFailure(error, file.path, "a number that is not a valid integer");
    }
    CloseInputFile(file);
    RuntimeError(error, error == kErrInvalidNumber ? kPlaceConfigNumber : kPlaceConfigRead);
  }
  error = CloseInputFile(file);
  if (error != 0) RuntimeError(error, kPlaceConfigClose);
}

void InitAttributes() {
  g_config_prefix = ShortText{};
  const ShortText name = MakeText("ATT.CFG");
  if (FileExists(View(name))) {
    LoadAttributes(name);
  } else {
    SetDefaultAttributes();
  }
}

}  // namespace sonda
