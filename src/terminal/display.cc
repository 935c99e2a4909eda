#include "terminal/display.h"

#include <cstring>
#include <string>

#include "terminal/display_frame.h"
#include "terminal/display_render.h"
#include "terminal/terminal.h"

namespace sonda {
namespace {

constexpr uint8_t kColourMode = 3;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kCursorOffBit = 0x20;

// Zero means "whatever the terminal shows" in both areas: a cell nobody
// wrote is never drawn.
uint8_t g_cells[kScreenBytes];
uint8_t g_shown[kScreenBytes];  // what the frames sent so far left on the terminal
bool g_repaint = false;
// Something of ours was drawn since the start or since the terminal's own
// content came back.
bool g_drawn = false;
bool g_cursor_visible = true;
bool g_touched = true;  // cells may have been stored since the last frame

void ForgetDrawing() {
  std::memcpy(g_shown, g_cells, kScreenBytes);
  g_repaint = false;
  g_drawn = false;
}

}  // namespace

uint8_t* DisplayMemory() { return g_cells; }

uint8_t BiosVideoMode() {
  return HaveTerminal() && TerminalMonochrome() ? kMonochromeMode : kColourMode;
}

void DisplayTouched() { g_touched = true; }

void QueueDisplayFrameIfTouched() {
  if (g_touched) QueueDisplayFrame();
}

void QueueDisplayFrame() {
  if (!TerminalCanDraw()) return;
  g_touched = false;
  if (TakeTerminalRepaint()) g_repaint = true;
  if (!g_repaint && std::memcmp(g_cells, g_shown, kScreenBytes) == 0) return;
  // Never destroyed: the restore at exit may still send a last frame after
  // static objects are gone.
  static std::string& frame = *new std::string;
  frame.clear();
  const RenderView view{TerminalRows(), TerminalColumns(), TerminalMonochrome()};
  const int sent = RenderFrame(g_cells, g_shown, g_repaint, view, &frame);
  g_repaint = false;
  if (sent == 0) return;
  g_drawn = true;
  TerminalWrite(frame);
}

void SetCursorScanLines(uint8_t start_line, uint8_t end_line) {
  (void)end_line;  // the terminal's cursor has one shape
  if (!TerminalCanDraw()) return;
  const bool visible = (start_line & kCursorOffBit) == 0;
  if (visible == g_cursor_visible) return;
  QueueDisplayFrame();
  TerminalWrite(visible ? "\x1b[?25h" : "\x1b[?25l");
  g_cursor_visible = visible;
}

int DisplaySaved() {
  if (!TerminalCanDraw()) return kDisplayDrawn;
  QueueDisplayFrame();
  if (g_drawn) return kDisplayDrawn;
  if (!OnAlternateScreen()) {
    int row = 0;
    int column = 0;
    if (!QueryCursorPosition(&row, &column)) row = column = 0;
    EnterAlternateScreen(row, column);
  }
  return kDisplayNative;
}

void DisplayRestored(int token) {
  if (!TerminalCanDraw()) return;
  if (token != kDisplayNative) {
    // Console text may have covered what was drawn; send it all again.
    g_repaint = true;
    return;
  }
  LeaveAlternateScreen();
  ForgetDrawing();
}

void DisplayLeaveAlternateScreen() {
  if (!TerminalCanDraw() || !OnAlternateScreen()) return;
  QueueDisplayFrame();
  LeaveAlternateScreen();
  ForgetDrawing();
}

}  // namespace sonda
