// The colour attribute table: the 17 text attributes every drawing operation
// looks up by index (1 to 17), filled once at start-up from ATT.CFG or from
// the built-in colours.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_text.h"

namespace sonda {

constexpr int kAttributeCount = 17;

// PC text attributes: bits 0-3 foreground, 4-6 background, 7 blink. Entry 0
// is never used and stays 0.
struct AttributeTable {
  uint8_t entry[kAttributeCount + 1] = {};
};

// The one table of the program.
AttributeTable& Attributes();

// The attribute byte of entry `index`; 0 (black on black) for an index
// outside 1..17, so a wrong index can never read past the table.
uint8_t AttributeByte(uint8_t index);

// Put in front of the file name when the configuration file is opened. Start-up
// sets it to the empty text, so ATT.CFG is looked for in the current directory.
extern ShortText g_config_prefix;

// Start-up: ATT.CFG when it can be opened for reading and writing
// (FileExists, files.h: one that may not be written counts as absent),
// else the built-in colours. A malformed file ends the program here with
// runtime error 106.
void InitAttributes();

// The 17 built-in colours.
void SetDefaultAttributes();

// Entries 1 to 17 from the file g_config_prefix + `file_name`: 17 whole numbers,
// each keeping its low 8 bits; an entry the file does not reach gets 0. A file
// that cannot be opened gives the built-in colours. A bad number or a read or
// close error ends the program with its runtime error.
void LoadAttributes(ShortText file_name);

// --- The reading rule, apart from any file, so that it can be tested on bytes.

// A source of bytes: stores the next byte (0..255) in `byte`, or -1 at the end
// of the text, and returns 0 or a DOS error number.
using ReadByteFunction = int (*)(void* context, int& byte);

// Reads whole numbers as the platform reads integers from a text file: codes
// of 32 and below are skipped, a Ctrl-Z ends the text, a token is at most 32
// characters (a longer run goes on as the next token), an empty token is 0.
struct TextNumberReader {
  ReadByteFunction read_byte = nullptr;
  void* context = nullptr;
  int lookahead = -2;  // the byte looked at but not yet taken; -2: none
};

// The next number into `value`. Returns 0, kErrInvalidNumber (106) for a token
// that is not a signed 32-bit integer, or the source's error.
int ReadTextNumber(TextNumberReader& reader, int32_t& value);

// Fills entries 1 to 17 of `table` from `reader`, stopping at the first
// error, which it returns (0 when all 17 were read).
int ReadAttributeNumbers(TextNumberReader& reader, AttributeTable& table);

// ReadAttributeNumbers over the bytes of `text`.
int ReadAttributeText(std::string_view text, AttributeTable& table);

}  // namespace sonda
