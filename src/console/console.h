// What the program needs of the console, keyboard, timer and speaker. Texts
// are ShortText; rows and columns count from 1.
//
// With a terminal (/dev/tty opens) text goes to the terminal, not to
// standard output, so redirection does not catch it; keys are read raw.
// Without one, text goes to standard output as plain lines, no key is ever
// waiting, ReadKey answers as if Enter were pressed, and WhereY is 1.
//
// Ctrl-C is Ctrl-Break: noted when pressed; the next ConsoleWrite,
// ConsoleWriteLn or ReadKey writes "^C" and a line end and ends the program
// with exit code 255. A pending Ctrl-Break makes KeyPressed true.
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
// reaches the terminal first. Without a terminal nobody sees the pause, and
// it returns at once.
void Delay(uint16_t ms);
// The speaker: a tone until NoSound; 18 Hz or less changes nothing. A
// terminal cannot play a tone, so both are silent there.
void Sound(uint16_t hz);
void NoSound();

}  // namespace sonda
