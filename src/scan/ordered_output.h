// The scans' output on standard output in the order of the bases, however
// many run at once: each base's output is held (in memory, then in a
// scratch file, so that memory does not grow with it) until its turn comes,
// and from then on goes straight out as it is made.
//
// Locks: a base's HeldOutput lock is taken before StandardOutput's, and
// that before the progress bar's (when standard output is the bar's
// terminal); none of them is held while another kind is waited for.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "files/files.h"
#include "scan/progress_bar.h"

namespace sonda {

// Standard output, written by whichever base has its turn.
struct StandardOutput {
  int fd = 1;
  ProgressBar* bar = nullptr;  // set when fd is the bar's terminal
  std::mutex mutex;
  int error = 0;  // under mutex: the first failed write; nothing is written after it
};

// Writes all `size` bytes unless a write failed before. Returns 0 or the
// first failure: a DOS error, or kWriteReaderGone.
int WriteOutput(StandardOutput& out, const char* data, size_t size);
// The first failed write's error, 0 when none.
int OutputError(StandardOutput& out);

// Output kept in memory up to this, the rest in a scratch file.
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
// only in part).
int StartTurn(HeldOutput& held);

// Why the output could not be held (a DOS error), 0 when it could.
int HoldingError(HeldOutput& held);

// Gives back the scratch file of a base whose turn never came.
void DiscardHeld(HeldOutput& held);

}  // namespace sonda
