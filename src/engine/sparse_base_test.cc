// Bases far larger than what they hold: a control record that claims
// hundreds of millions of MFNs over a cross-reference file of holes takes
// pages of the per-MFN table only for the MFNs whose entries are in use,
// and its zero blocks are one finding; a master file with a hole in it is
// audited as the same bytes written out, the hole not read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

using sonda::FindingCode;

constexpr int kRecords = 150;

int64_t RecordLength(const sonda::BaseImage& image, int32_t mfn) {
  const sonda::LeaderShape& shape = sonda::ShapeOf(image.layout.leader);
  return sonda::Load16(image.layout.order, reinterpret_cast<const uint8_t*>(image.mst.data()) +
                                               RecordAt(image, mfn) + shape.length_at);
}

// Writes `bytes` at `offset` of the file `path`, past its end if need be
// (a hole between).
void WriteAt(const std::string& path, int64_t offset, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::fseeko(file, offset, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// The directory of a base saved for a test, removed when the test ends:
// its files are large to look at.
struct RemovedAfter {
  explicit RemovedAfter(const std::string& stem) : dir(std::filesystem::path(stem).parent_path()) {}
  ~RemovedAfter() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
};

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
    const RemovedAfter removed(stem);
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

// Entries lost over a whole page of the table (every entry of 1,024 MFNs
// 0): the page is not taken, and the records the walk finds of those MFNs
// are kept apart, each still an xref-lost-record with its copy.
TEST(SparseXrefTest, RecordsWhoseEntriesAreAllLostInAPageAreFound) {
  constexpr int32_t kMany = 3000;
  constexpr int32_t kFirstLost = sonda::kMfnsPerPage + 1, kLastLost = 2 * sonda::kMfnsPerPage;
  sonda::BaseImage image = sonda::BuildBase(LetterRecords(kMany, 20));
  for (int32_t mfn = kFirstLost; mfn <= kLastLost; ++mfn) SetXrefEntry(image, mfn, 0);
  ScannedBase scanned;
  ScanStem(SaveScanImage(image), scanned);
  ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
  const sonda::BaseAudit& r = scanned.result;
  EXPECT_EQ(sonda::MfnsInPages(r.mfns), kMany - sonda::kMfnsPerPage);
  const sonda::CodeTally& lost = r.findings.tallies[int(FindingCode::XrefLostRecord)];
  EXPECT_EQ(lost.count, kLastLost - kFirstLost + 1);
  EXPECT_EQ(lost.first[0].mfn, kFirstLost);
  EXPECT_EQ(FindingCount(r.findings), lost.count);
  for (const int32_t mfn : {kFirstLost, 1500, kLastLost}) {
    SCOPED_TRACE(mfn);
    const sonda::MfnAudit m = AuditOfMfn(r, mfn);
    EXPECT_EQ(m.status, sonda::MfnStatus::Unused);
    EXPECT_TRUE(m.damaged);
    EXPECT_EQ(m.newest_copy_at, int64_t(RecordAt(image, mfn)));
    EXPECT_EQ(m.other_copies, 0);
    EXPECT_EQ(r.mfns.flags[size_t(mfn - 1)] & sonda::kMfnCopySeen, sonda::kMfnCopySeen);
  }
  EXPECT_EQ(sonda::NextKeptMfn(r.mfns, kFirstLost), kFirstLost);
}

// A baseline compared over MFNs without a page: each of its records there
// is compared, and the MFNs it lacks between them draw nothing.
TEST(SparseXrefTest, ABaselineOverMfnsWithoutAPage) {
  sonda::BaseImage image = sonda::BuildBase(LetterRecords(kRecords, 30));
  sonda::ControlRecord control = image.control;
  control.next_mfn = 10000001;
  SetControl(image, control);
  const std::string stem = SaveScanImage(image);
  const RemovedAfter removed(stem);
  ASSERT_EQ(::truncate((stem + ".XRF").c_str(), (10000000 + 126) / 127 * 512), 0);
  std::vector<sonda::BaselineRecord> before;
  for (int32_t mfn = 1; mfn <= kRecords; ++mfn) {
    before.push_back({mfn, sonda::MfnStatus::Active, RecordLength(image, mfn)});
  }
  before.push_back({5000000, sonda::MfnStatus::Active, 80});
  before.push_back({6000000, sonda::MfnStatus::Deleted, 0});
  before.push_back({10000000, sonda::MfnStatus::Unused, 0});
  RecordsSource baseline(before);
  ScannedBase scanned;
  ScanStem(stem, scanned, &baseline);
  ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
  std::vector<SeenFinding> seen;
  for (const SeenFinding& f : FindingsOf(scanned.result)) {
    if (f.code != FindingCode::XrefBlockNumber) seen.push_back(f);
  }
  EXPECT_EQ(seen, (std::vector<SeenFinding>{{FindingCode::Vanished, 5000000, 0, 0},
                                            {FindingCode::StatusChanged, 6000000, 0, 0}}));
  EXPECT_TRUE(AuditOfMfn(scanned.result, 5000000).warned);
  EXPECT_EQ(sonda::NextKeptMfn(scanned.result.mfns, 5000000), 5000000);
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
  const RemovedAfter sparse_removed(sparse);
  WriteAt(sparse + ".MST", kCopyAt, copy);
  ASSERT_EQ(::truncate((sparse + ".MST").c_str(), kSize), 0);
  ASSERT_LT(BytesOnDisk(sparse + ".MST"), int64_t(1) << 20) << "the file system keeps no holes";
  std::string dense_bytes = image.mst;
  PatchBytes(dense_bytes, size_t(kCopyAt), copy);
  ResizeFile(dense_bytes, size_t(kSize));
  image.mst = dense_bytes;
  const std::string dense = SaveScanImage(image);
  const RemovedAfter dense_removed(dense);
  ASSERT_GT(BytesOnDisk(dense + ".MST"), kSize / 2);
  const Seen seen = Audit(sparse);
  EXPECT_EQ(seen, Audit(dense));
  EXPECT_EQ(seen.copy_of_7, kCopyAt);
  EXPECT_EQ(seen.findings, (std::vector<SeenFinding>{{FindingCode::LeaderMfnMismatch, 9, 0, 0},
                                                     {FindingCode::OldVersions, 0, 0, 0}}));
}

}  // namespace
}  // namespace sonda_test
