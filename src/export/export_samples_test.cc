// The sample bases beside the project: each exports what its salvage
// keeps, MFN by MFN; its ISO 2709 in both styles reads back as the same
// records as its JSON Lines; JSON without --from takes the bases whose
// data are all UTF-8 and refuses the others, naming where.
#include <gtest/gtest.h>

#include "export/export_run.h"
#include "export/export_test_support.h"
#include "files/files.h"
#include "salvage/salvage_run.h"
#include "support/skip_reasons.h"
#include "support/test_dirs.h"

namespace sonda_test {
namespace {

struct Sample {
  const char* folder;
  const char* stem;
  int status;  // the export's: that of the salvage but where an export carries no repair
  bool utf8;   // every field is valid UTF-8
};

const Sample kSamples[] = {
    {"cds", "CDS", 0, true},
    {"lilacs30", "lilacs30", 0, false},
    {"lilacs-aligned", "lilacs", 0, false},
    {"mail-aligned", "MAIL", 0, false},
    {"cds-ffi", "cdsffi", 0, false},
    {"gizmo-ffi-packed", "htmlgizmo", 0, true},
    {"lilacs30-bigendian", "lilacs30be", 0, false},
    {"edge", "EDGE", 2, true},  // MFN 3's entry has block part 0: lost
};

void PrintTo(const Sample& s, std::ostream* out) { *out << s.folder; }

class ExportSamplesTest : public testing::TestWithParam<Sample> {};

TEST_P(ExportSamplesTest, ExportsWhatItsSalvageKeeps) {
  const Sample& s = GetParam();
  const std::string base = std::string(SONDA_SHARED_DIR) + "/bases/" + s.folder + "/" + s.stem;
  if (sonda::KindOfPath(std::string(SONDA_SHARED_DIR) + "/bases") != sonda::PathKind::Directory) {
    GTEST_SKIP() << kNoSampleBases << "\n" << SONDA_SHARED_DIR;
  }
  const std::string dir = NewTestDir("sonda-export");
  sonda::SalvageOptions salvage_options;
  salvage_options.base = base;
  salvage_options.newbase = dir + "/COPY";
  salvage_options.dry_run = true;
  sonda::SalvageReport salvage;
  sonda::RunSalvage(salvage_options, nullptr, salvage);
  ASSERT_EQ(salvage.message, "");

  sonda::ExportOptions options;
  options.base = base;
  options.file = dir + "/out.jsonl";
  options.format.from = sonda::TextEncoding::Latin1;
  options.format.all = true;
  sonda::ExportReport report;
  ASSERT_TRUE(sonda::CheckExportNames(options, report)) << report.message;
  sonda::RunExport(options, nullptr, report);
  ASSERT_EQ(report.message, "");
  EXPECT_EQ(report.status, s.status);
  ASSERT_EQ(report.plan.highest, salvage.plan.highest);
  for (int32_t mfn = 1; mfn <= salvage.plan.highest; ++mfn) {
    EXPECT_EQ(sonda::FateOf(report, mfn) & 7, sonda::OutcomeByteOf(salvage, mfn) & 7)
        << "MFN " << mfn;
  }

  // The active records of the JSON Lines, as ISO 2709 numbers them.
  std::vector<Exported> active;
  for (Exported r : ReadJsonLines(Contents(options.file), true)) {
    if (r.status != "active") continue;
    r.mfn = int32_t(active.size() + 1);
    active.push_back(r);
  }
  EXPECT_EQ(int64_t(active.size()), report.written_active);
  for (bool hash : {false, true}) {
    std::vector<std::string> args = {"--format", "iso", base, dir + "/out.iso"};
    if (hash) args.insert(args.begin(), "--hash");
    const ProgramRun run = RunExport(dir, args);
    EXPECT_EQ(run.status, s.status) << run.err;
    std::vector<Exported> iso;
    std::string why;
    ASSERT_TRUE(ReadIso(Contents(dir + "/out.iso"), 80, "\n", hash, iso, why)) << why;
    ASSERT_EQ(iso.size(), active.size());
    for (size_t k = 0; k < iso.size(); ++k) EXPECT_EQ(iso[k], active[k]);
  }

  const ProgramRun utf8 = RunExport(dir, {base, dir + "/utf8.jsonl"});
  EXPECT_EQ(utf8.status, s.utf8 ? s.status : sonda::kExportUsage) << utf8.err;
  if (!s.utf8) {
    EXPECT_NE(utf8.err.find("the data are not UTF-8"), std::string::npos) << utf8.err;
    EXPECT_FALSE(Exists(dir + "/utf8.jsonl"));
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ExportSamplesTest, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                           std::string name = info.param.folder;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace sonda_test
