// sonda and sonda-scan read a base alike: the layout sonda names on
// standard error after its run (the standard one when it names none) is the
// scan's "layout" object, a base whose records fit no layout is said to be
// so by both, and the scan's counts are the statuses of sonda's report. On
// bases the writer writes in every layout, byte order and shift, on the
// edge cases of detection, and on the samples beside the project.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_scan.h"
#include "scan_fixtures.h"
#include "support/skip_reasons.h"

namespace sonda_test {
namespace {

using sonda::ByteOrder;
using sonda::LeaderKind;
using sonda::WriterLayout;
using sonda::WriterStatus;

// A layout in the words of the scan's "layout" object.
struct SeenLayout {
  std::string leader = "P18";
  std::string byte_order = "little";
  int shift = 0;
  bool operator==(const SeenLayout&) const = default;
};

void PrintTo(const SeenLayout& l, std::ostream* out) {
  *out << l.leader << " " << l.byte_order << " shift " << l.shift;
}

SeenLayout WrittenAs(const WriterLayout& l) {
  return {sonda::ShapeOf(l.leader).code, l.order == ByteOrder::Big ? "big" : "little", l.shift};
}

using Counts = std::map<std::string, int>;

// What sonda said of a base: the layout its note names, whether the note
// says no record fitted, and the status of each MFN's report line.
struct ClassicView {
  SeenLayout layout;
  bool no_fit = false;
  std::map<int, std::string> status_of;  // by MFN
};

// The leader of the note's words ("aligned 20-byte leaders, ..."): its
// byte count, as no two layouts share one.
std::string LeaderOfWords(const std::string& words) {
  static const std::map<std::string, std::string> kCodes = {
      {"18-byte", "P18"}, {"20-byte", "A20"}, {"22-byte", "F22"}, {"24-byte", "F24"}};
  for (const auto& [bytes, code] : kCodes) {
    if (words.find(bytes) != std::string::npos) return code;
  }
  return "?";
}

ClassicView RunClassic(const std::string& base, const std::string& dir) {
  ClassicView view;
  const RunResult run = RunSonda({base, dir + "/report.txt", "VER=0"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  if (!run.errors.empty()) {
    const std::string head = "sonda: " + base + ": ";
    EXPECT_EQ(run.errors.compare(0, head.size(), head), 0) << run.errors;
    EXPECT_EQ(run.errors.back(), '\n');
    const std::string words = run.errors.substr(head.size());
    const std::string no_fit = "no record fits a known layout; read as ";
    view.no_fit = words.compare(0, no_fit.size(), no_fit) == 0;
    view.layout.leader = LeaderOfWords(words);
    view.layout.byte_order = words.find(", big-endian,") != std::string::npos ? "big" : "little";
    const size_t shift = words.rfind("shift ");
    view.layout.shift = shift == std::string::npos ? -1 : std::stoi(words.substr(shift + 6));
  }
  // One line per MFN from 1 on, "MFN fields/length WORD slot-block,offset."
  // with the MFN its leader carries first.
  static const std::map<std::string, std::string> kWords = {
      {"ATIVO", "active"}, {"INATIVO", "inactive"}, {"DELET", "deleted"}, {"FORAB", "unused"}};
  int mfn = 0;
  for (const std::string& line : Lines(ReadFile(dir + "/report.txt"))) {
    int leader_mfn, fields, length, slot;
    char word[16];
    if (std::sscanf(line.c_str(), "%d %d/%d %15s %d", &leader_mfn, &fields, &length, word, &slot) !=
        5) {
      continue;
    }
    const auto it = kWords.find(word);
    view.status_of[++mfn] = it != kWords.end() ? it->second : word;
  }
  return view;
}

// What sonda-scan said of it.
struct ScanView {
  SeenLayout layout;
  bool layout_unknown = false;
  Counts counts;
  std::string verdict;
  std::vector<int> block_zero;  // MFNs of pointer-block-zero
};

ScanView RunScanJson(const std::string& base) {
  ScanView view;
  const ScanRun run = RunScan({"--json", base});
  EXPECT_LE(run.exit_code, 2) << run.err;
  for (const std::string& line : Lines(run.out)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    if (j["type"] == "base") {
      view.layout = {j["layout"]["leader"], j["layout"]["byte_order"], j["layout"]["shift"]};
    } else if (j["type"] == "finding") {
      if (j["code"] == "layout-unknown") view.layout_unknown = true;
      if (j["code"] == "pointer-block-zero") view.block_zero.push_back(j["mfn"]);
    } else if (j["type"] == "summary") {
      for (const auto& item : j["counts"].items()) view.counts[item.key()] = item.value();
      view.verdict = j["verdict"];
    }
  }
  return view;
}

// The counts of the report's statuses, an entry of block part 0 with an
// offset moved to unused: the classic reading takes it for a record at
// block 0, the scan counts it unused (besides its finding).
Counts ClassicCounts(const ClassicView& classic, const ScanView& scan) {
  Counts counts = {{"active", 0}, {"inactive", 0}, {"deleted", 0}, {"unused", 0}};
  std::map<int, std::string> status_of = classic.status_of;
  for (int mfn : scan.block_zero) status_of[mfn] = "unused";
  for (const auto& [mfn, status] : status_of) ++counts[status];
  return counts;
}

// Both programs on the base at `base` (in `dir`): they agree on the layout
// and, unless the classic report takes statuses from leaders that are not
// there, on the counts. Returns the layout they agree on.
SeenLayout ExpectAgreement(const std::string& base, const std::string& dir,
                           bool counts_agree = true) {
  const ClassicView classic = RunClassic(base, dir);
  const ScanView scan = RunScanJson(base);
  EXPECT_EQ(classic.layout, scan.layout);
  EXPECT_EQ(classic.no_fit, scan.layout_unknown);
  if (counts_agree) {
    EXPECT_EQ(ClassicCounts(classic, scan), scan.counts);
  }
  return scan.layout;
}

std::vector<WriterLayout> EveryLayout() {
  std::vector<WriterLayout> layouts;
  for (LeaderKind leader : {LeaderKind::P18, LeaderKind::A20, LeaderKind::F22, LeaderKind::F24}) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      for (int shift = 0; shift <= sonda::kMaxShift; ++shift) {
        layouts.push_back({leader, order, shift});
      }
    }
  }
  return layouts;
}

// Every status, flag bits, records longer than a block, leaders across
// block ends as the ISIS C library lets them cross (their last 4 bytes),
// and inactive records at the start of a block (their entry is
// -(block x d)).
sonda::BasePlan EveryStatus(const WriterLayout& layout) {
  sonda::BasePlan spec;
  spec.layout = layout;
  spec.crossing = sonda::LeaderCrossing::LastFourBytes;
  const WriterStatus statuses[] = {WriterStatus::Active, WriterStatus::Inactive,
                                   WriterStatus::Active, WriterStatus::Deleted,
                                   WriterStatus::Active, WriterStatus::Unused};
  for (int mfn = 1; mfn <= 200; ++mfn) {
    const size_t bytes = size_t((mfn * 53) % (mfn % 9 == 0 ? 1500 : 200));
    sonda::WriterRecord r =
        sonda::MakeRecord({{int16_t(mfn % 50 + 1), std::string(bytes, 'q')}}, statuses[mfn % 6]);
    r.xref_flags = uint16_t(mfn % 7 == 0 ? sonda::kXrefNewFlag : 0);
    spec.records.push_back(r);
  }
  for (int i = 0; i < 3; ++i) spec.records[size_t(197 + i)].status = WriterStatus::Inactive;
  return spec;
}

// The last three records at the start of blocks far past the others.
RecordPlaces EveryStatusPlaces() {
  RecordPlaces places;
  for (int i = 0; i < 3; ++i) places[198 + i] = sonda::MasterPlace{2000 + 10 * i, 0};
  return places;
}

sonda::BaseImage BuildEveryStatus(const sonda::BasePlan& spec,
                                  RecordPlaces places = EveryStatusPlaces()) {
  return BuildBaseAt(spec, places);
}

// The leaders of MFN `first` and every `step`th after it up to `last`
// that have a record, changed so.
void ChangeEvery(sonda::BaseImage& image, const sonda::BasePlan& spec, int32_t first, int32_t last,
                 int32_t step, const LeaderChange& change) {
  for (int32_t mfn = first; mfn <= last; mfn += step) {
    if (sonda::HasMasterRecord(spec.records[size_t(mfn - 1)])) ChangeLeader(image, mfn, change);
  }
}

class WrittenLayoutTest : public testing::TestWithParam<WriterLayout> {};

TEST_P(WrittenLayoutTest, SondaAndTheScanAgree) {
  const std::string dir = MakeTempDir();
  const sonda::BaseImage image = BuildEveryStatus(EveryStatus(GetParam()));
  ASSERT_EQ(image.error, "");
  const std::string base = WriteScanBase(dir, "T", image);
  EXPECT_EQ(ExpectAgreement(base, dir), WrittenAs(GetParam()));
  EXPECT_EQ(RunScanJson(base).verdict, "clean");
}

INSTANTIATE_TEST_SUITE_P(Layouts, WrittenLayoutTest, testing::ValuesIn(EveryLayout()),
                         [](const testing::TestParamInfo<WriterLayout>& info) {
                           std::string name = sonda::WriterLayoutLabel(info.param);
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// The edge cases of detection, each with the layout both must choose.
struct DetectionCase {
  const char* name;
  sonda::BaseImage (*image)();
  SeenLayout chosen;
  bool no_fit = false;
  // The classic report reads an inactive entry's status from the leader
  // where it points: past the end of the file, zeros, status 0.
  bool counts_agree = true;
};

sonda::BaseImage EveryStatusOf(const WriterLayout& layout) {
  return BuildEveryStatus(EveryStatus(layout));
}

const DetectionCase kDetectionCases[] = {
    {"empty_base", [] { return sonda::BuildBase(sonda::BasePlan{}); }, {}},
    {"records_fit_no_layout",
     [] {
       const sonda::BasePlan spec = EveryStatus({});
       sonda::BaseImage image = BuildEveryStatus(spec);
       ChangeEvery(image, spec, 1, 200, 1, {.mfn = 4242});
       return image;
     },
     {},
     true},
    {"entries_past_the_end",
     [] {
       RecordPlaces places = EveryStatusPlaces();
       places[1] = sonda::MasterPlace{2, 0};  // block 1 holds no record
       sonda::BaseImage image = BuildEveryStatus(EveryStatus({LeaderKind::A20}), places);
       image.mst.resize(512);
       return image;
     },
     {},
     false,
     false},
    {"damaged_aligned_base_stays_aligned",
     [] {
       const sonda::BasePlan spec = EveryStatus({LeaderKind::A20, ByteOrder::Big, 0});
       sonda::BaseImage image = BuildEveryStatus(spec);
       ChangeEvery(image, spec, 1, 30, 4, {.field_count = 3});
       return image;
     },
     {"A20", "big", 0}},
    {"xref_written_without_the_shift",
     [] {
       sonda::BasePlan spec = EveryStatus({});
       sonda::ControlRecord control = BuildEveryStatus(spec).control;
       control.control_word = 3 << 8;
       spec.control = control;
       return BuildEveryStatus(spec);
     },
     {}},
    {"entries_of_block_part_0",
     [] {
       sonda::BaseImage image = EveryStatusOf({LeaderKind::F22, ByteOrder::Little, 2});
       SetXrefEntry(image, 5, 100);
       SetXrefEntry(image, 8, -100);
       return image;
     },
     {"F22", "little", 2}},
};

class DetectionCaseTest : public testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionCaseTest, SondaAndTheScanAgree) {
  const std::string dir = MakeTempDir();
  const std::string base = WriteScanBase(dir, "T", GetParam().image());
  EXPECT_EQ(ExpectAgreement(base, dir, GetParam().counts_agree), GetParam().chosen);
  EXPECT_EQ(RunScanJson(base).layout_unknown, GetParam().no_fit);
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectionCaseTest, testing::ValuesIn(kDetectionCases),
                         [](const testing::TestParamInfo<DetectionCase>& info) {
                           return std::string(info.param.name);
                         });

// The samples beside the project, as the user names them.
struct Sample {
  const char* folder;
  const char* base;
};

const Sample kSamples[] = {
    {"cds", "CDS"},
    {"lilacs30", "lilacs30"},
    {"lilacs-aligned", "lilacs"},
    {"mail-aligned", "MAIL"},
    {"cds-ffi", "cdsffi"},
    {"gizmo-ffi-packed", "htmlgizmo"},
    {"lilacs30-bigendian", "lilacs30be"},
    {"edge", "EDGE"},
};

class SampleAgreementTest : public testing::TestWithParam<Sample> {};

TEST_P(SampleAgreementTest, SondaAndTheScanAgree) {
  const std::string folder = std::string(SONDA_SHARED_DIR) + "/bases/" + GetParam().folder;
  if (!PathExists(folder + "/expected-report.txt")) {
    GTEST_SKIP() << kNoSampleBases << "\nnot found in " << folder;
  }
  ExpectAgreement(folder + "/" + GetParam().base, MakeTempDir());
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleAgreementTest, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                           std::string name = info.param.folder;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace sonda_test
