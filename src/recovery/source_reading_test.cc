// A damaged base whose master file holds a CR LF pair only past its
// records reads as well undone as not: the tie keeps the base's own file.
#include "recovery/source_reading.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/base_damage.h"
#include "support/test_dirs.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SourceReadingTest, ATieKeepsTheBasesOwnFile) {
  sonda::BasePlan plan;
  plan.layout.leader = sonda::LeaderKind::F24;
  for (int32_t mfn = 1; mfn <= 5; ++mfn) {
    plan.records.push_back(sonda::MakeRecord({{1, "title " + std::to_string(mfn)}}));
  }
  sonda::BaseImage image = sonda::BuildBase(plan);
  ASSERT_EQ(image.error, "");
  image.mst += std::string(50, 'x') + "\r\n" + std::string(48, 'x');  // a partial block
  const std::string dir = NewTestDir("sonda-source-reading");
  const sonda::BaseFiles base{dir + "/B", dir + "/B.MST", dir + "/B.XRF"};
  Save(base.master, image.mst);
  Save(base.xref, image.xrf);
  sonda::SourceReadingSettings settings;
  settings.undone_beside = dir + "/undone";
  sonda::SourceReading reading;
  sonda::ReadingFailure failure;
  ASSERT_TRUE(sonda::ReadSource(base, settings, reading, failure)) << failure.text;
  ASSERT_EQ(reading.audit->verdict, sonda::Verdict::Damaged);
  EXPECT_EQ(reading.undone.master_pairs, 1);  // searched and undone, then not taken
  EXPECT_FALSE(reading.undone.master);
  EXPECT_FALSE(reading.undone.xref);
  EXPECT_EQ(reading.files.master, base.master);
  EXPECT_EQ(reading.files.xref, base.xref);
}

}  // namespace
}  // namespace sonda_test
