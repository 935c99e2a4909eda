// The audit of bases in every layout, byte order and shift, written by the
// project's writer, sound and damaged: every report byte, the console, and
// the line on standard error that names the layout read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "report_oracle.h"
#include "run_sonda.h"
#include "support/base_damage.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

using sonda::BaseImage;
using sonda::BasePlan;
using sonda::LeaderKind;
using sonda::WriterLayout;
using sonda::WriterStatus;

constexpr int kRecords = 300;
constexpr int32_t kLastBlock = 1000;  // past the other records

bool Wide(const WriterLayout& l) {
  return l.leader == LeaderKind::F22 || l.leader == LeaderKind::F24;
}

// What the run names on standard error after the run ("" for the standard
// layout).
std::string LayoutNote(const WriterLayout& l, const std::string& base) {
  static const char* const kNames[] = {"standard 18-byte leaders", "aligned 20-byte leaders",
                                       "large-record packed 22-byte leaders",
                                       "large-record aligned 24-byte leaders"};
  if (l.leader == LeaderKind::P18 && l.order == sonda::ByteOrder::Little && l.shift == 0) {
    return "";
  }
  return "sonda: " + base + ": " + kNames[int(l.leader)] +
         (l.order == sonda::ByteOrder::Big ? ", big-endian" : ", little-endian") + ", shift " +
         std::to_string(l.shift) + "\n";
}

// Every status, flag bits, records of several sizes (some longer than a
// block), and the last record inactive, to be put at the start of a block
// past the others (kLastAtBlockStart): its entry is -(block * d).
BasePlan MixedBase(const WriterLayout& layout, bool cross_leaders) {
  BasePlan spec;
  spec.layout = layout;
  spec.crossing = cross_leaders ? sonda::LeaderCrossing::Anywhere : sonda::LeaderCrossing::Never;
  const WriterStatus statuses[] = {WriterStatus::Active,  WriterStatus::Active,
                                   WriterStatus::Inactive, WriterStatus::Deleted,
                                   WriterStatus::Unused,  WriterStatus::Active};
  for (int mfn = 1; mfn <= kRecords; ++mfn) {
    std::vector<sonda::WriterField> fields;
    const int field_count = mfn % 7 + 1;
    for (int f = 0; f < field_count; ++f) {
      const int size = (mfn * 37 + f * 101) % (mfn % 11 == 0 ? 900 : 120);
      fields.push_back({int16_t(10 * (f + 1)), std::string(size_t(size), char('A' + f))});
    }
    sonda::WriterRecord r = sonda::MakeRecord(fields, statuses[mfn % 6]);
    r.xref_flags = uint16_t(mfn % 5 == 0 ? sonda::kXrefNewFlag
                                         : (mfn % 5 == 1 ? sonda::kXrefChangedFlag : 0));
    spec.records.push_back(r);
  }
  spec.records.back().status = WriterStatus::Inactive;
  return spec;
}

const RecordPlaces kLastAtBlockStart = {{kRecords, sonda::MasterPlace{kLastBlock, 0}}};

struct Written {
  std::string dir;
  BasePlan spec;
  LeaderChanges changes;
  BaseImage image;
};

Written Write(const BasePlan& spec, const RecordPlaces& places = {},
              const LeaderChanges& changes = {}) {
  Written w{MakeTempDir(), spec, changes, BuildBaseAt(spec, places)};
  EXPECT_EQ(w.image.error, "");
  ChangeLeaders(w.image, changes);
  for (const sonda::MasterPlace& place : w.image.places) EXPECT_LE(place.block, kLastBlock);
  EXPECT_TRUE(sonda::SaveBase(w.dir, "BASE", w.image));
  return w;
}

std::string LayoutName(const WriterLayout& l) {
  return std::string(sonda::ShapeOf(l.leader).code) +
         (l.order == sonda::ByteOrder::Big ? "_big" : "_little") + "_s" + std::to_string(l.shift);
}

std::vector<WriterLayout> EveryLayout() {
  std::vector<WriterLayout> layouts;
  for (int leader = 0; leader < 4; ++leader) {
    for (auto order : {sonda::ByteOrder::Little, sonda::ByteOrder::Big}) {
      for (int shift = 0; shift <= sonda::kMaxShift; ++shift) {
        layouts.push_back({LeaderKind(leader), order, shift});
      }
    }
  }
  return layouts;
}

class LayoutReportTest : public testing::TestWithParam<WriterLayout> {
 protected:
  void ExpectReport(const Written& w, const std::map<int32_t, std::string>& instead = {}) {
    RunResult r = RunSonda({w.dir + "/BASE", w.dir + "/report.txt", "VER=0"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "OK\n");
    EXPECT_EQ(r.errors, LayoutNote(GetParam(), w.dir + "/BASE"));
    EXPECT_EQ(ReadFile(w.dir + "/report.txt"), ExpectedReport(w.spec, w.image, instead, w.changes));
    EXPECT_EQ(ReadFile(w.dir + "/BASE.MST"), w.image.mst);
    EXPECT_EQ(ReadFile(w.dir + "/BASE.XRF"), w.image.xrf);
  }
};

TEST_P(LayoutReportTest, SoundBase) {
  const Written w = Write(MixedBase(GetParam(), false), kLastAtBlockStart);
  ExpectReport(w);
}

// Damage the probes do not reach (they stop at MFN 30 or so): entries aimed
// at another record, past the end, at block 0; leaders with another MFN,
// status or length (a lock left set, and a 32-bit length in the large-record
// layouts) and, beyond the 18-byte leader, a field count whose data start
// needs 32 bits.
TEST_P(LayoutReportTest, DamagedBase) {
  const WriterLayout& layout = GetParam();
  LeaderChanges changes = {
      {79, {.status = 1}},
      {85, {.record_length = Wide(layout) ? -100000 : -300}},
      {91, {.record_length = Wide(layout) ? 1000000 : 32767}},
      {97, {.mfn = 12345}},
  };
  if (layout.leader != LeaderKind::P18) changes[109] = {.field_count = 6000};
  Written w = Write(MixedBase(layout, true), kLastAtBlockStart, changes);
  const int shift = layout.shift;
  const sonda::MasterPlace at60 = w.image.places[59];
  const sonda::MasterPlace at102 = w.image.places[101];
  const int32_t past_end = int32_t(w.image.mst.size() / 512 + 50);
  SetXrefEntry(w.image, 61, sonda::XrefEntryAt(at60, false, 0, shift));
  SetXrefEntry(w.image, 67, sonda::XrefEntryAt({past_end, 0}, false, 0, shift));
  SetXrefEntry(w.image, 73, 5);  // block part 0 with an offset: no rule
  SetXrefEntry(w.image, 103, sonda::XrefEntryAt(at102, true, 0, shift));
  ASSERT_TRUE(sonda::SaveBase(w.dir, "BASE", w.image));

  std::map<int32_t, std::string> instead;
  std::string line60 = WrittenLine(w.spec, w.image, 60);
  instead[61] = line60.replace(line60.find("60-"), 3, "61-");
  instead[67] = ReportLine(0, 0, 0, " ATIVO ", 67, past_end, 1);
  // Block 0 lies outside the file: a leader of zeros, status 0.
  instead[73] = ReportLine(0, 0, 0, " ATIVO ", 73, 0, shift == 0 ? 6 : ((5 & (0x1FF >> shift)) << shift) + 1);
  // A negative entry, a leader whose status is 0: the leader decides.
  std::string line102 = WrittenLine(w.spec, w.image, 102);
  instead[103] = line102.replace(line102.find("102-"), 4, "103-");
  ExpectReport(w, instead);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutReportTest, testing::ValuesIn(EveryLayout()),
                         [](const testing::TestParamInfo<WriterLayout>& info) {
                           return LayoutName(info.param);
                         });

// The data start of the 18-byte leader is 16-bit arithmetic with overflow
// checking, in either byte order and with any shift: a field count of 5459
// ends the run there. The other leaders compute it in 32 bits.
TEST(FieldCountTest, ShortDataStartBelongsToThe18ByteLeader) {
  for (const WriterLayout& layout : EveryLayout()) {
    if (layout.shift % 3 != 0) continue;  // shifts 0, 3 and 6
    SCOPED_TRACE(LayoutName(layout));
    BasePlan spec;
    spec.layout = layout;
    spec.records.push_back(sonda::MakeRecord({{1, "first"}}));
    spec.records.push_back(sonda::MakeRecord({{2, "second"}}));
    Written w = Write(spec, {}, {{2, {.field_count = 5459}}});
    RunResult r = RunSonda({w.dir + "/BASE", w.dir + "/report.txt", "VER=0"});
    const std::string first = WrittenLine(w.spec, w.image, 1);
    const std::string report = ReadFile(w.dir + "/report.txt");
    if (layout.leader == LeaderKind::P18) {
      EXPECT_EQ(r.exit_code, 215);
      EXPECT_EQ(r.output, "Runtime error 215 at 0005:0007.\n");
      EXPECT_EQ(report, ReportHeader(w.image.control) + first);
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(report, ExpectedReport(w.spec, w.image, {}, w.changes));
    }
  }
}

// A base whose records fit no layout is read as the standard one, and
// says so; an empty base says nothing.
TEST(LayoutNoteTest, NoFitAndNoRecord) {
  const BasePlan spec = MixedBase({}, false);
  LeaderChanges changes;
  for (int32_t mfn = 1; mfn <= kRecords; ++mfn) {
    if (sonda::HasMasterRecord(spec.records[size_t(mfn - 1)])) changes[mfn] = {.mfn = 4242};
  }
  const Written w = Write(spec, kLastAtBlockStart, changes);
  RunResult r = RunSonda({w.dir + "/BASE", w.dir + "/report.txt", "VER=0"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.errors, "sonda: " + w.dir + "/BASE: no record fits a known layout; read as "
                      "standard 18-byte leaders, little-endian, shift 0\n");
  EXPECT_EQ(ReadFile(w.dir + "/report.txt"), ExpectedReport(w.spec, w.image, {}, w.changes));

  const Written empty = Write(BasePlan{});
  r = RunSonda({empty.dir + "/BASE", empty.dir + "/report.txt", "VER=0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.errors, "");
}

}  // namespace
}  // namespace sonda_test
