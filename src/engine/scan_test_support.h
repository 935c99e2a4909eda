// Helpers shared by the tests of the audit: bases written by the project's
// writer in any of its layouts, damage done to them by hand, and an audit
// run in the test's own process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/audit.h"
#include "support/base_damage.h"
#include "writer/base_files.h"

namespace sonda_test {

// Byte offset of MFN `mfn`'s record in the master file.
inline size_t RecordAt(const sonda::BaseImage& image, int32_t mfn) {
  return sonda::MasterOffset(image.places[size_t(mfn - 1)]);
}

// Puts a copy of MFN `mfn`'s record after the last record, as an update
// written at the end does, points its entry there and moves the control
// record's next place on, all in the image's layout. The old record stays
// where it was.
inline void AppendNewVersion(sonda::BaseImage& image, const sonda::BasePlan& spec, int32_t mfn) {
  const size_t length =
      size_t(sonda::WrittenRecordLength(image.layout, spec.records[size_t(mfn - 1)]));
  const size_t from = RecordAt(image, mfn);
  const size_t to =
      size_t(image.control.next_block - 1) * 512 + size_t(image.control.next_offset - 1);
  const std::string bytes = image.mst.substr(from, length);
  PatchBytes(image.mst, to, bytes);
  ResizeFile(image.mst, (image.mst.size() + 511) / 512 * 512);
  const size_t end = to + length;
  const sonda::MasterPlace place{int32_t(to / 512 + 1), int32_t(to % 512)};
  SetXrefEntry(image, mfn, sonda::XrefEntryAt(place, false, 0, image.layout.shift));
  sonda::ControlRecord control = image.control;
  control.next_block = int32_t(end / 512 + 1);
  control.next_offset = int16_t(end % 512 + 1);
  SetControl(image, control);
}

// Stores `position` and `length` in directory entry `field` (from 0) of
// MFN `mfn`'s record, in the image's layout: a field of the data area
// moved or made longer or shorter.
inline void SetDirectoryEntry(sonda::BaseImage& image, int32_t mfn, int field, int32_t position,
                              int32_t length) {
  const sonda::LeaderShape& shape = sonda::ShapeOf(image.layout.leader);
  const size_t entry =
      RecordAt(image, mfn) + shape.leader_bytes + size_t(field) * shape.entry_bytes;
  const sonda::ByteOrder order = image.layout.order;
  if (shape.entry_width == 4) {
    PatchInt32(image.mst, entry + shape.position_at, position, order);
    PatchInt32(image.mst, entry + shape.entry_length_at, length, order);
  } else {
    PatchInt16(image.mst, entry + shape.position_at, int16_t(position), order);
    PatchInt16(image.mst, entry + shape.entry_length_at, int16_t(length), order);
  }
}

// The first byte of a block past the last a record of `layout` may start
// at, on the layout's alignment; 0 when the alignment leaves none in a
// block.
inline int32_t OffsetPastLastStart(const sonda::WriterLayout& layout) {
  const int32_t align = layout.shift > 1 ? 1 << layout.shift : 2;
  const int32_t last = int32_t(sonda::LastRecordStart(layout.leader));
  const int32_t past = (last / align + 1) * align;
  return past < sonda::kBlockBytes ? past : 0;
}

// The reader's name of a layout the writer wrote.
inline sonda::BaseLayout ReaderLayout(const sonda::WriterLayout& w) {
  return sonda::BaseLayoutOf(w);
}

// The layout in words, for a failure's message.
inline std::string DescribedLayout(const sonda::BaseLayout& layout) {
  char words[64];
  return std::string(words, sonda::DescribeLayout(layout, words));
}

// The writer's label of a layout as a test name: "F24_be_s3".
inline std::string TestNameOf(const sonda::WriterLayout& layout) {
  std::string name = sonda::WriterLayoutLabel(layout);
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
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
  bool operator==(const SeenFinding& other) const { return code == other.code && mfn == other.mfn; }
};

inline void PrintTo(const SeenFinding& f, std::ostream* out) {
  *out << sonda::CodeName(f.code) << " at MFN " << f.mfn << " (" << f.block << "/" << f.offset
       << ")";
}

// Every finding of a scan, in order.
inline std::vector<SeenFinding> FindingsOf(const sonda::BaseAudit& result) {
  std::vector<SeenFinding> seen;
  sonda::FindingReader reader;
  sonda::StartReading(result.findings, reader);
  sonda::Finding f;
  while (sonda::NextFinding(reader, f)) seen.push_back({f.code, f.mfn, f.block, f.offset});
  return seen;
}

// A baseline held in memory: its records in the order given, then its end,
// or a break after `break_after` of them.
struct RecordsSource final : sonda::BaselineSource {
  explicit RecordsSource(std::vector<sonda::BaselineRecord> r, size_t break_after = SIZE_MAX)
      : records(std::move(r)), breaks_after(break_after) {}
  sonda::BaselineStep Next(sonda::BaselineRecord& record) override {
    if (next == breaks_after) return sonda::BaselineStep::Broken;
    if (next == records.size()) return sonda::BaselineStep::End;
    record = records[next++];
    return sonda::BaselineStep::Record;
  }
  int Problem(std::string& text) override {
    text = "the baseline broke";
    return sonda::kErrDiskRead;
  }
  std::vector<sonda::BaselineRecord> records;
  size_t breaks_after;
  size_t next = 0;
};

// Scans the base at `stem` in this process; the result is released when
// the test lets go of it.
struct ScannedBase {
  sonda::BaseAudit result;
  bool ok = false;
  ScannedBase() = default;
  ScannedBase(const ScannedBase&) = delete;
  ~ScannedBase() { sonda::ReleaseAudit(result); }
};

inline void ScanStem(const std::string& stem, ScannedBase& scanned,
                     sonda::BaselineSource* baseline = nullptr) {
  sonda::AuditSettings settings;
  settings.baseline = baseline;
  scanned.ok = sonda::AuditBase(FilesOf(stem), settings, scanned.result);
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
