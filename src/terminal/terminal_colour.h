// Whether the terminal can show colour, and whether it can place the cursor
// at all, decided once at start-up.
#pragma once

namespace sonda {

// The colours the terminal description of `term` names for terminal `fd`:
// -1 when there is no description to ask (no terminfo, unknown name).
int TerminfoColours(const char* term, int fd);

// The rule: NO_COLOR set (to anything) or TERM unset, empty or "dumb" means
// monochrome; otherwise the terminal description decides when there is one
// (fewer than 8 colours is monochrome), and without one the name does.
// `no_color` and `term` are the variables' values, null when unset.
bool IsMonochromeTerminal(const char* no_color, const char* term, int terminfo_colours);

// Whether the terminal description of `term` has cursor addressing (cup):
// 1 yes, 0 no, -1 when there is no description to ask.
int TerminfoCursorAddressing(const char* term, int fd);

// The rule: TERM unset, empty or "dumb" cannot place the cursor; otherwise
// the terminal description decides when there is one, and without one the
// terminal is taken to be able to. Such a terminal gets plain lines only.
bool IsPlainTerminal(const char* term, int terminfo_cursor_addressing);

}  // namespace sonda
