// The one way out of the program after a failure, and the one way out at all.
//
// RuntimeError puts the terminal back, flushes what the run has written so
// far (every registered flush hook, the report among them), writes
// "Runtime error NNN at SSSS:OOOO." and a line end to standard output, then
// one line on standard error that says in words what failed, and exits with
// NNN. The numbers and their words are those of runtime_errors.h, the
// places those of error_places.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error_places.h"
#include "platform/runtime_errors.h"

namespace sonda {

[[noreturn]] void RuntimeError(int code, uint32_t place);

// What failed, in words, for the line on standard error: "sonda: SUBJECT:
// REASON" (SUBJECT a file's name, or "standard output"), or "sonda: REASON"
// when SUBJECT is empty. Noted by the failing operation before it returns
// its error; a note is only used by a runtime error of the same `code`, so
// that one left by a failure the program got over names nothing else.
// Without one the line gives the error's words of the table
// (RuntimeErrorWords: "out of memory").
void NoteFailure(int code, std::string_view subject, std::string_view reason);

// The line on standard error for `code`, without the line end, from the
// note or the general words.
void FormatFailureWords(int code, char* out, size_t size);

// Standard output or standard error (kStandardOutput, kStandardError of
// standard_streams.h) that must not be written: a file of the base.
// RuntimeError then leaves its line on that stream out.
void WithholdStandardStream(int fd);

// Set by the console: ends the program as a pending stop signal asks
// (stop_signals.h), and returns when none is pending. RuntimeError calls it
// first: a failure that comes while a stop is pending (a write given up
// because of it) is the stop's doing.
using PendingStopHandler = void (*)();
void SetPendingStopHandler(PendingStopHandler handler);

// Called first by RuntimeError, before anything is flushed or written. A
// hook that returns lets the program end as usual; one that never returns
// (a fuzzer's, which jumps back to its next input) takes the exit over.
// Nothing but a fuzzing harness sets one.
using RuntimeErrorHook = void (*)(int code, uint32_t place);
void SetRuntimeErrorHook(RuntimeErrorHook hook);

// Ends the program with `code` after putting the terminal back and flushing
// pending output (console and flush hooks). Every exit goes through here.
[[noreturn]] void ExitProgram(int code);

// Ends the program as `signal_number` ends it by default (SIGTERM, SIGHUP,
// SIGQUIT), after what ExitProgram does first: the parent sees the signal,
// and a shell shows 128 + n. On Windows (Ctrl-Break, the console closed)
// the status is STATUS_CONTROL_C_EXIT, as Windows ends such a program.
[[noreturn]] void ExitBySignal(int signal_number);

// A line that ExitProgram writes to standard error last, after the terminal
// has been put back, the console's last line ended and standard output
// flushed, with a line end after it. Cut to kClosingNoteMax bytes; a later call replaces it, an
// empty one clears it. RuntimeError does not write it.
constexpr size_t kClosingNoteMax = 1000;
void SetClosingNote(std::string_view text);

// A function run before the program ends (normal or fatal), to get buffered
// output into its file. Hooks run in reverse order of registration; at most
// eight may be registered.
using FlushHook = void (*)();
void RegisterFlushHook(FlushHook hook);
void UnregisterFlushHook(FlushHook hook);

// A file the program made and takes away itself before it ends (the hidden
// name of a page still being written), kept here so that a way out the
// program does not take itself (a second stop signal, the stop's watchdog,
// a runtime error) removes it too. Returns a ticket for ForgetFileToRemove,
// or -1 when it cannot be kept: every place taken, or a path longer than a
// place holds (never cut, which could name another file). Any thread.
int KeepFileToRemove(std::string_view path);
// The file is the program's no more (renamed into place, or removed). Accepts -1.
void ForgetFileToRemove(int ticket);
// Removes every file kept. Async-signal-safe; errno is kept.
void RemoveKeptFiles();

// Set by the terminal layer: puts the terminal back exactly as it was. Must
// be idempotent and safe to call more than once.
using TerminalRestorer = void (*)();
void SetTerminalRestorer(TerminalRestorer restorer);

// The text of the runtime error line, without the line end.
// "Runtime error 215 at 0005:0003."
void FormatRuntimeError(int code, uint32_t place, char out[40]);

}  // namespace sonda
