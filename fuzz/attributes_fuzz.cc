// The ATT.CFG reading rule on any bytes. Beside the table that the reader
// fills, the same bytes are read by a plain model of the rule: codes of 32
// and below separate tokens, a Ctrl-Z ends the text, a token is at most 32
// characters, and each must be a signed 32-bit integer, decimal or "$" hex.
// The two must agree on every entry and on whether the text is refused.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/fatal.h"
#include "screen/attributes.h"

namespace {

using sonda_fuzz::Require;

// The token's value; false when it is not a valid integer.
bool ModelNumber(const std::string& token, int64_t& value) {
  size_t pos = 0;
  bool negative = false;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
    negative = token[pos] == '-';
    ++pos;
  }
  const bool hex = pos < token.size() && token[pos] == '$';
  if (hex) ++pos;
  if (pos == token.size()) return false;
  uint64_t magnitude = 0;
  for (; pos < token.size(); ++pos) {
    const char c = token[pos];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + uint64_t(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    uint32_t bits = uint32_t(magnitude);
    if (negative) bits = 0u - bits;
    value = int32_t(bits);
    return true;
  }
  value = negative ? -int64_t(magnitude) : int64_t(magnitude);
  return value >= INT32_MIN && value <= INT32_MAX;
}

// The table the rule gives, or false when one of the first 17 tokens is
// refused.
bool ModelTable(std::string_view text, uint8_t entries[sonda::kAttributeCount + 1]) {
  const size_t end = text.find('\x1A');
  if (end != std::string_view::npos) text = text.substr(0, end);
  size_t pos = 0;
  for (int index = 1; index <= sonda::kAttributeCount; ++index) {
    while (pos < text.size() && uint8_t(text[pos]) <= 32) ++pos;
    std::string token;
    while (pos < text.size() && uint8_t(text[pos]) > 32 && token.size() < 32) token += text[pos++];
    int64_t value = 0;
    if (!token.empty() && !ModelNumber(token, value)) return false;
    entries[index] = uint8_t(uint64_t(value) & 0xFF);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sonda::AttributeTable table;
  const int error = sonda::ReadAttributeText(text, table);
  Require(error == 0 || error == sonda::kErrInvalidNumber);
  Require(table.entry[0] == 0);

  uint8_t expected[sonda::kAttributeCount + 1] = {};
  const bool accepted = ModelTable(text, expected);
  Require(accepted == (error == 0));
  if (accepted) {
    for (int index = 1; index <= sonda::kAttributeCount; ++index) {
      Require(table.entry[index] == expected[index]);
    }
  }
  return 0;
}
