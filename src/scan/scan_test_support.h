// Helpers shared by the tests of the scan: bases written by the project's
// writer in the layouts a fixture can have, damage done to them by hand,
// and a scan run in the test's own process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "basewriter/base_writer.h"
#include "scan/scan_base.h"

namespace sonda_test {

// The layouts a fixture is written in. The writer writes the standard
// layout; a shift is put on afterwards (the entries written again with
// d = 2048 >> s and the shift stored in the control record), which holds
// for the writer's records, whose starts are all even. When the writer
// writes the other leaders and byte orders, they join kFixtureLayouts and
// Leader* below take their offsets from the layout.
struct FixtureLayout {
  const char* name;
  int shift;
};

inline const FixtureLayout kFixtureLayouts[] = {
    {"standard", 0},
    {"standard_shift1", 1},
};

// The standard leader: offsets of its values from the record's start.
constexpr size_t kLeaderMfnAt = 0;
constexpr size_t kLeaderLengthAt = 4;
constexpr size_t kLeaderBaseAt = 12;
constexpr size_t kLeaderStatusAt = 16;
constexpr size_t kLeaderBytes = 18;
constexpr size_t kDirectoryEntryBytes = 6;
constexpr size_t kFieldLengthAt = 4;  // within a directory entry

// The entry of a record at block/offset in a base of `shift`.
inline int32_t EntryIn(const FixtureLayout& layout, int32_t block, int32_t offset,
                       bool inactive = false) {
  const int32_t entry = block * (2048 >> layout.shift) + (offset >> layout.shift);
  return inactive ? -entry : entry;
}

// Reads a little-endian entry of the cross-reference file.
inline int32_t EntryOf(const sonda::BaseImage& image, int32_t mfn) {
  const size_t at = size_t((mfn - 1) / 127) * 512 + size_t(4 * ((mfn - 1) % 127 + 1));
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(image.xrf[at + size_t(i)]);
  return int32_t(value);
}

// Writes the entries again for the layout's shift and stores the shift.
inline void ApplyLayout(sonda::BaseImage& image, int32_t records, const FixtureLayout& layout) {
  if (layout.shift == 0) return;
  for (int32_t mfn = 1; mfn <= records; ++mfn) {
    const int32_t entry = EntryOf(image, mfn);
    const int32_t magnitude = entry < 0 ? -entry : entry;
    const int32_t block = magnitude / 2048;
    const int32_t offset = magnitude % 2048;
    int32_t shifted = block * (2048 >> layout.shift) + (offset >> layout.shift);
    if (entry == sonda::kXrefDeletedEntry) shifted = 2048 >> layout.shift;  // block -1
    sonda::SetXrefEntry(image, mfn, entry < 0 ? -shifted : shifted);
  }
  sonda::WriterControl control = image.control;
  control.control_word = int16_t(layout.shift << 8);  // the shift is the word's high byte
  sonda::SetControl(image, control);
}

// Byte offset of MFN `mfn`'s record in the master file.
inline size_t RecordAt(const sonda::BaseImage& image, int32_t mfn) {
  return sonda::MasterOffset(image.places[size_t(mfn - 1)]);
}

// Puts a copy of MFN `mfn`'s record after the last record, as an update
// written at the end does, points its entry there and moves the control
// record's next place on. The old record stays where it was.
inline void AppendNewVersion(sonda::BaseImage& image, const FixtureLayout& layout, int32_t mfn,
                             size_t length) {
  const size_t from = RecordAt(image, mfn);
  const size_t to = size_t(image.control.next_block - 1) * 512 + size_t(image.control.next_offset - 1);
  const std::string bytes = image.mst.substr(from, length);
  sonda::PatchBytes(image.mst, to, bytes);
  sonda::ResizeFile(image.mst, (image.mst.size() + 511) / 512 * 512);
  const size_t end = to + length;
  sonda::SetXrefEntry(image, mfn, EntryIn(layout, int32_t(to / 512 + 1), int32_t(to % 512)));
  sonda::WriterControl control = image.control;
  control.next_block = int32_t(end / 512 + 1);
  control.next_offset = int16_t(end % 512 + 1);
  sonda::SetControl(image, control);
}

inline std::string MakeScanDir() {
  std::string pattern = ::testing::TempDir() + "sonda-scan-XXXXXX";
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return pattern;
}

// The image saved as DIR/NAME.MST and .XRF; returns DIR/NAME.
inline std::string SaveScanImage(const sonda::BaseImage& image, const std::string& name = "T") {
  const std::string dir = MakeScanDir();
  EXPECT_TRUE(sonda::SaveBase(dir, name, image));
  return dir + "/" + name;
}

inline sonda::BaseFiles FilesOf(const std::string& stem) {
  return sonda::BaseFiles{stem, stem + ".MST", stem + ".XRF"};
}

// A finding reduced to what the tests compare.
struct SeenFinding {
  sonda::FindingCode code;
  int32_t mfn;
  int32_t block;
  int32_t offset;
  bool operator==(const SeenFinding& other) const {
    return code == other.code && mfn == other.mfn;
  }
};

inline void PrintTo(const SeenFinding& f, std::ostream* out) {
  *out << sonda::CodeName(f.code) << " at MFN " << f.mfn << " (" << f.block << "/" << f.offset
       << ")";
}

// Every finding of a scan, in order.
inline std::vector<SeenFinding> FindingsOf(const sonda::ScanResult& result) {
  std::vector<SeenFinding> seen;
  sonda::FindingReader reader;
  sonda::StartReading(result.findings, reader);
  sonda::Finding f;
  while (sonda::NextFinding(reader, f)) seen.push_back({f.code, f.mfn, f.block, f.offset});
  return seen;
}

// Scans the base at `stem` in this process; the result is released when
// the test lets go of it.
struct ScannedBase {
  sonda::ScanResult result;
  bool ok = false;
  ScannedBase() = default;
  ScannedBase(const ScannedBase&) = delete;
  ~ScannedBase() { sonda::ReleaseScan(result); }
};

inline void ScanStem(const std::string& stem, ScannedBase& scanned,
                     const sonda::BaselineSection* baseline = nullptr) {
  sonda::ScanSettings settings;
  settings.baseline = baseline;
  scanned.ok = sonda::ScanBase(FilesOf(stem), settings, scanned.result);
}

// `count` active records of one field of `bytes` letters each.
inline sonda::BasePlan LetterRecords(int count, int bytes) {
  sonda::BasePlan spec;
  for (int i = 0; i < count; ++i) {
    spec.records.push_back(
        sonda::MakeRecord({{int16_t(10 + i % 7), std::string(size_t(bytes), char('a' + i % 26))}}));
  }
  return spec;
}

}  // namespace sonda_test
