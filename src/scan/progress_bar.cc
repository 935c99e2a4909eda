/*
 * Draws a one-line progress bar on a terminal and keeps other output from mixing with it. Drawing,
 * clearing and writing beside the bar share the bar's mutex, and `shown` records whether there is
 * a line to erase.
 */
#include "scan/progress_bar.h"

#include <cstdio>

#include "files/files.h"

namespace sonda {
namespace {

constexpr int kBarCells = 30;

void ClearLocked(ProgressBar& bar) {
  // The caller holds bar.mutex. A bar not on screen gets no escape codes.
  if (!bar.shown) return;
  WriteToDescriptor(bar.fd, "\r\033[K", 4);
  bar.shown = false;
}

}  // namespace

std::string ProgressBarLine(const Progress& progress) {
  // Capped at the total: a fraction above 1 would make the count of dots negative and, as size_t,
  // huge. With 45 of 60 bytes the fraction is 0.75, giving 22 cells, 8 dots and 75%.
  const int64_t done =
      progress.done_bytes < progress.total_bytes ? progress.done_bytes : progress.total_bytes;
  const double fraction = progress.total_bytes > 0 ? double(done) / progress.total_bytes : 0.0;
  const int cells = int(fraction * kBarCells);
  std::string line = "\rsonda-scan: [" + std::string(size_t(cells), '#') +
                     std::string(size_t(kBarCells - cells), '.') + "] ";
  char tail[64];
  std::snprintf(tail, sizeof tail, "%3d%%  %zu of %zu bases", int(fraction * 100),
                progress.done_bases, progress.total_bases);
  line += tail;
  line += "\033[K";
  return line;
}

void ShowProgress(ProgressBar& bar, const Progress& progress) {
  if (!bar.wanted || std::chrono::steady_clock::now() - bar.started < bar.delay) return;
  const std::string line = ProgressBarLine(progress);
  std::lock_guard<std::mutex> lock(bar.mutex);
  WriteToDescriptor(bar.fd, line.data(), line.size());
  bar.shown = true;
}

void WriteMessage(ProgressBar& bar, const std::string& text) {
  WriteBesideBar(bar, bar.fd, text.data(), text.size());
}

int WriteBesideBar(ProgressBar& bar, int fd, const char* data, size_t size) {
  const std::unique_lock<std::mutex> aside = PutBarAside(bar);
  return WriteToDescriptor(fd, data, size);
}

// The caller must keep the returned lock until its own write is done, or ShowProgress could redraw
// the bar in between.
std::unique_lock<std::mutex> PutBarAside(ProgressBar& bar) {
  std::unique_lock<std::mutex> lock(bar.mutex);
  ClearLocked(bar);
  return lock;
}

void ClearProgressBar(ProgressBar& bar) {
  std::lock_guard<std::mutex> lock(bar.mutex);
  ClearLocked(bar);
}

}  // namespace sonda
