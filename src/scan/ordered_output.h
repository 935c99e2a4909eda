// The scans' output on standard output in the order of the bases, however
// many run at once: each base's output is held (in memory, then in a
// scratch file, so that memory does not grow with it) until its turn comes,
// and from then on goes straight out as it is made.
//
// Locks: a base's HeldOutput lock is taken before StandardOutput's, and
// that before the progress bar's (when standard output is the bar's
// terminal); none of them is held while another kind is waited for.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "files/files.h"
#include "scan/progress_bar.h"

namespace sonda {

// Standard output, written by whichever base has its turn, whole lines at
// a time. Once `stop` is set nothing more is begun: the output ends with
// the lines already written, and the write under way when the stop came
// is finished as far as the reader takes it (a pipe whose reader has
// stalled keeps the part of a line it took).
struct StandardOutput {
  StreamWriter stream;
  ProgressBar* bar = nullptr;  // set when the stream is the bar's terminal
  const std::atomic<bool>* stop = nullptr;
  std::mutex mutex;
  // Under mutex: the first failed write; nothing is written after it.
  int error = 0;
  StreamWrite failure;
};

// Makes `out` write the stream `fd` (OpenStreamWriter); `stop` may be
// nullptr.
void OpenStandardOutput(StandardOutput& out, int fd, const std::atomic<bool>* stop);
void CloseStandardOutput(StandardOutput& out);

// Writes all `size` bytes, whole lines, unless a write failed before or
// the stop is set. Returns 0 or the first failure: a DOS error, or
// kWriteReaderGone.
int WriteOutput(StandardOutput& out, const char* data, size_t size);
// The first failed write's error, 0 when none.
int OutputError(StandardOutput& out);
// What the first failed write did, in words for a message: the system's
// words for the failure and what became of the line it cut.
std::string OutputFailureWords(StandardOutput& out);

// Output kept in memory up to this, the rest in a scratch file; read back
// in pieces of this size.
constexpr size_t kHeldInMemoryBytes = 64 * 1024;

// One base's output before and in its turn.
struct HeldOutput {
  StandardOutput* out = nullptr;
  std::mutex mutex;  // the fields below
  bool in_turn = false;
  std::string held;
  ScratchFile spill;
  int spill_error = 0;  // the scratch file could not be made or written
};

// A writer for OutputTarget, with a HeldOutput as its context: keeps the
// bytes before the base's turn, writes them out in it. Returns 0, the
// holding error or the output's.
int WriteHeld(void* held_output, const char* data, size_t size);

// The base's turn has come: what it held goes out, and what it writes from
// now on goes straight out. Returns 0, or the DOS error when what was kept
// in the scratch file could not be read back (what it held is then written
// only in part, whole lines).
int StartTurn(HeldOutput& held);

// Why the output could not be held (a DOS error), 0 when it could.
int HoldingError(HeldOutput& held);

// Gives back the scratch file of a base whose turn never came.
void DiscardHeld(HeldOutput& held);

}  // namespace sonda
