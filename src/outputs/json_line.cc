/*
 * Writes text as JSON strings and reads one JSON object back from a line. The writers step through
 * their input with Utf8Length, which judges each multi-byte sequence, and they differ in what they
 * put for a byte it rejects. ParseJsonObject drives a recursive Parser whose methods share the
 * cursor `at`: each consumes what it accepts, and a failure returns false up the whole chain. The
 * parsed members keep views into the line, so the line must outlive them.
 */
#include "outputs/json_line.h"

#include <cstdio>

namespace sonda {
namespace {

// Nested values deeper than this are refused rather than followed, so a
// hostile line cannot exhaust the stack.
constexpr int kMaxDepth = 32;

}  // namespace

size_t Utf8Length(std::string_view text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t least = 0;
  // C0, C1 and F5 to FF start no valid sequence and 80 to BF only continue one, so these leads
  // give 0, as ASCII does.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  // Keeps the loop below from reading past the end when a sequence is cut off; the subtraction
  // cannot wrap while i < text.size().
  if (text.size() - i < length) return 0;
  // The mask keeps the lead's own bits: five for length 2, four for 3, three for 4. E2 82 AC
  // starts as 2, becomes 0x82 and then 0x20AC.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // `least` catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0, below
  // 0x800. F4 90 80 80 gives 0x110000, past the last code point.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

namespace {

// Picks the shortest form by range and checks nothing, so callers must keep out surrogates and
// codes above 0x10FFFF. 0xE9 takes the second branch and becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | code >> 6);
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | code >> 12);
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | code >> 18);
    out += char(0x80 | (code >> 12 & 0x3F));
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// One pass over one text: `at` moves only forward and never beyond text.size(), which the
// subtractions and substr calls below rely on.
struct Parser {
  std::string_view text;
  size_t at = 0;
  std::string why;

  bool Fail(const char* reason) {
    // The first reason stays, whatever fails after it. The column counts bytes, not characters,
    // and starts at 1.
    if (why.empty()) why = std::string(reason) + " at column " + std::to_string(at + 1);
    return false;
  }
  void SkipSpace() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) {
      ++at;
    }
  }
  bool Take(char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Gives the value of four hexadecimal digits of either case, or -1; the cursor may then already
  // be past some of them.
  int Hex4() {
    if (text.size() - at < 4) return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[at++];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  bool String(std::string& out) {
    if (!Take('"')) return Fail("a string expected");
    out.clear();
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        ++at;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
      if (c != '\\') {
        const size_t length = static_cast<unsigned char>(c) < 0x80 ? 1 : Utf8Length(text, at);
        if (length == 0) return Fail("a string that is not UTF-8");
        out.append(text.substr(at, length));
        at += length;
        continue;
      }
      ++at;
      // A backslash as the last byte leaves the loop and is reported as a string without its end.
      if (at >= text.size()) break;
      const char e = text[at++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          int code = Hex4();
          if (code < 0) return Fail("a bad \\u escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!Take('\\') || !Take('u')) return Fail("a lone surrogate");
            const int low = Hex4();
            // Hex4's -1 is below 0xDC00 too, so bad digits in the second half also end here.
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return Fail("a lone surrogate");
          }
          AppendUtf8(out, uint32_t(code));
          break;
        }
        default:
          return Fail("a bad escape");
      }
    }
    return Fail("a string without its end");
  }

  bool Number(JsonMember& member) {
    const size_t start = at;
    const bool negative = Take('-');
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return Fail("a bad number");
    uint64_t magnitude = 0;
    bool fits = true;
    // A leading zero stands alone: of 01 the 1 stays unread, and the caller fails on it where it
    // wants a comma or a closing bracket.
    if (text[at] == '0') {
      ++at;
    } else {
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const uint64_t digit = uint64_t(text[at++] - '0');
        // The limit is 2^63, one above INT64_MAX, so that the magnitude of INT64_MIN passes: for
        // its last digit 8 the bound is 922337203685477580, exactly the magnitude so far. Testing
        // before multiplying keeps the sum from wrapping; after a misfit the digits are still
        // consumed.
        if (magnitude > (uint64_t(INT64_MAX) + 1 - digit) / 10) fits = false;
        if (fits) magnitude = magnitude * 10 + digit;
      }
    }
    bool integer = true;
    if (Take('.')) {
      integer = false;
      if (at >= text.size() || text[at] < '0' || text[at] > '9') return Fail("a bad number");
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      integer = false;
      ++at;
      if (!Take('+')) Take('-');
      if (at >= text.size() || text[at] < '0' || text[at] > '9') return Fail("a bad number");
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    // 2^63 passes the loop but fits int64_t only with a minus before it.
    if (!negative && magnitude > uint64_t(INT64_MAX)) fits = false;
    member.kind = JsonKind::Number;
    member.is_integer = integer && fits;
    if (member.is_integer) {
      // Negated while unsigned, because 2^63 has no positive int64_t to negate.
      member.integer = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    }
    member.raw = text.substr(start, at - start);
    return true;
  }

  // Compares no more than the word's own length; in truex the x is left for the caller to refuse.
  bool Word(const char* word, JsonKind kind, JsonMember& member) {
    const std::string_view w(word);
    if (text.substr(at, w.size()) != w) return Fail("a bad value");
    member.kind = kind;
    member.raw = text.substr(at, w.size());
    at += w.size();
    return true;
  }

  // Any value; a nested object or array is checked and kept as its text.
  bool Value(JsonMember& member, int depth) {
    SkipSpace();
    if (at >= text.size()) return Fail("a value expected");
    const size_t start = at;
    const char c = text[at];
    if (c == '"') {
      if (!String(member.text)) return false;
      member.kind = JsonKind::String;
      member.raw = text.substr(start, at - start);
      return true;
    }
    if (c == '{' || c == '[') {
      // The outer object has depth 1, so 32 levels may be open at once, and a container inside the
      // 32nd is refused before it is entered.
      if (depth >= kMaxDepth) return Fail("values nested too deep");
      // The null vector makes Members check nested members and drop them; what remains of the
      // value is its kind and `raw`.
      if (!(c == '{' ? Members(nullptr, depth + 1) : Elements(depth + 1))) return false;
      member.kind = c == '{' ? JsonKind::Object : JsonKind::Array;
      member.raw = text.substr(start, at - start);
      return true;
    }
    if (c == 't') return Word("true", JsonKind::True, member);
    if (c == 'f') return Word("false", JsonKind::False, member);
    if (c == 'n') return Word("null", JsonKind::Null, member);
    return Number(member);
  }

  // Expects the cursor on the bracket and steps over it untested. A comma before the closing
  // bracket fails, since Value finds no value there.
  bool Elements(int depth) {
    ++at;  // '['
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      JsonMember element;
      if (!Value(element, depth)) return false;
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return Fail("',' or ']' expected");
    }
  }

  // An object; its members go to `members` when it is not null.
  bool Members(std::vector<JsonMember>* members, int depth) {
    ++at;  // '{'
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      SkipSpace();
      JsonMember member;
      if (!String(member.key)) return false;
      SkipSpace();
      if (!Take(':')) return Fail("':' expected");
      if (!Value(member, depth)) return false;
      // Duplicate keys are all kept, in the order of the line.
      if (members != nullptr) members->push_back(std::move(member));
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return Fail("',' or '}' expected");
    }
  }
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      // The escape takes six characters and a terminator, so eight bytes are enough.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out += char(c);
      ++i;
    } else if (const size_t length = Utf8Length(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
      out += escape;
      ++i;
    }
  }
  out += '"';
}

namespace {

// One ASCII byte of a JSON string: quotes and backslashes escaped, control
// characters as \u escapes.
void AppendAsciiInString(std::string& out, unsigned char c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += char(c);
  } else if (c < 0x20 || c == 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
    out += escape;
  } else {
    out += char(c);
  }
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendAsciiInString(out, c);
      ++i;
    } else if (const size_t length = Utf8Length(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // One escape for each rejected byte: a sequence cut after E2 82 gives two, as the 82 is then
      // judged by itself.
      out += "\\ufffd";
      ++i;
    }
  }
  out += '"';
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (const size_t length = Utf8Length(text, i); length > 0) {
      i += length;
    } else {
      return false;
    }
  }
  return true;
}

std::string HexBytes(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (const char c : text) {
    // Without the unsigned cast, a byte from 0x80 up could index below the table where char is
    // signed.
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// Accepts only lowercase digits, as HexBytes writes them. After a bad digit, `bytes` still holds
// what was decoded before it.
bool BytesOfHex(std::string_view hex, std::string& bytes) {
  bytes.clear();
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += char(high << 4 | low);
  }
  return true;
}

std::string BytesAsCharacters(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : Utf8Length(text, i);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      AppendUtf8(out, c);
      ++i;
    }
  }
  return out;
}

// A failure leaves the members read before it in `members`, so callers must go by the result.
// `why` is empty on success.
bool ParseJsonObject(std::string_view line, std::vector<JsonMember>& members, std::string& why) {
  members.clear();
  Parser parser{line, 0, {}};
  parser.SkipSpace();
  bool ok = parser.at < line.size() && line[parser.at] == '{' ? parser.Members(&members, 1)
                                                              : parser.Fail("an object expected");
  if (ok) {
    parser.SkipSpace();
    if (parser.at != line.size()) ok = parser.Fail("text after the object");
  }
  why = parser.why;
  return ok;
}

// With duplicate keys the first one wins. The pointer is into `members` and lasts only while that
// vector is unchanged.
const JsonMember* FindMember(const std::vector<JsonMember>& members, std::string_view key) {
  for (const JsonMember& m : members) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

}  // namespace sonda
