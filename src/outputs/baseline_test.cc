// A baseline read back as the scan's output writer wrote it: what it says
// of each base, and that no part of it passes for the whole: every cut of
// the file, and the file with any one line taken out, is refused.
#include "outputs/baseline.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/scan_test_support.h"
#include "outputs/json_line.h"

namespace sonda_test {
namespace {

int Collect(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

// The --json --records output of a run over two bases, one of which could
// not be read, and a base of its own baseline that was gone.
std::string RunOutput() {
  sonda::BasePlan plan;
  for (int i = 0; i < 30; ++i) {
    plan.records.push_back(sonda::MakeRecord({{10, std::string(40, char('a' + i % 26))}}));
  }
  plan.records[3].status = sonda::WriterStatus::Inactive;
  plan.records[5].status = sonda::WriterStatus::Deleted;
  plan.layout.leader = sonda::LeaderKind::A20;
  sonda::BaseImage image = sonda::BuildBase(plan);
  SetXrefEntry(image, 7, 100);
  SetXrefEntry(image, 9, 0);
  const std::string stem = SaveScanImage(image, "caf\xe9");
  sonda::BaseAudit audit;
  EXPECT_TRUE(sonda::AuditBase(FilesOf(stem), {}, audit));
  std::string out = sonda::JsonScanLine("test", 3) + "\n";
  sonda::LineSink sink;
  sink.target = sonda::OutputTarget{Collect, &out};
  sonda::OutputOptions options;
  options.json = true;
  options.records = true;
  sonda::WriteBaseOutput(audit, "caf\xe9", options, sink, nullptr);
  sonda::WriteUnreadableOutput("bases/LONE", "LONE", "no cross-reference file", options, sink);
  sonda::VanishedBase gone;
  gone.base = "bases/GONE";
  gone.name = "GONE";
  sonda::WriteVanishedOutput(gone, options, sink);
  sonda::RunTotals totals;
  sonda::CountBase(totals, sonda::VerdictOfAudit(audit), audit.findings.by_severity);
  const int64_t one_warning[3] = {0, 1, 0}, none[3] = {};
  sonda::CountBase(totals, sonda::BaseVerdict::Unreadable, none);
  sonda::CountBase(totals, sonda::BaseVerdict::Vanished, one_warning);
  sonda::WriteTotals(totals, options, sink);
  sonda::FlushSink(sink);
  sonda::ReleaseAudit(audit);
  return out;
}

std::string Load(const std::string& text, sonda::Baseline& baseline) {
  const std::string file = MakeScanDir() + "/baseline.jsonl";
  std::ofstream(file, std::ios::binary) << text;
  return sonda::LoadBaseline(file, baseline);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BaselineTest, WhatItSaysOfEachBase) {
  sonda::Baseline baseline;
  ASSERT_EQ(Load(RunOutput(), baseline), "");
  EXPECT_EQ(baseline.format, 1);
  ASSERT_EQ(baseline.sections.size(), 3u);
  const sonda::BaselineSection& read = baseline.sections[0];
  // Its bytes, from base_bytes: the name is not UTF-8.
  EXPECT_EQ(read.name.substr(read.name.rfind('/')), "/caf\xe9");
  EXPECT_EQ(sonda::NameOfSection(read), "caf\xe9");
  EXPECT_EQ(read.name_components, 1u);
  EXPECT_FALSE(read.in_characters);
  EXPECT_EQ(read.verdict, sonda::BaseVerdict::Damaged);
  EXPECT_EQ(read.records, 30);
  EXPECT_TRUE(read.counted);
  EXPECT_EQ(read.counts.inactive, 1);
  EXPECT_TRUE(read.has_layout);
  EXPECT_EQ(read.layout.leader, sonda::LeaderKind::A20);
  const sonda::BaselineSection& lone = baseline.sections[1];
  EXPECT_EQ(lone.verdict, sonda::BaseVerdict::Unreadable);
  EXPECT_FALSE(lone.counted);
  EXPECT_FALSE(lone.has_layout);
  EXPECT_EQ(baseline.sections[2].verdict, sonda::BaseVerdict::Vanished);
  // Its records read back in order.
  sonda::SectionRecords records(read);
  sonda::BaselineRecord record;
  int32_t mfn = 0;
  while (records.Next(record) == sonda::BaselineStep::Record) EXPECT_EQ(record.mfn, ++mfn);
  EXPECT_EQ(mfn, 30);
}

// Cut after any line, or inside it.
TEST(BaselineTest, NoCutPassesForTheWhole) {
  const std::string whole = RunOutput();
  std::vector<size_t> cuts = {0};
  for (size_t end = whole.find('\n'); end + 1 < whole.size(); end = whole.find('\n', end + 1)) {
    cuts.push_back(end + 1);
    cuts.push_back(end + 1 + (whole.find('\n', end + 1) - end) / 2);
  }
  ASSERT_GT(cuts.size(), 80u);
  for (size_t cut : cuts) {
    sonda::Baseline baseline;
    EXPECT_NE(Load(whole.substr(0, cut), baseline), "") << "cut at " << cut;
  }
  sonda::Baseline baseline;
  EXPECT_EQ(Load(whole.substr(0, whole.size() - 1), baseline), "") << "the last line end only";
}

TEST(BaselineTest, NoLineCanGoMissing) {
  const std::vector<std::string> lines = LinesOf(RunOutput());
  // All but the first: without it the lines still read whole, as an
  // output of the form before it.
  for (size_t gone = 1; gone < lines.size(); ++gone) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i != gone) text += lines[i] + "\n";
    }
    sonda::Baseline baseline;
    EXPECT_NE(Load(text, baseline), "") << "without line " << gone + 1 << ": " << lines[gone];
  }
}

// Lines longer than the reader's first buffer are read whole; one longer
// than any line of the scan's output ends the reading.
TEST(BaselineTest, LinesOfAnyLengthUpToTheLongest) {
  const std::string file = MakeScanDir() + "/lines.txt";
  const size_t lengths[] = {10, 70000, 300000, 10, (1 << 20) + 1};
  std::string text;
  for (size_t i = 0; i < std::size(lengths); ++i)
    text += std::string(lengths[i], char('a' + i)) + "\n";
  std::ofstream(file, std::ios::binary) << text;
  sonda::LineReader reader;
  ASSERT_EQ(sonda::OpenPlainFile(file, reader.file), 0);
  sonda::StartLines(reader, 0);
  std::string line;
  int64_t at = 0, expected_at = 0;
  for (size_t i = 0; i + 1 < std::size(lengths); ++i) {
    ASSERT_TRUE(sonda::NextLine(reader, line, at)) << i;
    EXPECT_EQ(line, std::string(lengths[i], char('a' + i)));
    EXPECT_EQ(at, expected_at);
    expected_at += int64_t(lengths[i]) + 1;
  }
  EXPECT_FALSE(sonda::NextLine(reader, line, at));
  EXPECT_TRUE(reader.too_long);
  sonda::ClosePlainFile(reader.file);
}

// The matching of bases to sections, on names alone.
TEST(BaselineTest, EachBaseItsSection) {
  sonda::Baseline baseline;
  baseline.file = "b.jsonl";
  auto section = [&baseline](const std::string& name, size_t components,
                             sonda::BaseVerdict verdict = sonda::BaseVerdict::Clean) {
    sonda::BaselineSection s;
    s.name = name;
    s.base_json = "\"" + name + "\"";
    s.name_components = components;
    s.verdict = verdict;
    s.counted = true;
    baseline.sections.push_back(s);
  };
  section("bases/A", 1);
  section("bases/sub/A", 2);
  section("old/X", 0);  // an earlier output: no name
  section("bases/GONE", 1, sonda::BaseVerdict::Vanished);
  section("bases/B", 1);
  struct Case {
    std::vector<sonda::ScannedName> bases;
    std::vector<int> sections;
    std::vector<int> vanished;
  };
  const Case cases[] = {
      {{{"bases/A", "A"}, {"bases/sub/A", "sub/A"}}, {0, 1}, {2, 4}},
      {{{"/srv/bases/A", "A"}, {"/srv/bases/sub/A", "sub/A"}, {"/srv/bases/B", "B"}},
       {0, 1, 4},
       {2}},
      {{{"./A", "A"}, {"./sub/A", "sub/A"}}, {0, 1}, {2, 4}},
      {{{"/data/old/X", "X"}, {"bases/NEW", "NEW"}}, {2, -1}, {0, 1, 4}},
      {{{"bases/GONE", "GONE"}}, {-1}, {0, 1, 2, 4}},  // gone before: no one's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bases[0].path);
    const sonda::BaselineMatch match = sonda::MatchBaseline(baseline, c.bases, false);
    EXPECT_EQ(match.problem, "");
    EXPECT_EQ(match.section_of, c.sections);
    EXPECT_EQ(match.vanished, c.vanished);
  }
  // One base against one base of another name: refused, unless told.
  sonda::Baseline one;
  one.file = "one.jsonl";
  one.sections.push_back(baseline.sections[0]);
  const std::vector<sonda::ScannedName> copy = {{"COPY", "COPY"}};
  EXPECT_NE(
      sonda::MatchBaseline(one, copy, false).problem.find("holds the base \"bases/A\", not COPY"),
      std::string::npos);
  EXPECT_EQ(sonda::MatchBaseline(one, copy, true).section_of, std::vector<int>{0});
  EXPECT_EQ(sonda::MatchBaseline(one, {{"elsewhere/A", "A"}}, false).section_of,
            std::vector<int>{0});
}

}  // namespace
}  // namespace sonda_test
