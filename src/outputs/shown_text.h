// Text as it is shown to people on a terminal: names and messages with
// what could move the cursor or repaint the screen written as escapes, and
// lines wrapped to fit 80 columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonda {

constexpr size_t kTextColumns = 80;

// `text` with the bytes that are not shown as themselves escaped as `ls -b`
// escapes a name: the control characters (C0, DEL and the C1 range U+0080
// to U+009F) as \a \b \t \n \v \f \r or three octal digits (\033), a byte
// that is not part of valid UTF-8 as its octal digits (\351), and the
// backslash as \\, so that an escape in the text is never taken for one of
// these. Everything else is kept, printable UTF-8 and blanks included.
std::string TerminalText(std::string_view text);

// `text` in lines of at most `width` columns: the first begins with
// `first`, the others with `indent` spaces; breaks fall at spaces, and a
// word longer than a line has one of its own. Columns are counted in
// bytes, which never makes a line too short to read.
std::vector<std::string> WrapText(std::string_view first, std::string_view text, size_t indent,
                                  size_t width = kTextColumns);

}  // namespace sonda
