// The text encodings a base's data may be in, and their conversion into
// UTF-8 piece by piece (a field may be longer than any buffer). CDS/ISIS
// stores bytes and says nothing of their encoding: bases made on DOS hold
// code page 850 or 437, bases made on Windows code page 1252, later ones
// Latin-1 or UTF-8. The user names it; without a name the data must be
// UTF-8 for text output.
//
// In the single-byte encodings every byte stands for one character, so no
// byte is ever refused: the bytes below 0x80 are ASCII in all of them (in
// code page 437 too, whose 0x00-0x1F and 0x7F are the control characters
// of the same number, not the glyphs a DOS screen showed for them), and
// code page 1252's five unassigned bytes are the C1 control characters of
// the same number, as Latin-1 makes every byte the character of the same
// number. Latin-1 is therefore the choice that loses nothing for bytes of
// an unknown encoding: each byte comes back from its character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sonda {

// Stored: the bytes as the base holds them, no text made of them.
enum class TextEncoding : uint8_t { Stored, Utf8, Latin1, Cp1252, Cp850, Cp437 };

// The encoding named "cp437", "cp850", "cp1252", "latin1" or "utf-8";
// false for any other name.
bool EncodingFromName(std::string_view name, TextEncoding& encoding);
// The name EncodingFromName takes; "stored" for Stored.
const char* EncodingName(TextEncoding encoding);

// The character (a Unicode code point) byte `byte` stands for in a
// single-byte encoding. REQUIRES: Latin1, Cp1252, Cp850 or Cp437.
uint32_t CharacterOf(TextEncoding encoding, uint8_t byte);

// Appends the UTF-8 form of code point `code` (at most 0x10FFFF, no
// surrogate) to `out`.
void AppendUtf8(std::string& out, uint32_t code);

// Field data into UTF-8, a piece at a time. For Utf8 and Stored the bytes
// must already be UTF-8: a sequence cut by the end of a piece is held
// until the next one.
struct Utf8Conversion {
  TextEncoding from = TextEncoding::Utf8;
  uint8_t held[4] = {};
  size_t held_size = 0;
  int64_t taken = 0;    // bytes of the field given so far
  int64_t bad_at = -1;  // the byte of the field where UTF-8 broke; -1: none
};

// Begins a field.
void StartConversion(Utf8Conversion& c, TextEncoding from);
// Appends the UTF-8 text of the next `size` bytes of the field to `out`.
// False, with c.bad_at set, at bytes that are not UTF-8 (where UTF-8 is
// required); `out` then holds the text up to them.
bool ConvertPiece(Utf8Conversion& c, const uint8_t* data, size_t size, std::string& out);
// Ends the field: false, with c.bad_at set, when it ends inside a
// sequence.
bool EndConversion(Utf8Conversion& c);

// The count of bytes from the start of `data` that form whole, valid UTF-8
// (no overlong form, no surrogate, nothing above 0x10FFFF).
size_t ValidUtf8Prefix(const uint8_t* data, size_t size);
// The length of the valid UTF-8 sequence at the start of `data` (1 to 4),
// or 0 where none starts there within `size` bytes. REQUIRES: size >= 1.
size_t Utf8SequenceAt(const uint8_t* data, size_t size);

// The UTF-8 bytes of the character that a byte of 0x80 or above stands
// for in a single-byte encoding.
struct Utf8Form {
  uint8_t size = 0;
  char bytes[3] = {};
};
// The forms of bytes 0x80-0xFF, at index byte - 0x80. REQUIRES: Latin1,
// Cp1252, Cp850 or Cp437.
const Utf8Form* HighByteForms(TextEncoding encoding);

// The encodings bytes that are not UTF-8 are most likely in, judged by
// how many of their bytes above 0x7F stand for letters in each: "cp850 or
// cp437", "cp1252 or latin1", ...
std::string LikelyEncodings(const uint8_t* data, size_t size);

}  // namespace sonda
