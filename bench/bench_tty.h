// sonda with progress in a real terminal: tmux runs the bench's inner mode
// in an 80 by 25 pane, which times sonda with VER=0 and VER=1 there.
#pragma once

#include <cstdint>
#include <string>

namespace sonda_bench {

// The first argument that makes the bench the timer inside the pane.
constexpr char kTtyInnerFlag[] = "--tty-inner";

// Generates a sound base of `records` records in `dir`, times `runs` runs of
// each mode in tmux and prints the medians and their ratio. Returns 0, 1
// on a failure, 77 when tmux is missing. The base is removed afterwards when
// `remove_base`.
int RunTtyBench(const std::string& sonda, const std::string& dir, int32_t records, int runs,
                bool remove_base);

// Inside the pane: --tty-inner RESULT RUNS STEM REPORT SONDA. Writes the
// seconds of every run, "v0 v1" per line, to RESULT (through a temporary
// name, so that RESULT appears complete).
int RunTtyInner(int argc, char** argv);

}  // namespace sonda_bench
