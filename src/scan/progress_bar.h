// Standard error while the scans run: the messages, and on a terminal a
// progress bar drawn in place on one line once the run has taken a while.
// The bar is put out of the way before anything else reaches its terminal,
// and one lock keeps it and the writes beside it apart, so that a message
// or a line of output never lands inside the bar's line. Any thread may
// call these.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace sonda {

struct ProgressBar {
  int fd = 2;           // standard error
  bool wanted = false;  // fd is a terminal: the bar may be drawn
  // The bar is drawn only once this long has passed since `started`.
  std::chrono::milliseconds delay{1000};
  std::chrono::steady_clock::time_point started;
  std::mutex mutex;
  bool shown = false;  // under mutex: the bar's line is on the terminal
};

// Where the run stands.
struct Progress {
  int64_t done_bytes = 0;
  int64_t total_bytes = 0;
  size_t done_bases = 0;
  size_t total_bases = 0;
};

// The bar as it is drawn over its own line:
// "\rsonda-scan: [###.....]  10%  1 of 3 bases\033[K".
std::string ProgressBarLine(const Progress& progress);

// Draws the bar when it is wanted and its delay has passed.
void ShowProgress(ProgressBar& bar, const Progress& progress);

// Writes `text` on standard error, the bar put out of the way first.
void WriteMessage(ProgressBar& bar, const std::string& text);

// Writes `size` bytes to `fd`, another stream on the bar's terminal: the
// bar is put out of the way first and not drawn again until the write is
// done. Returns what WriteToDescriptor returns.
int WriteBesideBar(ProgressBar& bar, int fd, const char* data, size_t size);

// Puts the bar out of the way and keeps it from being drawn again until
// the lock returned is let go: for a write beside it on its terminal.
std::unique_lock<std::mutex> PutBarAside(ProgressBar& bar);

// Erases the bar's line if the bar is shown.
void ClearProgressBar(ProgressBar& bar);

}  // namespace sonda
