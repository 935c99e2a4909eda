// The two sample bases beside the project: every MFN read as the report
// beside each base shows it, and the writer's layout checked against their
// records byte for byte.
#include <fstream>
#include <sstream>
#include <vector>

#include "base/base_test_support.h"

namespace sonda_test {
namespace {

using sonda::RecordStatus;

struct Sample {
  const char* folder;
  const char* name;  // as the user gives it; the files may differ in case
  const char* mst_file;
};

const Sample kSamples[] = {
    {"cds", "CDS", "CDS.MST"},
    {"lilacs30", "lilacs30", "lilacs30.mst"},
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

class SampleBaseTest : public testing::TestWithParam<Sample> {
 protected:
  void SetUp() override {
    if (!sonda::FileExists(SampleDir(GetParam()) + GetParam().mst_file)) {
      GTEST_SKIP() << "sample base not found (or not writable) in " << SampleDir(GetParam());
    }
  }
};

TEST_P(SampleBaseTest, EveryMfnAsTheReportShowsIt) {
  const Sample& s = GetParam();
  ExpectedReport expected = ParseReport(ReadWhole(SampleDir(s) + "expected-report.txt"));
  ASSERT_FALSE(expected.lines.empty());
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(SampleDir(s)), sonda::MakeText(s.name), *base);
  EXPECT_EQ(base->next_block, expected.next_block);
  EXPECT_EQ(base->next_offset, expected.next_offset);
  EXPECT_EQ(base->next_mfn, expected.next_mfn);
  ASSERT_EQ(int32_t(expected.lines.size()), base->next_mfn - 1);
  for (const ExpectedLine& e : expected.lines) {
    SCOPED_TRACE(e.mfn);
    sonda::ReadRecord(e.mfn, false, *base);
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

// Each record rebuilt from what the reader gathered, placed where the
// sample has it, must come out of the writer as the sample's own bytes; and
// the control record's next place follows from the last one.
TEST_P(SampleBaseTest, WriterLaysRecordsOutAsTheSample) {
  const Sample& s = GetParam();
  const std::string mst = ReadWhole(SampleDir(s) + s.mst_file);
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(SampleDir(s)), sonda::MakeText(s.name), *base);
  sonda::BaseSpec spec;
  for (int32_t mfn = 1; mfn < base->next_mfn; ++mfn) {
    sonda::ReadRecord(mfn, false, *base);
    ASSERT_LE(base->leader.field_count, sonda::kFieldEntries);
    sonda::WriterRecord r;
    for (int j = 1; j <= base->leader.field_count; ++j) {
      const sonda::FieldEntry& f = base->field_table[j];
      r.fields.push_back({f.tag, std::string(reinterpret_cast<const char*>(base->field_data) +
                                                 f.start, size_t(f.length))});
    }
    int32_t part = int32_t(base->mst_offset) - 1 + 512 * base->offset_fold;
    r.xref_flags = uint16_t(part & ~511);
    r.place = sonda::WriterPlace{base->mst_block, part & 511};
    spec.records.push_back(r);
  }
  sonda::BaseImage image = sonda::BuildBase(spec);
  for (size_t i = 0; i < spec.records.size(); ++i) {
    SCOPED_TRACE(i + 1);
    size_t at = sonda::MasterOffset(image.places[i]);
    size_t length = size_t(base->leader.record_length);
    sonda::ReadRecord(int32_t(i + 1), true, *base);
    length = size_t(base->leader.record_length);
    ASSERT_LE(at + length, mst.size());
    EXPECT_EQ(image.mst.substr(at, length), mst.substr(at, length));
  }
  EXPECT_EQ(image.control.next_block, base->next_block);
  EXPECT_EQ(image.control.next_offset, base->next_offset);
  EXPECT_EQ(image.control.next_mfn, base->next_mfn);
  sonda::CloseBase(*base);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleBaseTest, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                           return std::string(info.param.folder);
                         });

}  // namespace
}  // namespace sonda_test
