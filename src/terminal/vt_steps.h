// The terminal's own output (console text, display frames, the alternate
// screen) read back as steps, for a console that does not interpret the
// control sequences itself: a Windows console before Windows 10 is driven
// through its API, one step at a time. Reads the sequences this layer
// writes (cursor addressing, renditions, clearing, the cursor shown or
// hidden, the alternate screen, the cursor saved and restored); any other
// sequence is skipped whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonda {

enum class VtStepKind : uint8_t {
  Text,         // `text`, UTF-8, with its control characters (CR, LF, BEL, BS)
  MoveTo,       // the cursor to `row`, `column`, from 1
  Rendition,    // text from now on in `attribute`
  ClearScreen,  // the whole window blank in the present rendition
  ShowCursor,
  HideCursor,
  EnterAlternate,  // a screen of our own, the terminal's kept apart
  LeaveAlternate,
  SaveCursor,  // the cursor's place and the rendition
  RestoreCursor,
};

struct VtStep {
  VtStepKind kind = VtStepKind::Text;
  std::string text;
  int row = 0;
  int column = 0;
  // The console's attribute: the PC's byte (colours in its order, the
  // bright bit of each), blink shown as a bright background, as the
  // console shows it; kUnderscore for underlined text.
  uint16_t attribute = 0;
};

constexpr uint16_t kVtDefaultAttribute = 0x07;
constexpr uint16_t kVtUnderscore = 0x8000;  // COMMON_LVB_UNDERSCORE

// What a sequence split over two writes left behind, and the rendition.
struct VtReader {
  std::string pending;
  uint16_t attribute = kVtDefaultAttribute;
};

// The steps of `bytes` after what the reader holds; a sequence cut at the
// end stays in the reader for the next call.
std::vector<VtStep> ReadVtSteps(VtReader& reader, std::string_view bytes);

}  // namespace sonda
