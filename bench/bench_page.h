// The damage map page of sonda-scan --html opened in headless Chromium:
// how long it takes to be ready (its script records that in the page);
// and the page of a directory of many small bases. Chromium is the
// installed one, from SONDA_CHROMIUM or PATH.
#pragma once

#include <string>
#include <vector>

namespace sonda_bench {

// The Chromium to run, or "" when there is none.
std::string FindChromium();

// Opens `page` in `chromium` with a fresh profile under `dir` and returns
// the milliseconds from the start of its load until its script was done,
// or -1 when that cannot be read (in five loads).
double PageReadyMs(const std::string& chromium, const std::string& page, const std::string& dir);

// The page of a directory of many small bases: for each count, a
// directory of that many bases of kSmallBaseRecords records (one in
// kDamagedEvery damaged) is written under `dir`, scanned with
// `scan --html` (median of `runs`, with the scan's peak resident size),
// and its page's size and time to be ready in headless Chromium (median
// of 3) are printed against the targets: 300 bases in a page under 2 MB
// ready within 1 s, 10,000 under 10 MB within 5 s. The directories are
// removed afterwards unless `keep`. Returns 0, or 1 when a run failed.
constexpr int32_t kSmallBaseRecords = 100;
constexpr int kDamagedEvery = 50;
int RunManyBasePages(const std::string& scan, const std::string& chromium, int runs,
                     const std::vector<int>& counts, const std::string& dir, bool keep);

}  // namespace sonda_bench
