// A large base exported by several threads in chunks gives the bytes, the
// outcome and the report's lines of one thread alone, in every format: a
// base with every status, a record longer than a worker takes, a record
// rebuilt from a leader whose MFN fits no slot, records recovered;
// and the first record not UTF-8 in MFN order is the one refused.
#include "export/export_chunks.h"

#include <gtest/gtest.h>

#include "engine/scan_test_support.h"
#include "export/export_output.h"
#include "export/export_test_support.h"
#include "support/base_damage.h"
#include "support/test_dirs.h"

namespace sonda_test {
namespace {

using sonda::WriterStatus;

constexpr int32_t kMfns = 70000;

sonda::BasePlan LargePlan() {
  sonda::BasePlan plan;
  plan.layout.leader = sonda::LeaderKind::F24;
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    std::string data = "r" + std::to_string(mfn) + char(0x80 + mfn % 128);
    if (mfn == 40000) data.assign(size_t(sonda::kChunkRecordBytes) + 12345, 'L');
    WriterStatus status = WriterStatus::Active;
    if (mfn % 7 == 0) status = WriterStatus::Inactive;
    if (mfn % 11 == 0) status = WriterStatus::Deleted;
    if (mfn % 13 == 0) status = WriterStatus::Unused;
    plan.records.push_back(sonda::MakeRecord({{10, data}, {int16_t(20 + mfn % 3), "x"}}, status));
  }
  plan.records[39999].status = WriterStatus::Active;
  return plan;
}

struct ChunkRun {
  sonda::ExportReport report;
  std::string file;
  std::string lines;  // the report's JSON lines, every MFN
};

ChunkRun Export(const std::string& base, const std::string& file,
                const sonda::FormatOptions& format, int threads) {
  sonda::ExportOptions options;
  options.base = base;
  options.file = file;
  options.format = format;
  options.threads = threads;
  ChunkRun run;
  EXPECT_TRUE(sonda::CheckExportNames(options, run.report)) << run.report.message;
  sonda::LineSink sink;
  sink.target = sonda::OutputTarget{[](void* out, const char* data, size_t size) {
                                      static_cast<std::string*>(out)->append(data, size);
                                      return 0;
                                    },
                                    &run.lines};
  sonda::JsonExportLines json(sink, true);
  sonda::RunExport(options, &json, run.report);
  json.Finish(run.report);
  sonda::FlushSink(sink);
  run.file = Contents(file);
  return run;
}

TEST(ExportChunksTest, ChunksGiveTheBytesOfOneThread) {
  sonda::BasePlan plan = LargePlan();
  sonda::BaseImage image = sonda::BuildBase(plan);
  ASSERT_EQ(image.error, "");
  ChangeLeader(image, 5000, {.mfn = 999999});  // rebuilt, no stray left
  SetXrefEntry(image, 30001, 0);               // recovered from the walk? no copy: unused
  SetXrefEntry(image, 30002, sonda::XrefEntryAt({1, 4}));  // inside the control record: lost
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "BIG", image);

  sonda::FormatOptions jsonl;
  jsonl.from = sonda::TextEncoding::Latin1;
  jsonl.all = true;
  jsonl.mfn_tag = 7;
  sonda::FormatOptions isis2json;
  isis2json.format = sonda::ExportFormat::Isis2json;
  isis2json.from = sonda::TextEncoding::Cp850;
  sonda::FormatOptions iso;
  iso.format = sonda::ExportFormat::Iso;
  iso.iso.hash = true;
  iso.inactive = true;
  for (const sonda::FormatOptions& format : {jsonl, isis2json, iso}) {
    const ChunkRun one = Export(base, dir + "/out", format, 1);
    const ChunkRun many = Export(base, dir + "/out", format, 4);
    const char* name = sonda::FormatName(format.format);
    EXPECT_EQ(one.report.status, many.report.status) << name;
    EXPECT_EQ(one.report.message, "");
    EXPECT_TRUE(one.file == many.file) << name;
    EXPECT_FALSE(one.file.empty());
    EXPECT_TRUE(one.lines == many.lines) << name;
    EXPECT_EQ(one.report.fate_of, many.report.fate_of) << name;
    EXPECT_EQ(one.report.strays.size(), many.report.strays.size());
    EXPECT_EQ(one.report.written_active, many.report.written_active);
    EXPECT_EQ(one.report.lines_without_record, many.report.lines_without_record);
    EXPECT_GE(one.report.outcomes[int(sonda::Outcome::Recovered)], 1);
    EXPECT_EQ(one.report.outcomes[int(sonda::Outcome::Rebuilt)], 1);
  }
  // The long record, left to the caller, between the workers' chunks.
  EXPECT_EQ(ReadIsis2json(Export(base, dir + "/one", isis2json, 4).file, false).size(),
            size_t(Export(base, dir + "/one", isis2json, 1).report.written_active));
}

TEST(ExportChunksTest, TheFirstRecordNotUtf8IsRefused) {
  sonda::BasePlan plan;
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    plan.records.push_back(sonda::MakeRecord({{10, "r" + std::to_string(mfn)}}));
  }
  plan.records[64999].fields[0].data = "caf\xE9";
  plan.records[12344].fields[0].data = "\x82t\x82";
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "BAD", sonda::BuildBase(plan));
  Save(dir + "/out", "old");
  for (int threads : {1, 4}) {
    const ChunkRun run = Export(base, dir + "/out", sonda::FormatOptions{}, threads);
    EXPECT_EQ(run.report.status, sonda::kExportUsage);
    EXPECT_EQ(run.report.message.rfind("MFN 12345, tag 10: the data are not UTF-8", 0), 0u)
        << run.report.message;
    EXPECT_EQ(run.file, "old");
  }
}

}  // namespace
}  // namespace sonda_test
