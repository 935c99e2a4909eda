// Colour or monochrome, and whether the cursor can be placed: NO_COLOR, TERM
// and the terminal description.
#include "terminal/terminal_colour.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonda {
namespace {

// Checks the colour and cursor rules against tables of inputs, then the two lookups that answer
// from real terminal descriptions. The rule tests pass the variables' values and the description's
// answer as arguments, so they need neither a changed environment nor an installed description.
// The lookup tests depend on the machine: they first ask for a name that must give -1, then skip
// the rest when a common description is absent.
struct ColourCase {
  const char* no_color;
  const char* term;
  int terminfo_colours;
  bool monochrome;
};

TEST(TerminalColourTest, TheRuleDecidesInItsOrder) {
  // The rows set one input against another: 256 colours still lose to an empty NO_COLOR, and 8
  // colours still lose to the name "dumb".
  const std::vector<ColourCase> cases = {
      {nullptr, "xterm-256color", 256, false},
      {"", "xterm-256color", 256, true},  // NO_COLOR set at all
      {"1", "tmux-256color", -1, true},
      {nullptr, nullptr, -1, true},
      {nullptr, "", -1, true},
      {nullptr, "dumb", 8, true},
      {nullptr, "xterm-mono", 0, true},  // the description wins over the name
      {nullptr, "vt100", 8, false},
      {nullptr, "screen", -1, false},  // no description: the name decides
      {nullptr, "linux", -1, false},
      {nullptr, "rxvt-unicode", -1, false},
      {nullptr, "vt220", -1, true},
      {nullptr, "adm3a", -1, true},
  };
  for (const ColourCase& c : cases) {
    EXPECT_EQ(IsMonochromeTerminal(c.no_color, c.term, c.terminfo_colours), c.monochrome)
        << (c.term ? c.term : "(unset)") << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)");
  }
}

TEST(TerminalColourTest, PlainWhereTheCursorCannotBePlaced) {
  struct Case {
    const char* term;
    int cursor_addressing;  // from the description; -1: none to ask
    bool plain;
  };
  // "dumb" stays plain even when its description reports addressing. With no description, "screen"
  // counts as able to place the cursor.
  const std::vector<Case> cases = {
      {nullptr, -1, true}, {"", -1, true},         {"dumb", -1, true}, {"dumb", 1, true},
      {"lpr", 0, true},    {"xterm", 1, false},    {"screen", -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainTerminal(c.term, c.cursor_addressing), c.plain)
        << (c.term ? c.term : "(unset)") << " " << c.cursor_addressing;
  }
  EXPECT_EQ(TerminfoCursorAddressing("no-such-terminal-here", -1), -1);
  const int xterm = TerminfoCursorAddressing("xterm", -1);
  // Skipping returns from the test, so the "dumb" answer below is checked only where descriptions
  // can be read.
  if (xterm < 0) GTEST_SKIP() << "built without terminfo, or no xterm description";
  EXPECT_EQ(xterm, 1);
  EXPECT_EQ(TerminfoCursorAddressing("dumb", -1), 0);
}

TEST(TerminalColourTest, TheTerminalDescriptionIsAskedWhenThereIsOne) {
  EXPECT_EQ(TerminfoColours("no-such-terminal-here", -1), -1);
  EXPECT_EQ(TerminfoColours("", -1), -1);
  const int colours = TerminfoColours("xterm-256color", -1);
  if (colours < 0) GTEST_SKIP() << "built without terminfo, or no xterm-256color description";
  EXPECT_GE(colours, 8);
  // Compared with 8 rather than an exact count, so a missing description (-1) passes as well.
  EXPECT_EQ(TerminfoColours("xterm-mono", -1) >= 8, false);
}

}  // namespace
}  // namespace sonda
