// The bases the benchmark runs on, written with the project's base writer.
#pragma once

#include <cstdint>
#include <string>

#include "writer/base_writer.h"

namespace sonda_bench {

enum class BaseKind { Sound, Damaged };

// A written base: `stem` is dir/name, the argument sonda takes.
struct BenchBase {
  BaseKind kind = BaseKind::Sound;
  sonda::WriterLayout layout;
  int32_t records = 0;
  std::string stem;
  int64_t bytes = 0;  // .MST and .XRF together
};

// Generates a base of `records` records in `dir`, in `layout`: about 200
// bytes of field data each, 5% inactive, 3% deleted and 2% unused MFNs. A
// damaged one also
// lets leaders cross block ends and has entries aimed at other records near
// and far, past the end of the master file, and at block 0; its files are
// whole blocks, so the run completes. Written by a child process, so that
// the bench itself stays small. Returns "" or what failed.
std::string MakeBase(const std::string& dir, int32_t records, BaseKind kind,
                     const sonda::WriterLayout& layout, BenchBase& base);

const char* KindName(BaseKind kind);

// Writes `count` bases of `records` records each, dir/b00000/BASE,
// dir/b00001/BASE, ...: every `damaged_every`-th of them (from the
// middle of the first stretch; 0: none) damaged as MakeBase damages, the
// others sound. Written by one child process. Returns "" or what failed.
std::string MakeBaseDirectory(const std::string& dir, int count, int32_t records,
                              int damaged_every);

// The layout a label as sonda::WriterLayoutLabel gives it ("P18", "A20-be",
// "F24-s3", "F22-be-s6") names; false when it names none.
bool LayoutFromLabel(const std::string& label, sonda::WriterLayout& layout);

}  // namespace sonda_bench
