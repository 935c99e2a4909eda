#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/fatal.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"
#include "platform/write_all.h"
#include "terminal/display_frame.h"
#include "terminal/terminal.h"
#include "terminal/terminal_text.h"

namespace sonda {
namespace {

constexpr uint8_t kEnter = 13;
// KeyPressed is called once per record: only every so many calls does it
// look at the clock.
constexpr unsigned kCallsPerPoll = 64;

unsigned g_key_polls = 0;

// Without a terminal the text is a log on standard output: written in large
// pieces (line by line when standard output is a terminal of its own), sent
// at the latest when the program ends. Written here rather than through the
// C library, so that a stop is never held up by a reader that has stalled
// (sonda ... | less, paused), and no text is lost to an interrupted write.
constexpr size_t kPlainBufferBytes = 64 * 1024;
char g_plain[kPlainBufferBytes];
size_t g_plain_fill = 0;
bool g_plain_by_line = false;
bool g_plain_gone = false;  // standard output can no longer be written
bool g_plain_at_line_start = true;

// What standard output does not take before a pending stop gives the write
// up is dropped with the rest; once it fails (closed, or its reader went
// away) the text is dropped from then on.
void FlushPlain() {
  if (g_plain_fill > 0 && !g_plain_gone) {
    const WriteOutcome outcome = WriteAll(kStandardOutput, g_plain, g_plain_fill);
    if (outcome.error != 0 && outcome.error != kWriteGivenUp) g_plain_gone = true;
  }
  g_plain_fill = 0;
}

void WritePlain(const char* text, size_t size) {
  while (size > 0) {
    size_t part = kPlainBufferBytes - g_plain_fill;
    if (part > size) part = size;
    std::memcpy(g_plain + g_plain_fill, text, part);
    g_plain_fill += part;
    text += part;
    size -= part;
    if (g_plain_fill == kPlainBufferBytes) FlushPlain();
  }
  if (g_plain_fill > 0) g_plain_at_line_start = g_plain[g_plain_fill - 1] == '\n';
  if (g_plain_by_line && g_plain_at_line_start) FlushPlain();
}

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
    WritePlain("^C\n", 3);
  }
  ExitProgram(255);
}

void CheckCtrlBreak() {
  if (int signal_number = PendingStop()) EndOnStop(signal_number);
}

// Run on the way out without a terminal: a last line of text is ended, as
// the terminal's restore ends it, so that "OK" does not run into what the
// shell or a log writes next, and the text is sent.
void EndPlainLine() {
  if (!g_plain_at_line_start) WritePlain("\n", 1);
  FlushPlain();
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
  g_plain_by_line = StandardOutputIsTerminal();
}

void ConsoleWrite(const ShortText& text) {
  CheckCtrlBreak();
  if (!HaveTerminal()) {
    WritePlain(text.chars, text.length);
    return;
  }
  SendText(text);
}

void ConsoleWriteLn() {
  CheckCtrlBreak();
  if (!HaveTerminal()) {
    WritePlain("\n", 1);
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
    FlushPlain();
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

void FlushConsole() {
  if (HaveTerminal()) {
    TerminalFlush();
  } else {
    FlushPlain();
  }
}

// No tone can be played on a terminal, and a bell for each click of the
// about screen would ring dozens of times: the speaker stays silent.
void Sound(uint16_t hz) { (void)hz; }
void NoSound() {}

}  // namespace sonda
