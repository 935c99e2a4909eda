// What the program needs of the console, keyboard, timer and speaker. Texts
// are ShortText; rows and columns count from 1.
//
// With a terminal (/dev/tty opens) text goes to the terminal, not to
// standard output, so redirection does not catch it; keys are read raw. A
// terminal that cannot place the cursor gets the text as plain lines, and
// cursor moves are ignored there. Without a terminal, text goes to standard
// output as plain lines, no key is ever waiting, ReadKey answers as if
// Enter were pressed, and WhereY is 1. Either way the program's last line
// of text is ended when it ends, so that "OK" stands on a line of its own.
//
// Ctrl-C is Ctrl-Break: noted when pressed (or SIGINT sent); the next
// ConsoleWrite, ConsoleWriteLn, ReadKey, Delay or CheckBreak writes "^C"
// and a line end and ends the program with exit code 255. SIGTERM, SIGHUP
// and SIGQUIT are noted the same way and end it there by the signal, after
// the report is flushed and the terminal put back (ExitBySignal). A pending
// stop makes KeyPressed true.
#pragma once

#include <cstdint>

#include "text/short_text.h"

namespace sonda {

// Start-up: binds the console to the terminal (raw keys, restore on every
// way out) or to standard output.
void InitConsole();

// Shown at the cursor; the cursor moves past it; text wraps and scrolls as
// the terminal does.
void ConsoleWrite(const ShortText& text);
// The cursor to column 1 of the next row.
void ConsoleWriteLn();
// The cursor's row, from 1.
uint8_t WhereY();
// The cursor to (column, row); a position off the console area is ignored.
void GotoXY(uint8_t column, uint8_t row);
// True when a keystroke waits; it stays waiting.
bool KeyPressed();
// Waits for a keystroke and returns its character; a key without one gives
// 0 and then its scan code at the next call.
uint8_t ReadKey();
// Returns after about `ms` milliseconds; 0 returns at once. What was written
// reaches the terminal first. Without a terminal that can draw nobody sees
// the pause, and it returns at once.
void Delay(uint16_t ms);
// Ends the program now when a stop is pending (what ConsoleWrite does
// first), for long work that writes nothing, such as reading ATT.CFG.
void CheckBreak();
// Sends the text written so far now (it goes out at the latest when the
// program ends, or before a wait).
void FlushConsole();
// The speaker: a tone until NoSound; 18 Hz or less changes nothing. A
// terminal cannot play a tone, so both are silent there.
void Sound(uint16_t hz);
void NoSound();

}  // namespace sonda
