// The sample bases beside the project: the layout each is read in, the
// verdict, and counts that agree with the status words of the report the
// classic run gives (expected-report.txt beside each).
#include <fstream>
#include <sstream>

#include "engine/scan_test_support.h"
#include "files/files.h"
#include "discovery/base_discovery.h"
#include "support/skip_reasons.h"

namespace sonda_test {
namespace {

struct Sample {
  const char* folder;
  const char* stem;  // the base as the user names it
  sonda::BaseLayout layout;
  std::vector<SeenFinding> damage;  // damage and warnings expected; none for a clean base
};

constexpr sonda::BaseLayout Layout(sonda::LeaderKind kind, sonda::ByteOrder order, int shift) {
  return sonda::BaseLayout{kind, order, uint8_t(shift)};
}

using sonda::ByteOrder;
using sonda::LeaderKind;

const Sample kSamples[] = {
    {"cds", "CDS", Layout(LeaderKind::P18, ByteOrder::Little, 0), {}},
    {"lilacs30", "lilacs30", Layout(LeaderKind::P18, ByteOrder::Little, 0), {}},
    {"lilacs-aligned", "lilacs", Layout(LeaderKind::A20, ByteOrder::Little, 0), {}},
    {"mail-aligned", "MAIL", Layout(LeaderKind::A20, ByteOrder::Little, 0), {}},
    {"cds-ffi", "cdsffi", Layout(LeaderKind::F24, ByteOrder::Little, 3), {}},
    {"gizmo-ffi-packed", "htmlgizmo", Layout(LeaderKind::F22, ByteOrder::Little, 3), {}},
    {"lilacs30-bigendian", "lilacs30be", Layout(LeaderKind::P18, ByteOrder::Big, 0), {}},
    // Damaged on purpose: MFN 3's entry +100 has block part 0.
    {"edge",
     "EDGE",
     Layout(LeaderKind::P18, ByteOrder::Little, 0),
     {{sonda::FindingCode::PointerBlockZero, 3, 0, 0}}},
};

void PrintTo(const Sample& s, std::ostream* out) { *out << s.folder; }

std::string SampleDir(const Sample& s) {
  return std::string(SONDA_SHARED_DIR) + "/bases/" + s.folder + "/";
}

// The counts the status words of a classic report give.
sonda::MfnCounts CountsOfReport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  sonda::MfnCounts counts;
  std::string line;
  while (std::getline(in, line)) {
    int mfn, fields, length;
    char word[16];
    if (std::sscanf(line.c_str(), "%d %d/%d %15s", &mfn, &fields, &length, word) != 4) continue;
    const std::string w = word;
    if (w == "ATIVO") ++counts.active;
    if (w == "INATIVO") ++counts.inactive;
    if (w == "DELET") ++counts.deleted;
    if (w == "FORAB") ++counts.unused;
  }
  return counts;
}

class SampleScanTest : public testing::TestWithParam<Sample> {
 protected:
  void SetUp() override {
    if (sonda::KindOfPath(SampleDir(GetParam())) != sonda::PathKind::Directory) {
      GTEST_SKIP() << sonda_test::kNoSampleBases << "\nnot found in " << SampleDir(GetParam());
    }
  }
};

TEST_P(SampleScanTest, LayoutVerdictAndCounts) {
  const Sample& s = GetParam();
  // The files' names differ in the letter case of their extensions.
  std::vector<sonda::FoundBase> found;
  sonda::FindBases(SampleDir(s) + s.stem, found);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].problem, "");
  ScannedBase scanned;
  sonda::AuditSettings settings;
  scanned.ok = sonda::AuditBase(found[0].files, settings, scanned.result);
  ASSERT_TRUE(scanned.ok) << scanned.result.error_text;
  EXPECT_EQ(scanned.result.layout, s.layout) << DescribedLayout(scanned.result.layout);
  std::vector<SeenFinding> damage;
  for (const SeenFinding& f : FindingsOf(scanned.result)) {
    if (sonda::SeverityOf(f.code) != sonda::Severity::Info) damage.push_back(f);
  }
  EXPECT_EQ(damage, s.damage);
  if (!s.damage.empty()) return;  // a damaged entry counts unused; the report says ATIVO
  EXPECT_EQ(scanned.result.verdict, sonda::Verdict::Clean);
  const sonda::MfnCounts report = CountsOfReport(SampleDir(s) + "expected-report.txt");
  const sonda::MfnCounts& n = scanned.result.counts;
  EXPECT_EQ(n.active, report.active);
  EXPECT_EQ(n.inactive, report.inactive);
  EXPECT_EQ(n.deleted, report.deleted);
  EXPECT_EQ(n.unused, report.unused);
  EXPECT_GT(n.active + n.inactive, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleScanTest, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                           std::string name = info.param.folder;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace sonda_test
