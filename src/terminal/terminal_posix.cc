#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fatal.h"
#include "platform/write_all.h"
#include "terminal/display_frame.h"
#include "terminal/terminal_colour.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_text.h"

namespace sonda {

namespace {

constexpr int64_t kFlushIntervalNs = 16'000'000;  // about 60 sends a second
constexpr int64_t kPollIntervalNs = 1'000'000;
constexpr int64_t kEscapeTimeoutNs = 30'000'000;  // a lone ESC is the Esc key after this
constexpr int kPositionTimeoutMs = 200;
// A wait for a key wakes up this often, so that a signal that lands just
// before the wait begins is still seen.
constexpr int kLongestWaitMs = 250;
constexpr size_t kOutCapacity = 64 * 1024;
// How long a noted stop may take before the watchdog ends the program: far
// longer than any way out that can be taken, and short enough for a person
// who pressed Ctrl-C.
constexpr unsigned kStopWatchdogSeconds = 2;

constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kResetLook[] = "\x1b[0m\x1b[?25h";

// Shared with the signal handlers.
volatile sig_atomic_t g_fd = -1;
volatile sig_atomic_t g_raw = 0;        // our mode is set on the terminal
volatile sig_atomic_t g_alternate = 0;  // the terminal shows its alternate screen
volatile sig_atomic_t g_suspended = 0;  // stopped by SIGTSTP with the terminal put back
volatile sig_atomic_t g_suspended_on_alternate = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_repaint = 0;
// The terminal cannot place the cursor: plain lines only, no control
// sequence at all. Set before the handlers can see a terminal.
volatile sig_atomic_t g_plain = 0;
struct termios g_saved_mode;
struct termios g_raw_mode;

bool g_have_terminal = false;
bool g_can_draw = false;
bool g_restored = false;
bool g_monochrome = false;
bool g_output_dead = false;  // writes failed: the terminal is gone
bool g_input_dead = false;   // reads failed or ended
bool g_position_unanswered = false;
int g_rows = 25;
int g_columns = 80;

// The batch: bytes not yet sent. [g_plain_start, g_out_length) is console
// text written since the last control sequence.
char g_out[kOutCapacity];
size_t g_out_length = 0;
size_t g_plain_start = 0;
int64_t g_last_flush_ns = 0;
int64_t g_last_poll_ns = 0;
int64_t g_last_key_byte_ns = 0;
// Whether the console cursor stands in column 1, so that the exit can give
// the shell a line of its own.
bool g_at_line_start = true;
int g_return_row = 0;  // where leaving the alternate screen puts the cursor
int g_return_column = 0;

KeyDecoder g_decoder;
KeyQueue g_keys;

int64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// For the batching decisions, asked on every console call: a few
// milliseconds of resolution are plenty, at a fraction of the cost.
int64_t CoarseNowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The part of the restore a signal handler may do: only system calls.
void PutBackFromSignal() {
  const int fd = g_fd;
  if (fd < 0 || !g_raw) return;
  if (!g_plain) {
    if (g_alternate) WriteAllSignalSafe(fd, kLeaveAlternate, sizeof kLeaveAlternate - 1);
    WriteAllSignalSafe(fd, kResetLook, sizeof kResetLook - 1);
  }
  tcsetattr(fd, TCSANOW, &g_saved_mode);
  g_raw = 0;
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT: noted, and acted upon by the program at
// its next check. The first one arms the watchdog.
void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (!StopPending()) alarm(kStopWatchdogSeconds);
  NoteStop(signal_number);
  errno = saved_errno;
}

// The program did not end within the watchdog's time after a stop: the
// terminal is put back and the program ends here, as the stop asked, with
// what is still in its buffers lost.
void OnWatchdog(int) {
  PutBackFromSignal();
  const int stop = PendingStop();
  if (stop == 0 || stop == SIGINT) _exit(255);
  signal(stop, SIG_DFL);
  raise(stop);
  _exit(128 + stop);
}

void OnResize(int) { g_resized = 1; }

void OnContinue(int) {
  const int saved_errno = errno;
  const int fd = g_fd;
  if (fd >= 0 && (g_raw || g_suspended)) {
    g_raw = 1;
    tcsetattr(fd, TCSANOW, &g_raw_mode);
    if (g_suspended) {
      if (g_suspended_on_alternate) {
        WriteAllSignalSafe(fd, kEnterAlternate, sizeof kEnterAlternate - 1);
        g_alternate = 1;
      }
      g_repaint = 1;
      g_suspended = 0;
    }
  }
  errno = saved_errno;
}

// `restart`: a system call the signal lands in goes on; without it, the
// call returns EINTR, so that a wait or a write that cannot go on sees a
// stop at once.
void Catch(int signal_number, void (*handler)(int), bool restart = true) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(signal_number, &action, nullptr);
}

void OnStop(int) {
  const int saved_errno = errno;
  g_suspended_on_alternate = g_alternate;
  g_suspended = g_raw;
  PutBackFromSignal();
  g_alternate = 0;
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  // Going on: OnContinue has taken the terminal up again.
  Catch(SIGTSTP, OnStop);
  errno = saved_errno;
}

// An ignored signal stays ignored, as the shell that started us wanted
// (nohup ignores SIGHUP, a background job of a script SIGINT).
void CatchUnlessIgnored(int signal_number, void (*handler)(int), bool restart = true) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  Catch(signal_number, handler, restart);
}

void CatchStopSignals() {
  Catch(SIGALRM, OnWatchdog);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    CatchUnlessIgnored(signal_number, OnStopSignal, false);
  }
}

void ReadSize() {
  struct winsize size;
  if (ioctl(g_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    g_rows = size.ws_row;
    g_columns = size.ws_col;
  } else {
    g_rows = 25;
    g_columns = 80;
  }
}

void RefreshSizeIfResized() {
  if (!g_resized) return;
  g_resized = 0;
  const int rows = g_rows;
  const int columns = g_columns;
  ReadSize();
  if (rows != g_rows || columns != g_columns) g_repaint = 1;
}

struct termios RawMode(const struct termios& mode) {
  struct termios raw = mode;
  raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // Output goes out as written; line ends are written as "\r\n".
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN);
  // Ctrl-C is the Ctrl-Break, and the terminal sends it as SIGINT: a run
  // busy with a write or a file that reads no keys is still stopped at
  // once. No other key makes a signal, and nothing is flushed for it.
  raw.c_lflag |= tcflag_t(ISIG | NOFLSH);
  raw.c_cc[VINTR] = 3;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// ---- Output ----

// A stop does not cut these writes short: the terminal's being put back on
// the way out must arrive whole.
void SendBytes(const char* data, size_t size) {
  if (!g_have_terminal || g_output_dead) return;
  if (WriteAll(g_fd, data, size, StopRule::Wait).error != 0) g_output_dead = true;
}

void SendBatch() {
  SendBytes(g_out, g_out_length);
  g_out_length = 0;
  g_plain_start = 0;
  g_last_flush_ns = CoarseNowNs();
}

// Lines that would scroll off the alternate screen anyway are never sent.
// The normal screen keeps them in its scrollback, so there they go out.
void CollapseScrolledText() {
  if (!g_alternate) return;
  RefreshSizeIfResized();
  char* plain = g_out + g_plain_start;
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
    std::memcpy(g_out + g_out_length, data, size);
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

// ---- Input ----

void FeedKeyBytes(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) DecodeKeyByte(g_decoder, bytes[i], g_keys);
  if (g_decoder.ctrl_break) {
    g_decoder.ctrl_break = false;
    NoteStop(SIGINT);
  }
  g_last_key_byte_ns = NowNs();
}

void ResolveLoneEscape() {
  if (DecoderMidSequence(g_decoder) && NowNs() - g_last_key_byte_ns >= kEscapeTimeoutNs) {
    DecodeKeyTimeout(g_decoder, g_keys);
  }
}

// Waits up to `timeout_ms` (-1: no limit) for bytes and feeds what came to
// the decoder. False when the terminal can no longer be read.
bool ReadKeyBytes(int timeout_ms) {
  struct pollfd in = {g_fd, POLLIN, 0};
  const int ready = poll(&in, 1, timeout_ms);
  if (ready < 0 && errno != EINTR) return false;
  if (ready > 0) {
    if (in.revents & POLLIN) {
      unsigned char bytes[256];
      const ssize_t n = ::read(g_fd, bytes, sizeof bytes);
      if (n > 0) {
        FeedKeyBytes(bytes, size_t(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        return false;
      }
    } else if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return false;
    }
  }
  ResolveLoneEscape();
  return true;
}

int WaitLimitMs() {
  if (!DecoderMidSequence(g_decoder)) return kLongestWaitMs;
  const int64_t left = kEscapeTimeoutNs - (NowNs() - g_last_key_byte_ns);
  return left <= 0 ? 0 : int(left / 1'000'000) + 1;
}

}  // namespace

bool OpenTerminal() {
  CatchStopSignals();
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // A run started in the background ("sonda ... &", nohup) is a batch job:
  // taking the terminal would stop it with SIGTTOU until someone brings it
  // to the foreground, so it runs as without one.
  if (!isatty(fd) || tcgetpgrp(fd) != getpgrp() || tcgetattr(fd, &g_saved_mode) != 0) {
    ::close(fd);
    return false;
  }
  const char* term = std::getenv("TERM");
  g_plain = IsPlainTerminal(term, TerminfoCursorAddressing(term, fd)) ? 1 : 0;
  g_fd = fd;
  g_have_terminal = true;
  g_can_draw = !g_plain;
  SetTerminalRestorer(RestoreTerminal);
  std::atexit(RestoreTerminal);
  CatchUnlessIgnored(SIGTSTP, OnStop);
  Catch(SIGCONT, OnContinue);
  Catch(SIGWINCH, OnResize);
  g_raw_mode = RawMode(g_saved_mode);
  g_raw = 1;
  // TCSADRAIN, not TCSAFLUSH: keys typed before the start stay waiting, as
  // in the PC's keyboard buffer.
  tcsetattr(fd, TCSADRAIN, &g_raw_mode);
  ReadSize();
  g_monochrome = IsMonochromeTerminal(std::getenv("NO_COLOR"), term, TerminfoColours(term, fd));
  g_last_flush_ns = CoarseNowNs();
  return true;
}

bool HaveTerminal() { return g_have_terminal; }
bool TerminalCanDraw() { return g_can_draw; }
bool TerminalMonochrome() { return g_monochrome; }
int TerminalRows() { return g_rows; }
int TerminalColumns() { return g_columns; }

bool TakeTerminalRepaint() {
  RefreshSizeIfResized();
  const bool repaint = g_repaint != 0;
  g_repaint = 0;
  return repaint;
}

void TerminalWrite(std::string_view bytes) {
  if (g_can_draw) Append(bytes.data(), bytes.size(), false);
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
  if (g_have_terminal && CoarseNowNs() - g_last_flush_ns >= kFlushIntervalNs) TerminalFlush();
}

void EnterAlternateScreen(int row, int column) {
  if (!g_can_draw || g_alternate) return;
  AppendControl(kEnterAlternate);
  // Some terminals home the cursor on the switch; the console goes on from
  // where it stood.
  if (row > 0 && column > 0) AppendPosition(row, column);
  g_return_row = row;
  g_return_column = column;
  g_alternate = 1;
}

void LeaveAlternateScreen() {
  if (!g_have_terminal || !g_alternate) return;
  CollapseScrolledText();
  AppendControl(kLeaveAlternate);
  g_alternate = 0;
  if (g_return_row > 0 && g_return_column > 0) AppendPosition(g_return_row, g_return_column);
  g_at_line_start = g_return_column <= 1;
}

bool OnAlternateScreen() { return g_alternate != 0; }

bool PollTerminalKeys() {
  if (!g_have_terminal) return false;
  const int64_t now = CoarseNowNs();
  if (now - g_last_poll_ns >= kPollIntervalNs) {
    g_last_poll_ns = now;
    if (!g_input_dead && !ReadKeyBytes(0)) g_input_dead = true;
    if (now - g_last_flush_ns >= kFlushIntervalNs) TerminalFlush();
  }
  return KeyWaiting(g_keys);
}

bool WaitTerminalKey() {
  if (!g_have_terminal) return false;
  while (!KeyWaiting(g_keys) && !StopPending()) {
    if (g_input_dead) return false;
    if (g_resized) TerminalFlush();  // repaints after a resize
    if (!ReadKeyBytes(WaitLimitMs())) g_input_dead = true;
  }
  return true;
}

bool TerminalKeyWaiting() { return KeyWaiting(g_keys); }

unsigned char TakeTerminalKey() { return TakeKey(g_keys); }

bool QueryCursorPosition(int* row, int* column) {
  // A terminal that left one question unanswered is not kept waiting on
  // again: each would cost the whole timeout.
  if (!g_can_draw || g_input_dead || g_output_dead || g_position_unanswered) return false;
  TerminalFlush();
  // An answer that comes too late stays expected, so that it is swallowed
  // and never read as keys.
  g_decoder.want_position = true;
  g_decoder.have_position = false;
  SendBytes("\x1b[6n", 4);
  const int64_t deadline = NowNs() + int64_t(kPositionTimeoutMs) * 1'000'000;
  while (!g_decoder.have_position && !StopPending()) {
    const int64_t left = deadline - NowNs();
    if (left <= 0) break;
    if (!ReadKeyBytes(int(left / 1'000'000) + 1)) {
      g_input_dead = true;
      break;
    }
  }
  if (!g_decoder.have_position) {
    g_position_unanswered = true;
    return false;
  }
  g_decoder.have_position = false;
  *row = g_decoder.position_row;
  *column = g_decoder.position_column;
  return true;
}

void DiscardKeys() {
  ClearKeys(g_keys);
  DecodeKeyTimeout(g_decoder, g_keys);
  ClearKeys(g_keys);
  if (g_have_terminal) tcflush(g_fd, TCIFLUSH);
}

void RestoreTerminal() {
  if (!g_have_terminal || g_restored) return;
  g_restored = true;
  TerminalFlush();
  LeaveAlternateScreen();
  if (!g_at_line_start) Append("\r\n", 2, true);
  if (g_can_draw) AppendControl(kResetLook);
  SendBatch();
  // TCSAFLUSH: what was typed and never read (a late answer of the
  // terminal among it) must not reach the shell.
  if (g_raw) tcsetattr(g_fd, TCSAFLUSH, &g_saved_mode);
  g_raw = 0;
}

void SleepMilliseconds(uint16_t ms) {
  struct timespec left = {ms / 1000, long(ms % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !StopPending()) {
  }
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace sonda
