// The bases the benchmark runs on, written with the project's base writer.
#pragma once

#include <cstdint>
#include <string>

namespace sonda_bench {

enum class BaseKind { Sound, Damaged };

// A written base: `stem` is dir/name, the argument sonda takes.
struct BenchBase {
  BaseKind kind = BaseKind::Sound;
  int32_t records = 0;
  std::string stem;
  int64_t bytes = 0;  // .MST and .XRF together
};

// Generates a base of `records` records in `dir`: about 200 bytes of field
// data each, 5% inactive, 3% deleted and 2% unused MFNs. A damaged one also
// lets leaders cross block ends and has entries aimed at other records near
// and far, past the end of the master file, and at block 0; its files are
// whole blocks, so the run completes. Written by a child process, so that
// the bench itself stays small. Returns "" or what failed.
std::string MakeBase(const std::string& dir, int32_t records, BaseKind kind, BenchBase& base);

const char* KindName(BaseKind kind);

}  // namespace sonda_bench
