// JSON Lines, both ways: strings written as JSON, and one line read back as
// a JSON object (for a baseline, which is an earlier output of the scan).
// The reader takes any valid JSON object; nested values are checked and
// kept as their text.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonda {

// An integer onto a line, without locale or printf. (Inline: the JSON
// lines of every record are made of these.)
inline void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, size_t(result.ptr - digits));
}

// `,"key":` onto a JSON object being written, then a number for
// AppendField.
inline void AppendKey(std::string& out, const char* key) {
  out += ",\"";
  out += key;
  out += "\":";
}
inline void AppendField(std::string& out, const char* key, int64_t value) {
  AppendKey(out, key);
  AppendNumber(out, value);
}

// `text` as a JSON string, quotes included, onto `out`. Valid UTF-8 is kept;
// control characters, quotes and backslashes are escaped; any other byte
// (text that is not UTF-8, as a file name may be) is written as the
// character of that number, \u0080 to \u00ff.
void AppendJsonString(std::string& out, std::string_view text);

// `text` as a JSON string as the scan's JSON Lines write every string:
// like AppendJsonString, but a byte that is not part of valid UTF-8 is
// written as U+FFFD, the replacement character (so a name in Latin-1 never
// reads as the same name in UTF-8; see HexBytes).
void AppendJsonText(std::string& out, std::string_view text);

// True when every byte of `text` is part of valid UTF-8.
bool IsUtf8(std::string_view text);

// The bytes of `text` as lowercase hexadecimal, two digits a byte.
std::string HexBytes(std::string_view text);
// The bytes HexBytes gave; false when `hex` is not such a text.
bool BytesOfHex(std::string_view hex, std::string& bytes);

// `text` as AppendJsonString writes it, unescaped: valid UTF-8 kept, any
// other byte as the character of that number (how an earlier output wrote
// a name that is not UTF-8).
std::string BytesAsCharacters(std::string_view text);

// The length of the multi-byte UTF-8 sequence that starts at text[i] (2 to
// 4 bytes), or 0 when none does (an ASCII byte, a stray byte, an overlong or
// cut sequence, a surrogate). REQUIRES: i < text.size().
size_t Utf8Length(std::string_view text, size_t i);

enum class JsonKind : uint8_t { String, Number, Null, True, False, Object, Array };

struct JsonMember {
  std::string key;
  JsonKind kind = JsonKind::Null;
  std::string_view raw;     // the value's text in the line
  std::string text;         // a string's value, unescaped
  bool is_integer = false;  // a number without fraction or exponent that fits 64 bits
  int64_t integer = 0;
};

// Parses `line` (white space around it allowed) as one JSON object into its
// members, in order. False when it is not one; `why` then says what broke.
bool ParseJsonObject(std::string_view line, std::vector<JsonMember>& members, std::string& why);

// The member named `key`, or nullptr.
const JsonMember* FindMember(const std::vector<JsonMember>& members, std::string_view key);

}  // namespace sonda
