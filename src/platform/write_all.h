// Writing every byte to a descriptor: the one loop of the program that goes
// on after a signal cuts a write short (EINTR) and after a write that took
// only part of the bytes. Two forms: one for the program's own thread and
// the helper thread, which keeps a pending stop in view, and one that a
// signal handler and the last words of a failing program may use.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace sonda {

// The error of a write given up because a stop is pending (StopRule::GiveUp).
#ifdef _WIN32
constexpr int kWriteGivenUp = 995;  // ERROR_OPERATION_ABORTED
#else
constexpr int kWriteGivenUp = EINTR;
#endif

// What a write-all did: the bytes that went out, the write calls made, and
// the system's code (errno; on Windows GetLastError's) of the failure that
// ended it (0 when every byte went out).
struct WriteOutcome {
  int64_t bytes = 0;
  int64_t calls = 0;
  int error = 0;
};

// What a write that finds no room does once a stop is pending
// (stop_signals.h).
enum class StopRule : uint8_t {
  // Gives the write up (kWriteGivenUp) when no room comes within
  // kStopCheckMs: a reader that has stalled must not keep the program from
  // ending. Before each write it also waits for room and writes no more than
  // a pipe takes at once (kAtomicPipeBytes), so that a descriptor that
  // blocks (standard output, which the program did not open) cannot hold it
  // either.
  GiveUp,
  // Waits for room as long as it takes: for the terminal, whose being put
  // back must arrive whole (the stop's watchdog ends a wait that never does).
  Wait,
  // As GiveUp, and waits for room before every write, stop or none: for a
  // pipe or socket written through a description that blocks, which no
  // signal landing on another thread would cut short. (On Windows, where a
  // pipe cannot be asked for room, as GiveUp.)
  Paced,
};

// What a pipe with room takes whole without waiting.
constexpr size_t kAtomicPipeBytes = 4096;

// Writes all `size` bytes of `data` to `fd`. A descriptor opened without
// blocking that has no room is waited on (poll), kStopCheckMs at a time, so
// that a stop is seen meanwhile; a pending stop is then treated as `rule`
// says. A write that takes nothing (returns 0) ends it with ENOSPC, as
// a device that takes no more does; any other failure ends it with its
// errno: EPIPE for a pipe whose reader has gone, once SIGPIPE no longer
// ends the program (write_signals.h).
//
// On Windows `fd` is a descriptor of the C library, written through its
// handle. A pipe there cannot be asked for room: once a stop is pending
// it is written in pieces of kAtomicPipeBytes, and one whose reader has
// stalled is left to the stop's watchdog. A console is written as text
// (WriteConsoleW): the bytes are UTF-8, and a character cut between two
// writes is held back until the rest of it comes.
WriteOutcome WriteAll(int fd, const void* data, size_t size, StopRule rule = StopRule::GiveUp);

// The same for a signal handler and for the program's last words after a
// failure: only async-signal-safe calls (write, poll), no stop in view. A
// descriptor without room is waited on for up to kStopCheckMs at a time
// and given up when none comes. Returns true when every byte went out;
// errno may be changed, which a handler saves and puts back itself.
bool WriteAllSignalSafe(int fd, const void* data, size_t size);

}  // namespace sonda
