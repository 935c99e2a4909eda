#include "console/console.h"

#include <csignal>
#include <cstdio>

#include "platform/display_frame.h"
#include "platform/fatal.h"
#include "platform/stop_signals.h"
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
// Without a terminal: whether the text written so far ends its line.
bool g_plain_at_line_start = true;

// Ctrl-Break as the PC acts on it: the keys typed are thrown away, "^C" and
// a line end are written, and the program ends with 255. On the terminal the
// alternate screen is left first, so that "^C" stays on the screen. Any
// other stop ends the program by its signal.
[[noreturn]] void EndOnStop(int signal_number) {
  if (signal_number != SIGINT) ExitBySignal(signal_number);
  DiscardKeys();
  if (HaveTerminal()) {
    DisplayLeaveAlternateScreen();
    TerminalWriteText("^C\r\n");
  } else {
    std::fputs("^C\n", stdout);
    g_plain_at_line_start = true;
  }
  ExitProgram(255);
}

void CheckCtrlBreak() {
  if (int signal_number = PendingStop()) EndOnStop(signal_number);
}

// Run on the way out without a terminal: a last line of text is ended, as
// the terminal's restore ends it, so that "OK" does not run into what the
// shell or a log writes next.
void EndPlainLine() {
  if (!g_plain_at_line_start) std::fputc('\n', stdout);
  g_plain_at_line_start = true;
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
  SetPendingStopHandler(CheckCtrlBreak);
  if (OpenTerminal()) return;
  RegisterFlushHook(EndPlainLine);
  // Without a terminal the text is a log: written in large pieces, sent at
  // the latest when the program ends.
  if (!StandardOutputIsTerminal()) std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
}

void ConsoleWrite(const ShortText& text) {
  CheckCtrlBreak();
  if (!HaveTerminal()) {
    std::fwrite(text.chars, 1, text.length, stdout);
    if (text.length > 0) g_plain_at_line_start = text.chars[text.length - 1] == '\n';
    return;
  }
  SendText(text);
}

void ConsoleWriteLn() {
  CheckCtrlBreak();
  if (!HaveTerminal()) {
    std::fputc('\n', stdout);
    g_plain_at_line_start = true;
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
  if (column == 0 || row == 0 || !TerminalCanDraw()) return;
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
  if (StopPending() || TerminalKeyWaiting()) return true;
  if (++g_key_polls % kCallsPerPoll != 0 || !HaveTerminal()) return false;
  return PollTerminalKeys() || StopPending();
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
  CheckCtrlBreak();
  // Without a terminal that can draw nobody sees the pause.
  if (ms == 0 || !TerminalCanDraw()) return;
  TerminalFlush();
  SleepMilliseconds(ms);
  CheckCtrlBreak();
}

void CheckBreak() { CheckCtrlBreak(); }

// No tone can be played on a terminal, and a bell for each click of the
// about screen would ring dozens of times: the speaker stays silent.
void Sound(uint16_t hz) { (void)hz; }
void NoSound() {}

}  // namespace sonda
