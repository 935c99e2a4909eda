// The sample bases beside the project: the layout detection finds in each,
// every MFN read as the report beside each base shows it, and the writer's
// layouts checked against their records byte for byte.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/base_test_support.h"
#include "support/skip_reasons.h"

namespace sonda_test {
namespace {

using sonda::RecordStatus;

using sonda::BaseLayout;
using sonda::ByteOrder;
using sonda::LeaderKind;

struct Sample {
  const char* folder;
  const char* name;  // as the user gives it; the files may differ in case
  const char* mst_file;
  BaseLayout layout;  // what detection finds
  char padding;       // of its records: zeros, or blanks as the C library pads
};

const Sample kSamples[] = {
    {"cds", "CDS", "CDS.MST", {LeaderKind::P18, ByteOrder::Little, 0}, 0},
    {"lilacs30", "lilacs30", "lilacs30.mst", {LeaderKind::P18, ByteOrder::Little, 0}, 0},
    {"lilacs-aligned", "lilacs", "lilacs.mst", {LeaderKind::A20, ByteOrder::Little, 0}, ' '},
    {"mail-aligned", "MAIL", "MAIL.mst", {LeaderKind::A20, ByteOrder::Little, 0}, ' '},
    {"cds-ffi", "cdsffi", "cdsffi.mst", {LeaderKind::F24, ByteOrder::Little, 3}, ' '},
    {"gizmo-ffi-packed", "htmlgizmo", "htmlgizmo.mst", {LeaderKind::F22, ByteOrder::Little, 3}, ' '},
    {"lilacs30-bigendian", "lilacs30be", "lilacs30be.mst", {LeaderKind::P18, ByteOrder::Big, 0}, 0},
    {"edge", "EDGE", "EDGE.mst", {LeaderKind::P18, ByteOrder::Little, 0}, ' '},
};

void PrintTo(const Sample& s, std::ostream* out) { *out << s.folder; }

std::string SampleDir(const Sample& s) {
  return std::string(SONDA_SHARED_DIR) + "/bases/" + s.folder + "/";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct ExpectedLine {
  int32_t mfn, fields, length;
  std::string word;
  int slot, block, offset;
};

struct ExpectedReport {
  int32_t next_block = 0, next_offset = 0, next_mfn = 0;
  std::vector<ExpectedLine> lines;
};

// The report's own layout: two header lines with the control values, a
// column header, then "MFN fields/length WORD slot-block,offset." lines.
ExpectedReport ParseReport(const std::string& text) {
  ExpectedReport report;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::sscanf(line.c_str(), "Prox. Bloco/off :%d/%d", &report.next_block,
                    &report.next_offset) == 2) {
      continue;
    }
    if (std::sscanf(line.c_str(), "Prox. MFN       :%d", &report.next_mfn) == 1) continue;
    ExpectedLine e;
    char word[16];
    if (std::sscanf(line.c_str(), "%d %d/%d %15s %d-%d,%d.", &e.mfn, &e.fields, &e.length, word,
                    &e.slot, &e.block, &e.offset) == 7) {
      e.word = word;
      report.lines.push_back(e);
    }
  }
  return report;
}

const char* Word(RecordStatus status) {
  switch (status) {
    case RecordStatus::Active:
      return "ATIVO";
    case RecordStatus::Inactive:
      return "INATIVO";
    case RecordStatus::Deleted:
      return "DELET";
    case RecordStatus::NotInBase:
      return "FORAB";
  }
  return "?";
}

sonda::WriterLayout WriterLayoutOf(const Sample& s) {
  return sonda::WriterLayout{s.layout.leader, s.layout.order, s.layout.shift, s.padding};
}

class SampleBaseTest : public testing::TestWithParam<Sample> {
 protected:
  void SetUp() override {
    // Present is enough: the samples are only read (a read-only ../shared
    // is fine), and FileExists would also ask for them to be writable.
    if (!std::filesystem::is_regular_file(SampleDir(GetParam()) + GetParam().mst_file)) {
      GTEST_SKIP() << sonda_test::kNoSampleBases << "\nnot found in " << SampleDir(GetParam());
    }
  }
};

TEST_P(SampleBaseTest, EveryMfnAsTheReportShowsIt) {
  const Sample& s = GetParam();
  ExpectedReport expected = ParseReport(ReadWhole(SampleDir(s) + "expected-report.txt"));
  ASSERT_FALSE(expected.lines.empty());
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(SampleDir(s)), sonda::MakeText(s.name), *base);
  EXPECT_EQ(base->layout, s.layout);
  EXPECT_EQ(sonda::BaseLayoutChoice(*base).outcome, sonda::DetectionOutcome::Fitted);
  EXPECT_EQ(base->next_block, expected.next_block);
  EXPECT_EQ(base->next_offset, expected.next_offset);
  EXPECT_EQ(base->next_mfn, expected.next_mfn);
  ASSERT_EQ(int32_t(expected.lines.size()), base->next_mfn - 1);
  for (int32_t mfn = 1; mfn < base->next_mfn; ++mfn) {
    const ExpectedLine& e = expected.lines[size_t(mfn - 1)];
    SCOPED_TRACE(mfn);
    sonda::ReadRecord(mfn, false, *base);
    EXPECT_EQ(base->leader.mfn, e.mfn);
    EXPECT_EQ(base->leader.field_count, e.fields);
    EXPECT_EQ(base->leader.record_length, e.length);
    EXPECT_EQ(Word(sonda::CurrentStatus(*base)), e.word);
    EXPECT_EQ(base->xref_slot, e.slot);
    EXPECT_EQ(base->mst_block, e.block);
    EXPECT_EQ(base->mst_offset, e.offset);
  }
  sonda::CloseBase(*base);
}

// The record's bytes with the two bytes after each directory entry's tag
// zeroed in the aligned large-record layout: the C library leaves them as
// whatever its memory held, and the writer writes zeros.
std::string WithoutSlack(const Sample& s, std::string record) {
  if (s.layout.leader != LeaderKind::F24 || record.size() < 24) return record;
  const size_t entries = uint8_t(record[20]) | size_t(uint8_t(record[21])) << 8;
  for (size_t j = 0; j < entries && 24 + 12 * j + 4 <= record.size(); ++j) {
    record[24 + 12 * j + 2] = record[24 + 12 * j + 3] = '\0';
  }
  return record;
}

// Each record rebuilt from what the reader gathered, placed where the
// sample has it, must come out of the writer as the sample's own bytes, in
// every layout the samples have; and the control record's next place
// follows from the last one.
TEST_P(SampleBaseTest, WriterLaysRecordsOutAsTheSample) {
  const Sample& s = GetParam();
  const std::string mst = ReadWhole(SampleDir(s) + s.mst_file);
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(SampleDir(s)), sonda::MakeText(s.name), *base);
  sonda::BasePlan spec;
  spec.layout = WriterLayoutOf(s);
  RecordPlaces places;
  for (int32_t mfn = 1; mfn < base->next_mfn; ++mfn) {
    sonda::ReadRecord(mfn, false, *base);
    ASSERT_LE(base->leader.field_count, sonda::kFieldEntries);
    sonda::WriterRecord r;
    if (base->mst_block < 1 || uint8_t(base->record_status) >= uint8_t(RecordStatus::Deleted)) {
      r.status = sonda::WriterStatus::Unused;  // no record to rebuild
      spec.records.push_back(r);
      continue;
    }
    r.status = base->leader.status == 0 ? sonda::WriterStatus::Active : sonda::WriterStatus::Inactive;
    for (int j = 1; j <= base->leader.field_count; ++j) {
      const sonda::FieldEntry& f = base->field_table[j];
      r.fields.push_back({f.tag, std::string(reinterpret_cast<const char*>(base->field_data) +
                                                 f.start, size_t(f.length))});
    }
    if (s.layout.shift == 0) {
      int32_t part = int32_t(base->mst_offset) - 1 + 512 * base->offset_fold;
      r.xref_flags = uint16_t(part & ~511);
      places[mfn] = sonda::MasterPlace{base->mst_block, part & 511};
    } else {
      r.xref_flags = uint16_t(base->offset_fold == 2 ? 1024 : base->offset_fold == 1 ? 512 : 0);
      places[mfn] = sonda::MasterPlace{base->mst_block, base->mst_offset - 1};
    }
    spec.records.push_back(r);
  }
  sonda::BaseImage image = BuildBaseAt(spec, places);
  ASSERT_EQ(image.error, "");
  for (size_t i = 0; i < spec.records.size(); ++i) {
    SCOPED_TRACE(i + 1);
    if (places.count(int32_t(i + 1)) == 0) continue;
    size_t at = sonda::MasterOffset(image.places[i]);
    size_t length = size_t(base->leader.record_length);
    sonda::ReadRecord(int32_t(i + 1), true, *base);
    length = size_t(base->leader.record_length);
    ASSERT_LE(at + length, mst.size());
    EXPECT_EQ(WithoutSlack(s, image.mst.substr(at, length)),
              WithoutSlack(s, mst.substr(at, length)));
  }
  EXPECT_EQ(image.control.next_block, base->next_block);
  EXPECT_EQ(image.control.next_offset, base->next_offset);
  EXPECT_EQ(image.control.next_mfn, base->next_mfn);
  sonda::CloseBase(*base);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleBaseTest, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                           std::string name = info.param.folder;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace sonda_test
