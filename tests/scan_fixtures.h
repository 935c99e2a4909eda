// Bases for the end-to-end tests of sonda-scan, written with the project's
// base writer into a fresh directory.
#pragma once

#include <string>

#include "basewriter/base_writer.h"
#include "run_sonda.h"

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

// A base with a finding of each severity: MFN 4 deleted with its record
// kept (info), MFN 7 locked (warning), MFN 6's entry of block part 0 and
// MFN 8's entry lost (damage).
inline sonda::BaseImage MixedImage(int count = 40) {
  sonda::BasePlan spec = ScanRecords(count);
  spec.records[2].status = sonda::WriterStatus::Inactive;
  spec.records[3].status = sonda::WriterStatus::Deleted;
  spec.records[3].keep_deleted_record = true;
  spec.records[4].status = sonda::WriterStatus::Unused;
  spec.records[6].leader_record_length = -int16_t(kScanRecordLength);
  sonda::BaseImage image = sonda::BuildBase(spec);
  sonda::SetXrefEntry(image, 6, 100);
  sonda::SetXrefEntry(image, 8, 0);
  return image;
}

}  // namespace sonda_test
