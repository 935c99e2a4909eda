/*
 * Decides from TERM, NO_COLOR and the terminfo description whether a terminal can place its cursor
 * and show colour. The two lookups turn terminfo's answer into a number, with -1 for no answer,
 * and the two predicates take that number as an argument. On -1 the colour decision falls back on
 * the terminal's name, while cursor addressing is assumed.
 */
#include "terminal/terminal_colour.h"

#include <cstring>

#ifdef SONDA_HAVE_TERMINFO
#include <curses.h>
#include <term.h>
#endif

namespace sonda {
namespace {

// Families of terminals that show colour, for machines without terminfo.
constexpr const char* kColourFamilies[] = {
    "color", "colour", "xterm",     "screen", "tmux",  "rxvt",   "linux", "konsole", "gnome",
    "vte",   "kitty",  "alacritty", "foot",   "putty", "cygwin", "ansi",  "wezterm", "iterm",
};

// Matches anywhere in the name, case-sensitively: "xterm-256color" passes, "vt100" does not.
bool NameSuggestsColour(const char* term) {
  for (const char* family : kColourFamilies) {
    if (std::strstr(term, family) != nullptr) return true;
  }
  return false;
}

}  // namespace

int TerminfoColours(const char* term, int fd) {
#ifdef SONDA_HAVE_TERMINFO
  if (term == nullptr || *term == '\0') return -1;
  int error = 0;
  // With an error pointer given, setupterm returns a status instead of ending the program.
  if (setupterm(term, fd, &error) != OK) return -1;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(cur_term);
  cur_term = nullptr;
  // A description without a colour count gives 0, keeping -1 for an unknown terminal.
  return colours < 0 ? 0 : colours;
#else
  (void)term;
  (void)fd;
  return -1;
#endif
}

int TerminfoCursorAddressing(const char* term, int fd) {
#ifdef SONDA_HAVE_TERMINFO
  if (term == nullptr || *term == '\0') return -1;
  int error = 0;
  if (setupterm(term, fd, &error) != OK) return -1;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  del_curterm(cur_term);
  cur_term = nullptr;
  // (char*)-1: not a string capability; nullptr: the description has none.
  return cup != nullptr && cup != reinterpret_cast<char*>(-1) ? 1 : 0;
#else
  (void)term;
  (void)fd;
  return -1;
#endif
}

bool IsPlainTerminal(const char* term, int terminfo_cursor_addressing) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return true;
  return terminfo_cursor_addressing == 0;
}

bool IsMonochromeTerminal(const char* no_color, const char* term, int terminfo_colours) {
  // Being set is enough, even to an empty value.
  if (no_color != nullptr) return true;
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return true;
  if (terminfo_colours >= 0) return terminfo_colours < 8;
  return !NameSuggestsColour(term);
}

}  // namespace sonda
