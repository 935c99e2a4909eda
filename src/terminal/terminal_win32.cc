// The terminal over the Windows console: the console of the program
// (CONIN$ and CONOUT$, whatever the standard streams are), keys read as
// the console reports them, and the same output stream as on Linux, which
// a console of Windows 10 and later interprets itself (virtual terminal
// processing) and an older one is driven through its API (vt_steps.h).
//
// Stops: Ctrl-C is SIGINT, Ctrl-Break SIGBREAK, and closing the console,
// logging off or shutting down SIGTERM, noted by a console handler
// (SetConsoleCtrlHandler) that runs on a thread of its own. That thread
// is also the watchdog: a program that has not ended within two seconds of
// the first stop is ended there, the console put back first.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fatal.h"
#include "platform/stop_signals.h"
#include "terminal/console_keys.h"
#include "terminal/display_frame.h"
#include "terminal/terminal.h"
#include "terminal/terminal_colour.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_text.h"
#include "terminal/vt_steps.h"

namespace sonda {

namespace {

constexpr int64_t kFlushIntervalNs = 16'000'000;  // about 60 sends a second
constexpr int64_t kPollIntervalNs = 1'000'000;
// A wait for a key wakes up this often, so that a stop noted just before
// the wait begins is still seen.
constexpr DWORD kLongestWaitMs = 250;
constexpr size_t kOutCapacity = 64 * 1024;
constexpr DWORD kStopWatchdogMs = 2000;
constexpr size_t kConsoleUnits = 8192;  // UTF-16 units to a WriteConsoleW

constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kResetLook[] = "\x1b[0m\x1b[?25h";

HANDLE g_in = INVALID_HANDLE_VALUE;
HANDLE g_out = INVALID_HANDLE_VALUE;  // the screen buffer the program started on
// Where output goes: g_out, or the screen buffer of our own that stands for
// the alternate screen on a console driven through its API.
HANDLE g_screen = INVALID_HANDLE_VALUE;
DWORD g_saved_in_mode = 0;
DWORD g_saved_out_mode = 0;
WORD g_saved_attributes = kVtDefaultAttribute;
CONSOLE_CURSOR_INFO g_saved_cursor = {25, TRUE};
bool g_vt = false;  // the console interprets the sequences itself

// Shared with the console handler's thread.
std::atomic<bool> g_raw{false};        // our modes are set on the console
std::atomic<bool> g_alternate{false};  // the alternate screen is shown

bool g_have_terminal = false;
bool g_restored = false;
bool g_monochrome = false;
bool g_output_dead = false;
bool g_input_dead = false;
bool g_resized = false;
bool g_repaint = false;
int g_rows = 25;
int g_columns = 80;

// The batch: bytes not yet sent. [g_plain_start, g_out_length) is console
// text written since the last control sequence.
char g_out_bytes[kOutCapacity];
size_t g_out_length = 0;
size_t g_plain_start = 0;
int64_t g_last_flush_ns = 0;
int64_t g_last_poll_ns = 0;
bool g_at_line_start = true;
int g_return_row = 0;
int g_return_column = 0;

KeyDecoder g_decoder;
KeyQueue g_keys;
char16_t g_high_surrogate = 0;  // the first half of a character typed

// The console driven through its API.
VtReader g_reader;
COORD g_saved_place = {0, 0};
WORD g_saved_place_attributes = kVtDefaultAttribute;

int64_t NowNs() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return int64_t(f.QuadPart);
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return int64_t(now.QuadPart / frequency) * 1'000'000'000 +
         int64_t(now.QuadPart % frequency) * 1'000'000'000 / frequency;
}

// ---- Console steps, for a console without virtual terminal processing ----

CONSOLE_SCREEN_BUFFER_INFO ScreenInfo() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(g_screen, &info);
  return info;
}

// Text written where the cursor stands. A run inside one row, without
// control characters, is put into the cells without moving through the
// console's own writing: at the window's last cell that would scroll the
// screen, as a terminal's pending wrap does not.
void ConsoleText(const std::u16string& text, WORD attribute) {
  const CONSOLE_SCREEN_BUFFER_INFO info = ScreenInfo();
  bool controls = false;
  for (const char16_t c : text) controls = controls || c < 0x20;
  const int room = info.dwSize.X - info.dwCursorPosition.X;
  if (!controls && int(text.size()) <= room) {
    DWORD done = 0;
    ::WriteConsoleOutputCharacterW(g_screen, reinterpret_cast<const wchar_t*>(text.data()),
                                   DWORD(text.size()), info.dwCursorPosition, &done);
    ::FillConsoleOutputAttribute(g_screen, attribute, DWORD(text.size()), info.dwCursorPosition,
                                 &done);
    COORD next = info.dwCursorPosition;
    next.X = SHORT(next.X + int(text.size()) < info.dwSize.X ? next.X + int(text.size())
                                                             : info.dwSize.X - 1);
    ::SetConsoleCursorPosition(g_screen, next);
    return;
  }
  DWORD written = 0;
  if (!::WriteConsoleW(g_screen, text.data(), DWORD(text.size()), &written, nullptr)) {
    g_output_dead = true;
  }
}

std::u16string Utf16Of(std::string_view text) {
  std::u16string wide;
  if (text.empty()) return wide;
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  wide.resize(size_t(units));
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()),
                        reinterpret_cast<wchar_t*>(wide.data()), units);
  return wide;
}

void EnterOwnScreen() {
  if (g_screen != g_out) return;
  const HANDLE own =
      ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own == INVALID_HANDLE_VALUE) return;
  // As large as the window, so that it does not scroll back.
  const CONSOLE_SCREEN_BUFFER_INFO info = ScreenInfo();
  const COORD size = {SHORT(info.srWindow.Right - info.srWindow.Left + 1),
                      SHORT(info.srWindow.Bottom - info.srWindow.Top + 1)};
  ::SetConsoleScreenBufferSize(own, size);
  ::SetConsoleMode(own, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  ::SetConsoleActiveScreenBuffer(own);
  g_screen = own;
}

void LeaveOwnScreen() {
  if (g_screen == g_out) return;
  ::SetConsoleActiveScreenBuffer(g_out);
  ::CloseHandle(g_screen);
  g_screen = g_out;
}

void ApplyStep(const VtStep& step) {
  const CONSOLE_SCREEN_BUFFER_INFO info = ScreenInfo();
  DWORD done = 0;
  switch (step.kind) {
    case VtStepKind::Text:
      ConsoleText(Utf16Of(step.text), g_reader.attribute);
      break;
    case VtStepKind::MoveTo: {
      const COORD place = {SHORT(info.srWindow.Left + step.column - 1),
                           SHORT(info.srWindow.Top + step.row - 1)};
      ::SetConsoleCursorPosition(g_screen, place);
      break;
    }
    case VtStepKind::Rendition:
      ::SetConsoleTextAttribute(g_screen, step.attribute);
      break;
    case VtStepKind::ClearScreen: {
      const COORD top = {info.srWindow.Left, info.srWindow.Top};
      const DWORD width = DWORD(info.srWindow.Right - info.srWindow.Left + 1);
      for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
        const COORD start = {top.X, row};
        ::FillConsoleOutputCharacterW(g_screen, L' ', width, start, &done);
        ::FillConsoleOutputAttribute(g_screen, info.wAttributes, width, start, &done);
      }
      break;
    }
    case VtStepKind::ShowCursor:
    case VtStepKind::HideCursor: {
      CONSOLE_CURSOR_INFO cursor{};
      ::GetConsoleCursorInfo(g_screen, &cursor);
      cursor.bVisible = step.kind == VtStepKind::ShowCursor;
      ::SetConsoleCursorInfo(g_screen, &cursor);
      break;
    }
    case VtStepKind::EnterAlternate:
      EnterOwnScreen();
      break;
    case VtStepKind::LeaveAlternate:
      LeaveOwnScreen();
      break;
    case VtStepKind::SaveCursor:
      g_saved_place = info.dwCursorPosition;
      g_saved_place_attributes = info.wAttributes;
      break;
    case VtStepKind::RestoreCursor:
      ::SetConsoleCursorPosition(g_screen, g_saved_place);
      ::SetConsoleTextAttribute(g_screen, g_saved_place_attributes);
      g_reader.attribute = g_saved_place_attributes;
      break;
  }
}

// ---- Output ----

bool WriteVirtualTerminal(const char* data, size_t size) {
  const std::u16string text = Utf16Of(std::string_view(data, size));
  for (size_t done = 0; done < text.size();) {
    const size_t piece = text.size() - done < kConsoleUnits ? text.size() - done : kConsoleUnits;
    DWORD written = 0;
    if (!::WriteConsoleW(g_out, text.data() + done, DWORD(piece), &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

void SendBytes(const char* data, size_t size) {
  if (!g_have_terminal || g_output_dead || size == 0) return;
  if (g_vt) {
    if (!WriteVirtualTerminal(data, size)) g_output_dead = true;
    return;
  }
  for (const VtStep& step : ReadVtSteps(g_reader, std::string_view(data, size))) ApplyStep(step);
}

void SendBatch() {
  SendBytes(g_out_bytes, g_out_length);
  g_out_length = 0;
  g_plain_start = 0;
  g_last_flush_ns = NowNs();
}

void ReadSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(g_out, &info)) {
    g_rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    g_columns = info.srWindow.Right - info.srWindow.Left + 1;
  }
  if (g_rows <= 0 || g_columns <= 0) {
    g_rows = 25;
    g_columns = 80;
  }
}

void RefreshSizeIfResized() {
  if (!g_resized) return;
  g_resized = false;
  const int rows = g_rows;
  const int columns = g_columns;
  ReadSize();
  if (rows != g_rows || columns != g_columns) g_repaint = true;
}

// Lines that would scroll off the alternate screen anyway are never sent.
void CollapseScrolledText() {
  if (!g_alternate) return;
  RefreshSizeIfResized();
  char* plain = g_out_bytes + g_plain_start;
  const size_t plain_length = g_out_length - g_plain_start;
  const size_t cut = ScrolledAwayLength(std::string_view(plain, plain_length), g_rows);
  char clear[32];
  const int n = std::snprintf(clear, sizeof clear, "\x1b[2J\x1b[%d;1H", g_rows);
  if (n <= 0 || cut <= size_t(n)) return;
  std::memcpy(plain, clear, size_t(n));
  std::memmove(plain + n, plain + cut, plain_length - cut);
  g_out_length -= cut - size_t(n);
  g_plain_start += size_t(n);
}

void Append(const char* data, size_t size, bool plain) {
  if (!g_have_terminal) return;
  if (!plain) CollapseScrolledText();
  if (size > kOutCapacity - g_out_length) {
    CollapseScrolledText();
    if (size > kOutCapacity - g_out_length) SendBatch();
  }
  if (size > kOutCapacity) {
    SendBytes(data, size);
  } else {
    std::memcpy(g_out_bytes + g_out_length, data, size);
    g_out_length += size;
  }
  if (!plain) g_plain_start = g_out_length;
}

void AppendControl(const char* text) { Append(text, std::strlen(text), false); }

void AppendPosition(int row, int column) {
  char position[32];
  const int n = std::snprintf(position, sizeof position, "\x1b[%d;%dH", row, column);
  if (n > 0) Append(position, size_t(n), false);
}

// ---- Stops ----

// The console as it was, from the handler's thread: nothing but the
// console's own calls.
void PutBackFromWatchdog() {
  if (!g_raw.exchange(false)) return;
  if (g_alternate) {
    if (g_vt) {
      DWORD written = 0;
      ::WriteConsoleA(g_out, kLeaveAlternate, DWORD(sizeof kLeaveAlternate - 1), &written, nullptr);
    } else {
      ::SetConsoleActiveScreenBuffer(g_out);
    }
  }
  ::SetConsoleMode(g_in, g_saved_in_mode);
  ::SetConsoleMode(g_out, g_saved_out_mode);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int stop = SIGTERM;  // the console closed, a log-off or a shutdown
  if (event == CTRL_C_EVENT) stop = SIGINT;
  if (event == CTRL_BREAK_EVENT) stop = SIGBREAK;
  const bool first = !StopPending();
  NoteStop(stop);
  if (!first) return TRUE;
  // The program ends itself at its next check, which ends this thread too.
  ::Sleep(kStopWatchdogMs);
  PutBackFromWatchdog();
  ::ExitProcess(PendingStop() == SIGINT ? 255 : STATUS_CONTROL_C_EXIT);
}

// ---- Input ----

void FeedKey(const KEY_EVENT_RECORD& key) {
  const DWORD state = key.dwControlKeyState;
  ConsoleKey console;
  console.virtual_key = key.wVirtualKeyCode;
  console.modifiers =
      uint8_t(((state & SHIFT_PRESSED) ? kConsoleShift : 0) |
              ((state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) ? kConsoleAlt : 0) |
              ((state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) ? kConsoleCtrl : 0));
  const char16_t unit = char16_t(key.uChar.UnicodeChar);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    g_high_surrogate = unit;  // the character comes whole with the next half
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF && g_high_surrogate != 0) {
    console.character = 0x10000 + ((uint32_t(g_high_surrogate) - 0xD800) << 10) + (unit - 0xDC00);
  } else {
    console.character = unit;
  }
  g_high_surrogate = 0;
  char bytes[kConsoleKeyBytesMax];
  const size_t n = ConsoleKeyBytes(console, bytes);
  for (WORD repeat = 0; repeat < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++repeat) {
    for (size_t i = 0; i < n; ++i) DecodeKeyByte(g_decoder, uint8_t(bytes[i]), g_keys);
    // The console reports whole keys: a lone Esc is the Esc key at once.
    if (DecoderMidSequence(g_decoder)) DecodeKeyTimeout(g_decoder, g_keys);
  }
  if (g_decoder.ctrl_break) {
    g_decoder.ctrl_break = false;
    NoteStop(SIGINT);
  }
}

// Reads what the console has, waiting up to `timeout_ms` for it. False when
// the console can no longer be read.
bool ReadConsoleEvents(DWORD timeout_ms) {
  const DWORD ready = ::WaitForSingleObject(g_in, timeout_ms);
  if (ready == WAIT_TIMEOUT) return true;
  if (ready != WAIT_OBJECT_0) return false;
  DWORD waiting = 0;
  if (!::GetNumberOfConsoleInputEvents(g_in, &waiting)) return false;
  while (waiting > 0) {
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!::ReadConsoleInputW(g_in, records, 64, &got)) return false;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) {
        FeedKey(records[i].Event.KeyEvent);
      } else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        g_resized = true;
      }
    }
    waiting = got < waiting ? waiting - got : 0;
  }
  return true;
}

HANDLE OpenConsole(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// The console's modes for the run: keys one at a time without echo,
// Ctrl-C as a stop, resizes reported; the output interpreting the
// sequences where the console can, with the pending wrap of a terminal.
void SetRunModes() {
  DWORD in_mode = g_saved_in_mode;
  in_mode &= ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                    ENABLE_VIRTUAL_TERMINAL_INPUT);
  in_mode |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
  ::SetConsoleMode(g_in, in_mode);
  const DWORD out_mode = g_saved_out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  g_vt = ::SetConsoleMode(g_out, out_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                     DISABLE_NEWLINE_AUTO_RETURN) != 0;
  if (!g_vt) ::SetConsoleMode(g_out, out_mode);
}

}  // namespace

bool OpenTerminal() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  g_in = OpenConsole(L"CONIN$");
  g_out = OpenConsole(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (g_in == INVALID_HANDLE_VALUE || g_out == INVALID_HANDLE_VALUE ||
      !::GetConsoleMode(g_in, &g_saved_in_mode) || !::GetConsoleMode(g_out, &g_saved_out_mode) ||
      !::GetConsoleScreenBufferInfo(g_out, &info)) {
    if (g_in != INVALID_HANDLE_VALUE) ::CloseHandle(g_in);
    if (g_out != INVALID_HANDLE_VALUE) ::CloseHandle(g_out);
    g_in = g_out = INVALID_HANDLE_VALUE;
    return false;  // no console: headless, as without /dev/tty
  }
  g_screen = g_out;
  g_saved_attributes = info.wAttributes;
  g_reader.attribute = info.wAttributes;
  ::GetConsoleCursorInfo(g_out, &g_saved_cursor);
  g_have_terminal = true;
  SetTerminalRestorer(RestoreTerminal);
  std::atexit(RestoreTerminal);
  g_raw = true;
  SetRunModes();
  ReadSize();
  // A console shows colour; NO_COLOR asks it not to.
  g_monochrome = IsMonochromeTerminal(std::getenv("NO_COLOR"), "windows-console", 16);
  g_last_flush_ns = NowNs();
  return true;
}

bool HaveTerminal() { return g_have_terminal; }
bool TerminalCanDraw() { return g_have_terminal; }
bool TerminalMonochrome() { return g_monochrome; }
int TerminalRows() { return g_rows; }
int TerminalColumns() { return g_columns; }

bool TakeTerminalRepaint() {
  RefreshSizeIfResized();
  const bool repaint = g_repaint;
  g_repaint = false;
  return repaint;
}

void TerminalWrite(std::string_view bytes) {
  if (g_have_terminal) Append(bytes.data(), bytes.size(), false);
}

void TerminalWriteText(std::string_view text) {
  if (!g_have_terminal || text.empty()) return;
  Append(text.data(), text.size(), true);
  const size_t n = text.size();
  g_at_line_start = text[n - 1] == '\r' || (text[n - 1] == '\n' && n >= 2 && text[n - 2] == '\r');
}

void TerminalNoteColumn(int column) { g_at_line_start = column == 1; }

void TerminalFlush() {
  if (!g_have_terminal) return;
  QueueDisplayFrame();
  CollapseScrolledText();
  SendBatch();
}

void TerminalFlushIfDue() {
  if (g_have_terminal && NowNs() - g_last_flush_ns >= kFlushIntervalNs) TerminalFlush();
}

void EnterAlternateScreen(int row, int column) {
  if (!g_have_terminal || g_alternate) return;
  AppendControl(kEnterAlternate);
  if (row > 0 && column > 0) AppendPosition(row, column);
  g_return_row = row;
  g_return_column = column;
  g_alternate = true;
}

void LeaveAlternateScreen() {
  if (!g_have_terminal || !g_alternate) return;
  CollapseScrolledText();
  AppendControl(kLeaveAlternate);
  g_alternate = false;
  if (g_return_row > 0 && g_return_column > 0) AppendPosition(g_return_row, g_return_column);
  g_at_line_start = g_return_column <= 1;
}

bool OnAlternateScreen() { return g_alternate; }

bool PollTerminalKeys() {
  if (!g_have_terminal) return false;
  const int64_t now = NowNs();
  if (now - g_last_poll_ns >= kPollIntervalNs) {
    g_last_poll_ns = now;
    if (!g_input_dead && !ReadConsoleEvents(0)) g_input_dead = true;
    if (now - g_last_flush_ns >= kFlushIntervalNs) TerminalFlush();
  }
  return KeyWaiting(g_keys);
}

bool WaitTerminalKey() {
  if (!g_have_terminal) return false;
  while (!KeyWaiting(g_keys) && !StopPending()) {
    if (g_input_dead) return false;
    if (g_resized) TerminalFlush();  // repaints after a resize
    if (!ReadConsoleEvents(kLongestWaitMs)) g_input_dead = true;
  }
  return true;
}

bool TerminalKeyWaiting() { return KeyWaiting(g_keys); }

unsigned char TakeTerminalKey() { return TakeKey(g_keys); }

// The console tells where its cursor is without being asked through the
// input: the answer is at once, and no key is held up.
bool QueryCursorPosition(int* row, int* column) {
  if (!g_have_terminal || g_output_dead) return false;
  TerminalFlush();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(g_screen, &info)) return false;
  *row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  *column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  return *row >= 1 && *column >= 1;
}

void DiscardKeys() {
  ClearKeys(g_keys);
  DecodeKeyTimeout(g_decoder, g_keys);
  ClearKeys(g_keys);
  if (g_have_terminal) ::FlushConsoleInputBuffer(g_in);
}

void RestoreTerminal() {
  if (!g_have_terminal || g_restored) return;
  g_restored = true;
  TerminalFlush();
  LeaveAlternateScreen();
  if (!g_at_line_start) Append("\r\n", 2, true);
  AppendControl(kResetLook);
  SendBatch();
  if (!g_vt) {
    LeaveOwnScreen();
    ::SetConsoleTextAttribute(g_out, g_saved_attributes);
    ::SetConsoleCursorInfo(g_out, &g_saved_cursor);
  }
  // What was typed and never read must not reach the shell.
  ::FlushConsoleInputBuffer(g_in);
  if (g_raw.exchange(false)) {
    ::SetConsoleMode(g_in, g_saved_in_mode);
    ::SetConsoleMode(g_out, g_saved_out_mode);
  }
}

void SleepMilliseconds(uint16_t ms) {
  const int64_t end = NowNs() + int64_t(ms) * 1'000'000;
  while (!StopPending()) {
    const int64_t left = end - NowNs();
    if (left <= 0) return;
    ::Sleep(DWORD(left / 1'000'000 < kStopCheckMs ? left / 1'000'000 + 1 : kStopCheckMs));
  }
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace sonda
