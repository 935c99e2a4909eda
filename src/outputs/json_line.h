// JSON Lines, both ways: strings written as JSON, and one line read back as
// a JSON object (for a baseline, which is an earlier output of the scan).
// The reader takes any valid JSON object; nested values are checked and
// kept as their text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonda {

// `text` as a JSON string, quotes included, onto `out`. Valid UTF-8 is kept;
// control characters, quotes and backslashes are escaped; any other byte
// (text that is not UTF-8, as a file name may be) is written as the
// character of that number, \u0080 to \u00ff.
void AppendJsonString(std::string& out, std::string_view text);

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
