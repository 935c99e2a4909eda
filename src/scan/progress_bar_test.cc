// Standard error while the scans run: the bar's line, drawn only when
// wanted and after its delay, and put out of the way before a message or a
// write beside it.
#include "scan/progress_bar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace sonda_test {
namespace {

TEST(ProgressBarTest, LineOfTheBar) {
  struct Case {
    int64_t done_bytes, total_bytes;
    size_t done_bases, total_bases;
    const char* line;
  };
  const Case cases[] = {
      {0, 1000, 0, 3, "\rsonda-scan: [..............................]   0%  0 of 3 bases\033[K"},
      {1, 3, 1, 3, "\rsonda-scan: [##########....................]  33%  1 of 3 bases\033[K"},
      {500, 1000, 1, 2, "\rsonda-scan: [###############...............]  50%  1 of 2 bases\033[K"},
      {999, 1000, 9, 10,
       "\rsonda-scan: [#############################.]  99%  9 of 10 bases\033[K"},
      {1000, 1000, 2, 2, "\rsonda-scan: [##############################] 100%  2 of 2 bases\033[K"},
      // A base that grew while it was read does not take the bar past its end.
      {5000, 1000, 1, 2, "\rsonda-scan: [##############################] 100%  1 of 2 bases\033[K"},
      // Bases of no bytes at all.
      {0, 0, 0, 1, "\rsonda-scan: [..............................]   0%  0 of 1 bases\033[K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + 1);
    sonda::Progress progress;
    progress.done_bytes = c.done_bytes;
    progress.total_bytes = c.total_bytes;
    progress.done_bases = c.done_bases;
    progress.total_bases = c.total_bases;
    EXPECT_EQ(sonda::ProgressBarLine(progress), c.line);
  }
}

// What reached standard error since the last call.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  return text;
}

TEST(ProgressBarTest, PutOutOfTheWayBeforeAnythingElse) {
  int err[2], out[2];
  ASSERT_EQ(pipe2(err, O_NONBLOCK), 0);
  ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
  sonda::ProgressBar bar;
  bar.fd = err[1];
  bar.wanted = true;
  bar.delay = std::chrono::milliseconds(0);
  bar.started = std::chrono::steady_clock::now();
  sonda::Progress progress;
  progress.total_bytes = 10;
  progress.total_bases = 1;
  const std::string line = sonda::ProgressBarLine(progress);
  const std::string erase = "\r\033[K";

  sonda::WriteMessage(bar, "first\n");  // no bar yet: nothing to erase
  EXPECT_EQ(Drain(err[0]), "first\n");
  sonda::ShowProgress(bar, progress);
  sonda::WriteMessage(bar, "second\n");
  EXPECT_EQ(Drain(err[0]), line + erase + "second\n");
  sonda::ShowProgress(bar, progress);
  EXPECT_EQ(sonda::WriteBesideBar(bar, out[1], "lines\n", 6), 0);
  EXPECT_EQ(Drain(err[0]), line + erase);
  EXPECT_EQ(Drain(out[0]), "lines\n");
  sonda::ShowProgress(bar, progress);
  sonda::ClearProgressBar(bar);
  sonda::ClearProgressBar(bar);
  EXPECT_EQ(Drain(err[0]), line + erase);

  // Not before its delay, and never when standard error is no terminal.
  bar.delay = std::chrono::hours(1);
  sonda::ShowProgress(bar, progress);
  bar.delay = std::chrono::milliseconds(0);
  bar.wanted = false;
  sonda::ShowProgress(bar, progress);
  sonda::WriteMessage(bar, "third\n");
  EXPECT_EQ(Drain(err[0]), "third\n");
  for (int fd : {err[0], err[1], out[0], out[1]}) close(fd);
}

}  // namespace
}  // namespace sonda_test
