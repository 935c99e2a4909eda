// Bases for the end-to-end tests of sonda-scan, written with the project's
// base writer into a fresh directory.
#pragma once

#include <string>

#include "run_sonda.h"
#include "support/base_damage.h"
#include "writer/base_files.h"

namespace sonda_test {

constexpr size_t kScanRecordLength = 54;  // 18 + 6 + 30

// `count` active records of one field of 30 letters each.
inline sonda::BasePlan ScanRecords(int count) {
  sonda::BasePlan spec;
  for (int i = 0; i < count; ++i) {
    spec.records.push_back(
        sonda::MakeRecord({{int16_t(10 + i % 7), std::string(30, char('a' + i % 26))}}));
  }
  return spec;
}

// Writes dir/name.MST and .XRF; returns dir/name.
inline std::string WriteScanBase(const std::string& dir, const std::string& name,
                                 const sonda::BaseImage& image) {
  sonda::SaveBase(dir, name, image);
  return dir + "/" + name;
}

// `count` records of ScanRecords with MFN 5 locked: a warning.
inline sonda::BaseImage LockedImage(int count = 20) {
  sonda::BaseImage image = sonda::BuildBase(ScanRecords(count));
  ChangeLeader(image, 5, {.record_length = -int32_t(kScanRecordLength)});
  return image;
}

// A base with a finding of each severity: MFN 4 deleted with its record
// kept (info), MFN 7 locked (warning), MFN 6's entry of block part 0 and
// MFN 8's entry lost (damage). Written in `layout`.
inline sonda::BaseImage MixedImage(int count = 40, const sonda::WriterLayout& layout = {}) {
  sonda::BasePlan spec = ScanRecords(count);
  spec.layout = layout;
  spec.records[2].status = sonda::WriterStatus::Inactive;
  spec.records[3].status = sonda::WriterStatus::Deleted;
  spec.records[3].keep_deleted_record = true;
  spec.records[4].status = sonda::WriterStatus::Unused;
  sonda::BaseImage image = sonda::BuildBase(spec);
  ChangeLeader(image, 7, {.record_length = -int32_t(kScanRecordLength)});
  SetXrefEntry(image, 6, 100);
  SetXrefEntry(image, 8, 0);
  return image;
}

// A base of 2,400 records of 150 to 230 bytes (about 950 master blocks)
// with damage in a few places, as a damaged base of a library may show it:
// some MFNs inactive, deleted (a few with their last version kept) or
// unused; MFN 3's entry of block part 0 (damage that names no block); MFN
// 300's leader status inactive under an active entry; MFNs 700 to 719 lost
// by the cross-reference file; MFN 1500's entry past the end; MFNs 1801
// to 1805 pointing at MFN 1800's record; MFN 2100 locked (a warning); MFN
// 2300's field count wrong.
inline sonda::BaseImage ShowcaseImage() {
  sonda::BasePlan spec;
  for (int i = 0; i < 2400; ++i) {
    const size_t bytes = size_t(120 + (i * 37) % 80);
    sonda::WriterRecord record = sonda::MakeRecord(
        {{10, std::string(bytes, char('a' + i % 26))}, {20, "Title " + std::to_string(i + 1)}});
    if (i % 23 == 5) record.status = sonda::WriterStatus::Inactive;
    if (i % 41 == 7) {
      record.status = sonda::WriterStatus::Deleted;
      record.keep_deleted_record = i % 2 == 0;
    }
    if (i % 97 == 13) record.status = sonda::WriterStatus::Unused;
    spec.records.push_back(std::move(record));
  }
  for (int i : {2, 299, 1499, 1799, 1800, 1801, 1802, 1803, 1804, 2099, 2299}) {
    spec.records[size_t(i)].status = sonda::WriterStatus::Active;
  }
  for (int i = 699; i < 719; ++i) spec.records[size_t(i)].status = sonda::WriterStatus::Active;
  sonda::BaseImage image = sonda::BuildBase(spec);
  ChangeLeader(image, 300, {.status = 1});
  ChangeLeader(image, 2100, {.record_length = -200});
  ChangeLeader(image, 2300, {.field_count = 3});
  SetXrefEntry(image, 3, 100);
  for (int32_t mfn = 700; mfn < 720; ++mfn) SetXrefEntry(image, mfn, 0);
  SetXrefEntry(image, 1500, int32_t((image.mst.size() / 512 + 40) * 2048));
  const int32_t shared = sonda::XrefEntryAt(image.places[1799]);
  for (int32_t mfn = 1801; mfn <= 1805; ++mfn) SetXrefEntry(image, mfn, shared);
  return image;
}

// A base with more findings than a page lists (from 6,000 records) or
// than its table shows without the script: every MFN from 2 on points at
// MFN 1's record.
inline sonda::BaseImage CrowdedImage(int count = 6000) {
  sonda::BaseImage image = sonda::BuildBase(ScanRecords(count));
  const int32_t first = sonda::XrefEntryAt(image.places[0]);
  for (int32_t mfn = 2; mfn <= count; ++mfn) SetXrefEntry(image, mfn, first);
  return image;
}

}  // namespace sonda_test
