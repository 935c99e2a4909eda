// Bases far larger than what they hold: a control record that claims
// hundreds of millions of MFNs over a cross-reference file of holes takes
// pages of the per-MFN table only for the MFNs whose entries are in use,
// and its zero blocks are one finding; a master file with a hole in it is
// audited as the same bytes written out, the hole not read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

using sonda::FindingCode;

constexpr int kRecords = 150;

// Writes `bytes` at `offset` of the file `path`, past its end if need be
// (a hole between).
void WriteAt(const std::string& path, int64_t offset, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::fseeko(file, offset, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

int64_t BytesOnDisk(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 ? int64_t(s.st_blocks) * 512 : -1;
}

TEST(SparseXrefTest, ANextMfnOfHundredsOfMillionsTakesPagesOnlyForEntriesInUse) {
  for (const int32_t next_mfn : {300000000, INT32_MAX}) {
    SCOPED_TRACE(next_mfn);
    sonda::BaseImage image = sonda::BuildBase(LetterRecords(kRecords, 30));
    sonda::ControlRecord control = image.control;
    control.next_mfn = next_mfn;
    SetControl(image, control);
    const std::string stem = SaveScanImage(image);
    const int64_t blocks = (int64_t(next_mfn) - 1 + 126) / 127;
    ASSERT_EQ(::truncate((stem + ".XRF").c_str(), blocks * 512), 0);
    ScannedBase scanned;
    ScanStem(stem, scanned);
    ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
    const sonda::BaseAudit& r = scanned.result;
    ASSERT_EQ(r.mfns.count, next_mfn - 1);
    EXPECT_EQ(sonda::MfnsInPages(r.mfns), sonda::kMfnsPerPage);
    EXPECT_EQ(r.counts.active, kRecords);
    EXPECT_EQ(r.counts.unused, int64_t(next_mfn) - 1 - kRecords);
    // The blocks after the two the records fill: one stretch of zeros.
    const sonda::CodeTally& numbers = r.findings.tallies[int(FindingCode::XrefBlockNumber)];
    ASSERT_EQ(numbers.count, 1);
    EXPECT_EQ(ValueOf(numbers.first[0], sonda::FindingValue::XrefBlock), 3);
    EXPECT_EQ(ValueOf(numbers.first[0], sonda::FindingValue::LastXrefBlock), blocks);
    EXPECT_EQ(FindingCount(r.findings), 1);
    const sonda::MfnAudit far = AuditOfMfn(r, next_mfn - 1);
    EXPECT_EQ(far.status, sonda::MfnStatus::Unused);
    EXPECT_EQ(far.record_at, -1);
    EXPECT_EQ(sonda::NextKeptMfn(r.mfns, kRecords + 1), kRecords + 1);
    EXPECT_EQ(sonda::NextKeptMfn(r.mfns, sonda::kMfnsPerPage + 1), next_mfn);
  }
}

// What an audit of one base gives, for comparing two.
struct Seen {
  std::vector<SeenFinding> findings;
  int64_t walked = 0, skipped = 0, old_versions = 0, progress = 0;
  int64_t copy_of_7 = 0;
  bool operator==(const Seen&) const = default;
};

Seen Audit(const std::string& stem) {
  ScannedBase scanned;
  std::atomic<int64_t> progress{0};
  sonda::AuditSettings settings;
  settings.progress = &progress;
  scanned.ok = sonda::AuditBase(FilesOf(stem), settings, scanned.result);
  EXPECT_TRUE(scanned.ok) << scanned.result.error_text;
  const sonda::BaseAudit& r = scanned.result;
  EXPECT_EQ(progress.load(), r.master_bytes + r.xref_bytes);
  return Seen{FindingsOf(r),       r.walk.records,  r.walk.skipped_stretches,
              r.walk.old_versions, progress.load(), AuditOfMfn(r, 7).newest_copy_at};
}

TEST(SparseMasterTest, AHoleIsReadAsTheZerosItHolds) {
  constexpr int64_t kCopyAt = int64_t(6) << 20;  // a block's start past the hole
  constexpr int64_t kSize = int64_t(8) << 20;
  const sonda::BasePlan spec = LetterRecords(kRecords, 30);
  sonda::BaseImage image = sonda::BuildBase(spec);
  // MFN 9's entry names a place in the hole.
  SetXrefEntry(image, 9, sonda::XrefEntryAt({4000, 0}, false, 0, 0));
  const std::string copy = image.mst.substr(
      RecordAt(image, 7), size_t(sonda::WrittenRecordLength(spec.layout, spec.records[6])));
  const std::string sparse = SaveScanImage(image);
  WriteAt(sparse + ".MST", kCopyAt, copy);
  ASSERT_EQ(::truncate((sparse + ".MST").c_str(), kSize), 0);
  ASSERT_LT(BytesOnDisk(sparse + ".MST"), int64_t(1) << 20) << "the file system keeps no holes";
  std::string dense_bytes = image.mst;
  PatchBytes(dense_bytes, size_t(kCopyAt), copy);
  ResizeFile(dense_bytes, size_t(kSize));
  image.mst = dense_bytes;
  const std::string dense = SaveScanImage(image);
  ASSERT_GT(BytesOnDisk(dense + ".MST"), kSize / 2);
  const Seen seen = Audit(sparse);
  EXPECT_EQ(seen, Audit(dense));
  EXPECT_EQ(seen.copy_of_7, kCopyAt);
  EXPECT_EQ(seen.findings, (std::vector<SeenFinding>{{FindingCode::LeaderMfnMismatch, 9, 0, 0},
                                                     {FindingCode::OldVersions, 0, 0, 0}}));
}

}  // namespace
}  // namespace sonda_test
