#include "console/console.h"

#include <cstdio>

#include "platform/display_frame.h"
#include "platform/fatal.h"
#include "platform/terminal.h"
#include "platform/terminal_text.h"

namespace sonda {
namespace {

constexpr uint8_t kEnter = 13;
// KeyPressed is called once per record, a million times a second: only
// every so many calls does it look at the clock.
constexpr unsigned kCallsPerPoll = 64;

unsigned g_key_polls = 0;
char g_stdout_buffer[64 * 1024];

// Ctrl-Break as the PC acts on it: the keys typed are thrown away, "^C" and
// a line end are written, and the program ends with 255. On the terminal the
// alternate screen is left first, so that "^C" stays on the screen.
[[noreturn]] void EndOnCtrlBreak() {
  DiscardKeys();
  if (HaveTerminal()) {
    DisplayLeaveAlternateScreen();
    TerminalWriteText("^C\r\n");
  } else {
    std::fputs("^C\n", stdout);
  }
  ExitProgram(255);
}

void CheckCtrlBreak() {
  if (CtrlBreakPending()) EndOnCtrlBreak();
}

void SendText(const ShortText& text) {
  // The display's changes come first, as they reached the PC's screen the
  // moment they were stored.
  QueueDisplayFrameIfTouched();
  char converted[3 * sizeof text.chars];
  const size_t n = ConsoleTextToUtf8(View(text), converted);
  TerminalWriteText(std::string_view(converted, n));
  TerminalFlushIfDue();
}

}  // namespace

void InitConsole() {
  if (OpenTerminal()) return;
  // Without a terminal the text is a log: written in large pieces, sent at
  // the latest when the program ends.
  if (!StandardOutputIsTerminal()) std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
}

void ConsoleWrite(const ShortText& text) {
  CheckCtrlBreak();
  if (!HaveTerminal()) {
    std::fwrite(text.chars, 1, text.length, stdout);
    return;
  }
  SendText(text);
}

void ConsoleWriteLn() {
  CheckCtrlBreak();
  if (!HaveTerminal()) {
    std::fputc('\n', stdout);
    return;
  }
  // A line end draws nothing over the display, so the display's changes
  // need not go first; the progress loop writes one per record.
  TerminalWriteText("\r\n");
  TerminalFlushIfDue();
}

uint8_t WhereY() {
  int row = 0;
  int column = 0;
  if (!QueryCursorPosition(&row, &column) || row < 1) return 1;
  return uint8_t(row > 255 ? 255 : row);
}

void GotoXY(uint8_t column, uint8_t row) {
  if (column == 0 || row == 0 || !HaveTerminal()) return;
  // The console's area is the whole terminal, and at least the PC's screen.
  const int rows = TerminalRows() > 25 ? TerminalRows() : 25;
  const int columns = TerminalColumns() > 80 ? TerminalColumns() : 80;
  if (row > rows || column > columns) return;
  QueueDisplayFrame();
  char position[16];
  const int n =
      std::snprintf(position, sizeof position, "\x1b[%u;%uH", unsigned(row), unsigned(column));
  TerminalWrite(std::string_view(position, size_t(n)));
  TerminalNoteColumn(column);
}

bool KeyPressed() {
  if (CtrlBreakPending() || TerminalKeyWaiting()) return true;
  if (++g_key_polls % kCallsPerPoll != 0 || !HaveTerminal()) return false;
  return PollTerminalKeys() || CtrlBreakPending();
}

uint8_t ReadKey() {
  CheckCtrlBreak();
  if (TerminalKeyWaiting()) return TakeTerminalKey();
  if (!HaveTerminal()) {
    // Nobody can answer: the answer is Enter.
    std::fflush(stdout);
    return kEnter;
  }
  TerminalFlush();
  WaitTerminalKey();
  CheckCtrlBreak();
  if (TerminalKeyWaiting()) return TakeTerminalKey();
  // The terminal went away: answer as if there had never been one.
  return kEnter;
}

void Delay(uint16_t ms) {
  // Without a terminal nobody sees the pause.
  if (ms == 0 || !HaveTerminal()) return;
  TerminalFlush();
  SleepMilliseconds(ms);
}

// No tone can be played on a terminal, and a bell for each click of the
// about screen would ring dozens of times: the speaker stays silent.
void Sound(uint16_t hz) { (void)hz; }
void NoSound() {}

}  // namespace sonda
