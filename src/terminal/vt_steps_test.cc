// The terminal's output read back as console steps: what the display's
// frames and the alternate screen become, renditions as console
// attributes, and sequences cut between two writes.
#include "terminal/vt_steps.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/display_render.h"

namespace sonda {
namespace {

// The steps in a line each, for comparing.
std::string Described(const std::vector<VtStep>& steps) {
  std::string out;
  // Sixteen bytes hold the four digits that the format pads to, the longer text of a wider value
  // and the terminator.
  char attribute[16];
  for (const VtStep& s : steps) {
    switch (s.kind) {
      case VtStepKind::Text:
        // Text goes in unescaped, so a step that itself ends in CR LF is followed by the step's
        // own line end, as in "text MFN: 1.\r\n\n".
        out += "text " + s.text;
        break;
      case VtStepKind::MoveTo:
        out += "move " + std::to_string(s.row) + "," + std::to_string(s.column);
        break;
      case VtStepKind::Rendition:
        std::snprintf(attribute, sizeof attribute, "%04x", s.attribute);
        out += std::string("rendition ") + attribute;
        break;
      case VtStepKind::ClearScreen:
        out += "clear";
        break;
      case VtStepKind::ShowCursor:
        out += "show cursor";
        break;
      case VtStepKind::HideCursor:
        out += "hide cursor";
        break;
      case VtStepKind::EnterAlternate:
        out += "enter alternate";
        break;
      case VtStepKind::LeaveAlternate:
        out += "leave alternate";
        break;
      case VtStepKind::SaveCursor:
        out += "save";
        break;
      case VtStepKind::RestoreCursor:
        out += "restore";
        break;
    }
    out += "\n";
  }
  return out;
}

TEST(VtStepsTest, WhatTheLayerWritesBecomesSteps) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string steps;
  };
  // Some literals are split after "\x1b" because a hex escape takes every hex digit that follows:
  // "\x1b7" would be read as one character. Renditions are in the console's colour order, where
  // blue is 1 and red is 4. So 34;47 gives 71, and 5;93;41 gives ce: bright yellow is e, and blink
  // lifts red from 4 to c. Underline shows as 8000, and reverse turns the bold 0f into f0.
  const Case cases[] = {
      {"plain text", "MFN: 1.\r\n", "text MFN: 1.\r\n\n"},
      {"a frame",
       "\x1b"
       "7\x1b[3;10H\x1b[0;34;47mAB\x1b"
       "8",
       "save\nmove 3,10\nrendition 0071\ntext AB\nrestore\n"},
      {"bright on blinking", "\x1b[0;5;93;41m", "rendition 00ce\n"},
      {"monochrome: bold, underline, reverse", "\x1b[0;1;4;7m", "rendition 80f0\n"},
      {"reset", "\x1b[0m", "rendition 0007\n"},
      {"the alternate screen and the cursor", "\x1b[?1049h\x1b[?25l\x1b[?25h\x1b[?1049l",
       "enter alternate\nhide cursor\nshow cursor\nleave alternate\n"},
      {"a collapse of scrolled text", "\x1b[2J\x1b[25;1Hlast", "clear\nmove 25,1\ntext last\n"},
      {"addressing without numbers", "\x1b[H", "move 1,1\n"},
      {"what the layer never writes is skipped", "a\x1b[5Cb\x1b[?7lc\x1b(Bd", "text abcd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new reader for each case, since a reader carries unfinished bytes from one call to the
    // next.
    VtReader reader;
    EXPECT_EQ(Described(ReadVtSteps(reader, c.bytes)), c.steps);
    // Each input ends on a complete sequence, so nothing may be held back, even after sequences
    // that were skipped.
    EXPECT_TRUE(reader.pending.empty());
  }
}

// Each attribute the display can hold gives back its own colours, blink
// as the console's bright background.
TEST(VtStepsTest, EveryAttributeComesBackAsItself) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    std::string sgr;
    AppendAttributeSgr(uint8_t(attribute), false, &sgr);
    VtReader reader;
    const std::vector<VtStep> steps = ReadVtSteps(reader, sgr);
    // Fatal, because steps[0] is read next; the codes must also join into a single rendition and
    // not one step per code.
    ASSERT_EQ(steps.size(), 1u) << attribute;
    EXPECT_EQ(steps[0].attribute, attribute) << attribute;
  }
}

TEST(VtStepsTest, ASequenceCutBetweenWritesWaitsForItsEnd) {
  const std::string bytes =
      "ab\x1b[12;34Hcd\x1b"
      "7";
  // Both ends are included, so the first or the second write is also tried empty. A cut at 5
  // leaves "\x1b[1" at the end of the first write, and the row must still come out as 12.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    VtReader split;
    // The same reader takes both writes; its pending bytes are what links the two halves.
    std::vector<VtStep> steps = ReadVtSteps(split, bytes.substr(0, cut));
    for (VtStep& step : ReadVtSteps(split, bytes.substr(cut))) steps.push_back(step);
    // Text on either side of the cut comes as two steps: joined, it reads alike.
    std::vector<VtStep> joined;
    for (const VtStep& step : steps) {
      if (step.kind == VtStepKind::Text && !joined.empty() &&
          joined.back().kind == VtStepKind::Text) {
        joined.back().text += step.text;
      } else {
        joined.push_back(step);
      }
    }
    const std::string described = Described(joined);
    EXPECT_EQ(described, "text ab\nmove 12,34\ntext cd\nsave\n");
    EXPECT_TRUE(split.pending.empty());
  }
}

}  // namespace
}  // namespace sonda
