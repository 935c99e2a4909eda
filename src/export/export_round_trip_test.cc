// Bases written by the project's writer in every layout, exported in each
// format and read back by readers of their own: the records come back with
// their MFNs, statuses, tags and bytes in directory order, as the options
// say (--all, --mfn-tag, --inactive, the ISO styles and lines).
#include <gtest/gtest.h>

#include "export/export_test_support.h"
#include "support/test_dirs.h"

namespace sonda_test {
namespace {

using sonda::WriterStatus;

constexpr int32_t kMfns = 60;

// Fields of every byte value (in the data of a base of unknown encoding:
// the separators of ISO 2709, '#', quotes, control characters), tags up
// to 999 and repeated, a record without fields and an empty field; every
// 7th MFN inactive, every 11th deleted, every 13th unused, MFN 20 deleted
// with its record still in the master file.
sonda::BasePlan BytesPlan(const sonda::WriterLayout& layout) {
  sonda::BasePlan plan;
  plan.layout = layout;
  plan.crossing = sonda::LeaderCrossing::LastFourBytes;
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    std::vector<sonda::WriterField> fields;
    const int count = mfn == 30 ? 0 : 1 + mfn % 5;
    for (int f = 0; f < count; ++f) {
      std::string data(size_t((mfn * 31 + f * 57) % 300), ' ');
      for (size_t k = 0; k < data.size(); ++k) data[k] = char((mfn * 7 + f * 13 + int(k)) & 0xFF);
      if (mfn == 31 && f == 1) data.clear();
      const int16_t tag = f == 2   ? int16_t(999)
                          : f == 3 ? int16_t(10)
                                   : int16_t(1 + (mfn + f) % 40);
      fields.push_back({tag, data});
    }
    if (mfn % 4 == 0 && count > 0) fields.push_back(fields.front());  // a tag repeated
    WriterStatus status = WriterStatus::Active;
    if (mfn % 7 == 0) status = WriterStatus::Inactive;
    if (mfn % 11 == 0 || mfn == 20) status = WriterStatus::Deleted;
    if (mfn % 13 == 0) status = WriterStatus::Unused;
    sonda::WriterRecord r = sonda::MakeRecord(fields, status);
    r.keep_deleted_record = mfn == 20;
    plan.records.push_back(r);
  }
  return plan;
}

// How a case reads the export back and which records it expects.
enum class Reader { JsonLines, Isis2json, Iso };

struct FormatCase {
  const char* name;
  std::vector<std::string> args;
  Reader reader;
  bool all = false;      // deleted and unused MFNs have lines
  bool inactive = true;  // inactive records are written
  int line = 80;         // ISO
  std::string eol = "\n";
  bool hash = false;
  int16_t mfn_tag = 0;
};

const FormatCase kFormatCases[] = {
    {"jsonl_all", {"--from", "latin1", "--all"}, Reader::JsonLines, true},
    {"jsonl", {"--from=latin1"}, Reader::JsonLines},
    {"jsonl_mfn_tag",
     {"--from", "latin1", "--mfn-tag", "900"},
     Reader::JsonLines,
     false,
     true,
     80,
     "\n",
     false,
     900},
    {"isis2json", {"--format", "isis2json", "--from", "latin1"}, Reader::Isis2json, false, false},
    {"iso", {"--format", "iso"}, Reader::Iso, false, false},
    {"iso_inactive_hash_crlf",
     {"--format", "iso", "--inactive", "--hash", "--crlf"},
     Reader::Iso,
     false,
     true,
     80,
     "\r\n",
     true},
    {"iso_no_lines", {"--format", "iso", "--line", "0"}, Reader::Iso, false, false, 0, ""},
    {"iso_lines_of_17_mfn_tag",
     {"--format", "iso", "--line=17", "--mfn-tag", "1"},
     Reader::Iso,
     false,
     false,
     17,
     "\n",
     false,
     1},
};

// The records the case expects, in the order written.
std::vector<Exported> Expected(const sonda::BasePlan& plan, const FormatCase& c) {
  std::vector<Exported> expected;
  int32_t position = 0;
  for (Exported r : ExportedOfPlan(plan)) {
    const bool record = r.status == "active" || r.status == "inactive";
    if (!record && !c.all) continue;
    if (r.status == "inactive" && !c.inactive) continue;
    if (record && c.mfn_tag > 0) {
      r.fields.insert(r.fields.begin(), {c.mfn_tag, std::to_string(r.mfn)});
    }
    if (c.reader == Reader::Iso) r.mfn = ++position;  // ISO 2709 carries no MFN
    if (c.reader == Reader::Isis2json) {
      // The object groups each tag's fields at the tag's first field.
      std::vector<sonda::WriterField> grouped;
      for (size_t k = 0; k < r.fields.size(); ++k) {
        bool seen = false;
        for (size_t j = 0; j < k; ++j) seen = seen || r.fields[j].tag == r.fields[k].tag;
        if (seen) continue;
        for (size_t j = k; j < r.fields.size(); ++j) {
          if (r.fields[j].tag == r.fields[k].tag) grouped.push_back(r.fields[j]);
        }
      }
      r.fields = grouped;
    }
    expected.push_back(r);
  }
  return expected;
}

std::vector<Exported> ReadBack(const std::string& text, const FormatCase& c) {
  switch (c.reader) {
    case Reader::JsonLines:
      return ReadJsonLines(text, true);
    case Reader::Isis2json:
      return ReadIsis2json(text, true);
    case Reader::Iso:
      break;
  }
  std::vector<Exported> records;
  std::string why;
  EXPECT_TRUE(ReadIso(text, c.line, c.eol, c.hash, records, why)) << why;
  return records;
}

struct Param {
  const FormatCase* c;
  sonda::WriterLayout layout;
};

class ExportRoundTripTest : public testing::TestWithParam<Param> {};

TEST_P(ExportRoundTripTest, RecordsComeBackAsWritten) {
  const Param& p = GetParam();
  const sonda::BasePlan plan = BytesPlan(p.layout);
  const sonda::BaseImage image = sonda::BuildBase(plan);
  ASSERT_EQ(image.error, "");
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "BASE", image);
  std::vector<std::string> args = p.c->args;
  args.push_back(base);
  args.push_back(dir + "/out");
  const ProgramRun run = RunExport(dir, args);
  ASSERT_EQ(run.status, sonda::kExportWhole) << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<Exported> back = ReadBack(Contents(dir + "/out"), *p.c);
  const std::vector<Exported> expected = Expected(plan, *p.c);
  ASSERT_EQ(back.size(), expected.size());
  for (size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k], expected[k]);
  EXPECT_EQ(Contents(base + ".MST"), image.mst);
  EXPECT_EQ(Contents(base + ".XRF"), image.xrf);
}

std::vector<Param> AllParams() {
  using sonda::ByteOrder;
  using sonda::LeaderKind;
  std::vector<Param> params;
  for (const sonda::WriterLayout& layout :
       {sonda::WriterLayout{LeaderKind::P18, ByteOrder::Little, 0},
        sonda::WriterLayout{LeaderKind::A20, ByteOrder::Big, 2},
        sonda::WriterLayout{LeaderKind::F22, ByteOrder::Little, 3},
        sonda::WriterLayout{LeaderKind::F24, ByteOrder::Big, 6}}) {
    for (const FormatCase& c : kFormatCases) params.push_back({&c, layout});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportRoundTripTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                           std::string name = sonda::WriterLayoutLabel(info.param.layout);
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return std::string(info.param.c->name) + "_" + name;
                         });

// Without --from the data are taken as UTF-8 when they all are: text of
// several scripts, control characters, quotes and backslashes come back as
// the same bytes.
TEST(ExportUtf8Test, Utf8DataComeBackAsTheirBytes) {
  sonda::BasePlan plan;
  const std::vector<std::string> texts = {
      "S\xC3\xA3o Paulo", "\xE2\x82\xAC 5 \xE2\x80\x94 \"quoted\" \\ back", "\xF0\x9D\x84\x9E clef",
      std::string("tab\tnew\nline\x01\x1F\x7F nul") + '\0',
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"};
  for (size_t k = 0; k < texts.size(); ++k) {
    plan.records.push_back(sonda::MakeRecord({{int16_t(10 + k), texts[k]}, {70, texts[0]}}));
  }
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "UTF8", sonda::BuildBase(plan));
  for (const char* format : {"jsonl", "isis2json"}) {
    const ProgramRun run = RunExport(dir, {"--format", format, base, dir + "/out"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = Contents(dir + "/out");
    const std::vector<Exported> back =
        std::string(format) == "jsonl" ? ReadJsonLines(text, false) : ReadIsis2json(text, false);
    ASSERT_EQ(back.size(), texts.size());
    for (size_t k = 0; k < texts.size(); ++k) {
      EXPECT_EQ(back[k], (Exported{int32_t(k + 1), "active", plan.records[k].fields})) << format;
    }
  }
}

}  // namespace
}  // namespace sonda_test
