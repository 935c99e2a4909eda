// The controlling terminal, when the program has one: raw keys, one ordered
// output stream for console text and display frames, and the promise that
// every way out (normal end, fatal error, Ctrl-Break, a terminating signal)
// puts the terminal back as it was.
//
// Output is batched: what is written here reaches the terminal at most about
// 60 times a second, and always at TerminalFlush (callers flush before they
// wait for a key or sleep, and the restore flushes at exit).
//
// Signals: SIGINT notes a Ctrl-Break (a second one before the first is acted
// upon ends the program by its default action, so a program that never
// looks still stops). SIGTERM, SIGHUP and SIGQUIT put the terminal back and
// then take their default action. The keyboard's Ctrl-C and Ctrl-Z are
// plain bytes in raw mode (Ctrl-C is the Ctrl-Break, Ctrl-Z the key 26); a
// SIGTSTP from elsewhere puts the terminal back before the stop, and SIGCONT
// takes raw mode and the alternate screen up again and has the display
// repainted.
#pragma once

#include <csignal>
#include <cstdint>

#include <string_view>

#include "platform/terminal_keys.h"

namespace sonda {

// Opens /dev/tty. When it opens and the program is in the terminal's
// foreground (a job started in the background runs as without a terminal):
// saves its mode, registers the restore (with SetTerminalRestorer and
// atexit) and only then switches to raw keys. Returns false when there is
// no terminal; the functions below then do nothing, except for the
// Ctrl-Break that SIGINT notes. Call once.
bool OpenTerminal();
bool HaveTerminal();

// Decided at OpenTerminal: NO_COLOR, TERM and the terminal description.
bool TerminalMonochrome();

// The terminal's size (25 by 80 when it cannot be asked).
int TerminalRows();
int TerminalColumns();

// True once after the terminal was resized or came back from a stop: what it
// shows is no longer known and the display must be painted again.
bool TakeTerminalRepaint();

// Control sequences and display frames, in order with the console text.
void TerminalWrite(std::string_view bytes);
// Console text: UTF-8, no escape sequences, "\r\n" line ends. On the
// alternate screen (which keeps no scrollback) a batch of text lines that
// would scroll off the screen anyway is cut to what stays visible.
void TerminalWriteText(std::string_view text);
// The cursor was put in `column` by cursor addressing.
void TerminalNoteColumn(int column);

// Sends the display's pending frame and everything written, now.
void TerminalFlush();
// TerminalFlush when the last one is more than about 16 ms old.
void TerminalFlushIfDue();

// The terminal's alternate screen: entered with the cursor put at (row,
// column) of it (0: left as the terminal puts it); left with the cursor
// back where it stood when it was entered.
void EnterAlternateScreen(int row, int column);
void LeaveAlternateScreen();
bool OnAlternateScreen();

// Keys. TerminalKeyWaiting answers from the key buffer only;
// PollTerminalKeys reads what the terminal has sent, at most about once a
// millisecond, without waiting. WaitTerminalKey blocks until a key waits or
// a Ctrl-Break is noted; it returns false when the terminal is gone.
inline bool TerminalKeyWaiting();
bool PollTerminalKeys();
bool WaitTerminalKey();
// REQUIRES: TerminalKeyWaiting().
unsigned char TakeTerminalKey();

// Asks the terminal where its cursor is (rows and columns from 1). Keys
// that arrive meanwhile stay in the key buffer. False when no answer came
// within about 200 ms.
bool QueryCursorPosition(int* row, int* column);

// Ctrl-Break: noted by SIGINT, and by Ctrl-C when keys are read.
inline bool CtrlBreakPending();
// Empties the key buffer and forgets a noted Ctrl-Break.
void DiscardKeys();

// Puts the terminal back: pending output sent, alternate screen left, the
// cursor on a line of its own, attributes reset, cursor shown, the saved
// mode set again. Idempotent; registered as the terminal restorer.
void RestoreTerminal();

// Sleeps about `ms` milliseconds, resuming after signals.
void SleepMilliseconds(uint16_t ms);

// True when standard output itself is a terminal (it is then line-buffered
// by the C library rather than given a large buffer).
bool StandardOutputIsTerminal();

// The key buffer and the noted Ctrl-Break, for the two questions a run asks
// after every record: answered inline, they cost a load each, not calls.
namespace terminal_detail {
extern KeyQueue g_keys;
extern volatile std::sig_atomic_t g_ctrl_break;
}  // namespace terminal_detail

inline bool TerminalKeyWaiting() { return KeyWaiting(terminal_detail::g_keys); }
inline bool CtrlBreakPending() { return terminal_detail::g_ctrl_break != 0; }

}  // namespace sonda
