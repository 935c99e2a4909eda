// The controlling terminal, when the program has one: raw keys, one ordered
// output stream for console text and display frames, and the promise that
// every way out (normal end, fatal error, Ctrl-Break, a terminating signal)
// puts the terminal back as it was.
//
// Output is batched: what is written here reaches the terminal at most about
// 60 times a second, and always at TerminalFlush (callers flush before they
// wait for a key or sleep, and the restore flushes at exit).
//
// Signals: SIGINT, SIGTERM, SIGHUP and SIGQUIT are noted as a stop
// (stop_signals.h), with or without a terminal; the program acts on the note
// at its next check, so that the report is flushed and the terminal put back
// on the way out. Should it not get there within two seconds (a write that
// no signal can cut short), a watchdog puts the terminal back and ends it
// anyway. In raw mode the keyboard's Ctrl-C still sends SIGINT, so that it
// stops the program whatever the program is doing, while Ctrl-Z and
// Ctrl-Backslash are plain keys (26 and 28); a SIGTSTP from elsewhere puts the terminal
// back before the stop, and SIGCONT takes raw mode and the alternate screen
// up again and has the display repainted.
//
// A terminal that cannot place the cursor (TERM=dumb, or a description
// without cursor addressing) gets console text as plain lines and nothing
// else: no control sequence, no alternate screen, no position query.
#pragma once

#include <csignal>
#include <cstdint>

#include <string_view>

#include "platform/stop_signals.h"
#include "terminal/terminal_keys.h"

namespace sonda {

// Opens /dev/tty. When it opens and the program is in the terminal's
// foreground (a job started in the background runs as without a terminal):
// saves its mode, registers the restore (with SetTerminalRestorer and
// atexit) and only then switches to raw keys. Catches the stop signals
// first, with or without a terminal. Returns false when there is no
// terminal; the functions below then do nothing. Call once.
bool OpenTerminal();
bool HaveTerminal();
// A terminal that can place the cursor: display frames, cursor moves and
// the alternate screen reach it. False without a terminal.
bool TerminalCanDraw();

// Decided at OpenTerminal: NO_COLOR, TERM and the terminal description.
bool TerminalMonochrome();

// The terminal's size (25 by 80 when it cannot be asked).
int TerminalRows();
int TerminalColumns();

// True once after the terminal was resized or came back from a stop: what it
// shows is no longer known and the display must be painted again.
bool TakeTerminalRepaint();

// Control sequences and display frames, in order with the console text.
// Dropped on a terminal that cannot draw.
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
// a stop is noted; it returns false when the terminal is gone.
bool TerminalKeyWaiting();
bool PollTerminalKeys();
bool WaitTerminalKey();
// REQUIRES: TerminalKeyWaiting().
unsigned char TakeTerminalKey();

// Asks the terminal where its cursor is (rows and columns from 1). Keys
// that arrive meanwhile stay in the key buffer. False when no answer came
// within a fifth of a second, or a stop was noted meanwhile, and on a terminal
// that cannot draw.
bool QueryCursorPosition(int* row, int* column);

// Empties the key buffer and what the terminal has sent but nobody read. A
// noted stop stays noted. (A Ctrl-C that arrives as a byte, as a terminal
// with signals turned off sends it, is noted as SIGINT when keys are read.)
void DiscardKeys();

// Puts the terminal back: pending output sent, alternate screen left, the
// cursor on a line of its own, attributes reset, cursor shown, the saved
// mode set again. Idempotent; registered as the terminal restorer.
void RestoreTerminal();

// Sleeps about `ms` milliseconds, resuming after signals; returns early when
// a stop is noted.
void SleepMilliseconds(uint16_t ms);

// True when standard output itself is a terminal (it is then line-buffered
// by the C library rather than given a large buffer).
bool StandardOutputIsTerminal();

}  // namespace sonda
