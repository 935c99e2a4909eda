/*
 * Makes arbitrary bytes printable and lays text out in lines of limited width. TerminalText walks
 * its input once, copying printable ASCII and well-formed UTF-8 and turning control characters and
 * stray bytes into backslash escapes. WrapText breaks only at spaces and measures in bytes, so a
 * multibyte character counts for more than one column.
 */
#include "outputs/shown_text.h"

#include "outputs/json_line.h"

namespace sonda {
namespace {

// Always three digits, so a digit that follows in the text can't be read as part of the escape:
// 0x1B gives \033.
void AppendOctal(std::string& out, unsigned char c) {
  out += '\\';
  out += char('0' + (c >> 6));
  out += char('0' + (c >> 3 & 7));
  out += char('0' + (c & 7));
}

// The letter of a control character's C escape, or 0 when it has none.
char EscapeLetter(unsigned char c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
  }
  return 0;
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Doubled, so that a backslash and an n in the input stay distinct from an escaped line feed.
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      if (const char letter = EscapeLetter(c); letter != 0) {
        out += '\\';
        out += letter;
      } else {
        AppendOctal(out, c);
      }
      ++i;
    } else if (c < 0x80) {
      out += char(c);
      ++i;
    } else if (const size_t length = Utf8Length(text, i); length == 0) {
      AppendOctal(out, c);
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the C1 controls, which some terminals obey
      AppendOctal(out, c);
      // Both bytes are escaped: U+0085 (C2 85) comes out as \302\205.
      AppendOctal(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::vector<std::string> WrapText(std::string_view first, std::string_view text, size_t indent,
                                  size_t width) {
  std::vector<std::string> lines;
  // Most lines fit as they are: words one space apart, nothing to break.
  if (first.size() + text.size() <= width && text.find("  ") == std::string_view::npos &&
      (text.empty() || (text.front() != ' ' && text.back() != ' '))) {
    lines.emplace_back(first);
    lines.back().append(text);
    return lines;
  }
  std::string line(first);
  size_t words = 0;  // on the line being made
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const size_t end = space == std::string_view::npos ? text.size() : space;
    const std::string_view word = text.substr(at, end - at);
    at = end + (space == std::string_view::npos ? 0 : 1);
    if (word.empty()) continue;
    // With no word on the line yet there is no break, so a word longer than the width stays whole
    // and overruns it.
    if (words > 0 && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.assign(indent, ' ');
      words = 0;
    }
    if (words > 0) line += ' ';
    line += word;
    ++words;
  }
  // Reached for blank text too, so the result has at least one line.
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace sonda
