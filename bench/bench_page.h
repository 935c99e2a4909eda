// The damage map page of sonda-scan --html opened in headless Chromium:
// how long it takes to be ready (its script records that in the page).
// Chromium is the installed one, from SONDA_CHROMIUM or PATH.
#pragma once

#include <string>

namespace sonda_bench {

// The Chromium to run, or "" when there is none.
std::string FindChromium();

// Opens `page` in `chromium` with a fresh profile under `dir` and returns
// the milliseconds from the start of its load until its script was done,
// or -1 when that cannot be read.
double PageReadyMs(const std::string& chromium, const std::string& page, const std::string& dir);

}  // namespace sonda_bench
