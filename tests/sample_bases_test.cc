// The two sample bases beside the project: the report of `sonda BASE
// report.txt` is byte for byte the expected one, and the base is untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "run_sonda.h"

namespace sonda_test {
namespace {

struct FileState {
  std::string bytes;
  struct timespec mtime;
};

FileState StateOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {ReadFile(path), st.st_mtim};
}

void ExpectSameState(const FileState& before, const std::string& path) {
  FileState after = StateOf(path);
  EXPECT_EQ(before.bytes, after.bytes) << path;
  EXPECT_EQ(before.mtime.tv_sec, after.mtime.tv_sec) << path;
  EXPECT_EQ(before.mtime.tv_nsec, after.mtime.tv_nsec) << path;
}

struct Sample {
  const char* folder;
  const char* base;  // as typed on the command line
  const char* mst;
  const char* xrf;
};

void PrintTo(const Sample& s, std::ostream* out) { *out << s.folder; }

class SampleBaseTest : public ::testing::TestWithParam<Sample> {};

TEST_P(SampleBaseTest, ReportMatchesAndBaseIsUntouched) {
  const Sample& s = GetParam();
  std::string folder = std::string(SONDA_SHARED_DIR) + "/bases/" + s.folder;
  if (!PathExists(folder + "/expected-report.txt")) {
    GTEST_SKIP() << "sample bases not found in " << folder;
  }
  FileState mst = StateOf(folder + "/" + s.mst);
  FileState xrf = StateOf(folder + "/" + s.xrf);
  std::string dir = MakeTempDir();
  RunResult r = RunSonda({folder + "/" + s.base, dir + "/report.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFile(dir + "/report.txt"), ReadFile(folder + "/expected-report.txt"));
  ExpectSameState(mst, folder + "/" + s.mst);
  ExpectSameState(xrf, folder + "/" + s.xrf);
}

TEST_P(SampleBaseTest, BackslashPathAndOtherLetterCase) {
  const Sample& s = GetParam();
  std::string bases = std::string(SONDA_SHARED_DIR) + "/bases";
  if (!PathExists(bases + "/" + s.folder + "/expected-report.txt")) GTEST_SKIP();
  std::string dir = MakeTempDir();
  // From the bases folder: folder\BASE with the base name in upper case.
  std::string name = s.base;
  for (char& c : name) c = char(toupper(static_cast<unsigned char>(c)));
  RunResult r = RunSonda({std::string(s.folder) + "\\" + name, dir + "/r.txt", "VER=0"}, bases);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFile(dir + "/r.txt"), ReadFile(bases + "/" + s.folder + "/expected-report.txt"));
}

// Each case is named, and its parameter printed, by the sample's folder.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleBaseTest,
    ::testing::Values(Sample{"cds", "CDS", "CDS.MST", "CDS.XRF"},
                      Sample{"lilacs30", "lilacs30", "lilacs30.mst", "lilacs30.xrf"}),
    [](const ::testing::TestParamInfo<Sample>& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace sonda_test
