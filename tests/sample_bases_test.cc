// The sample bases beside the project: the report of `sonda BASE
// report.txt` is byte for byte the expected one, standard error names the
// layout of a base not in the standard one, and the base is untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "run_sonda.h"
#include "support/skip_reasons.h"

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
  const char* layout;  // what standard error names after the base; "" for none
};

void PrintTo(const Sample& s, std::ostream* out) { *out << s.folder; }

class SampleBaseTest : public ::testing::TestWithParam<Sample> {};

TEST_P(SampleBaseTest, ReportMatchesAndBaseIsUntouched) {
  const Sample& s = GetParam();
  std::string folder = std::string(SONDA_SHARED_DIR) + "/bases/" + s.folder;
  if (!PathExists(folder + "/expected-report.txt")) {
    GTEST_SKIP() << kNoSampleBases << "\nnot found in " << folder;
  }
  FileState mst = StateOf(folder + "/" + s.mst);
  FileState xrf = StateOf(folder + "/" + s.xrf);
  std::string dir = MakeTempDir();
  const std::string base = folder + "/" + s.base;
  RunResult r = RunSonda({base, dir + "/report.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFile(dir + "/report.txt"), ReadFile(folder + "/expected-report.txt"));
  EXPECT_EQ(r.errors, *s.layout ? "sonda: " + base + ": " + s.layout + "\n" : "");
  ExpectSameState(mst, folder + "/" + s.mst);
  ExpectSameState(xrf, folder + "/" + s.xrf);
}

TEST_P(SampleBaseTest, BackslashPathAndOtherLetterCase) {
  const Sample& s = GetParam();
  std::string bases = std::string(SONDA_SHARED_DIR) + "/bases";
  if (!PathExists(bases + "/" + s.folder + "/expected-report.txt")) {
    GTEST_SKIP() << kNoSampleBases << "\nnot found in " << bases << "/" << s.folder;
  }
  std::string dir = MakeTempDir();
  // From the bases folder: folder\BASE with the base name in upper case.
  std::string name = s.base;
  for (char& c : name) c = char(toupper(static_cast<unsigned char>(c)));
  RunResult r = RunSonda({std::string(s.folder) + "\\" + name, dir + "/r.txt", "VER=0"}, bases);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFile(dir + "/r.txt"), ReadFile(bases + "/" + s.folder + "/expected-report.txt"));
}

const Sample kSamples[] = {
    {"cds", "CDS", "CDS.MST", "CDS.XRF", ""},
    {"lilacs30", "lilacs30", "lilacs30.mst", "lilacs30.xrf", ""},
    {"edge", "EDGE", "EDGE.mst", "EDGE.xrf", ""},
    {"lilacs-aligned", "lilacs", "lilacs.mst", "lilacs.xrf",
     "aligned 20-byte leaders, little-endian, shift 0"},
    {"mail-aligned", "MAIL", "MAIL.mst", "MAIL.xrf",
     "aligned 20-byte leaders, little-endian, shift 0"},
    {"cds-ffi", "cdsffi", "cdsffi.mst", "cdsffi.xrf",
     "large-record aligned 24-byte leaders, little-endian, shift 3"},
    {"gizmo-ffi-packed", "htmlgizmo", "htmlgizmo.mst", "htmlgizmo.xrf",
     "large-record packed 22-byte leaders, little-endian, shift 3"},
    {"lilacs30-bigendian", "lilacs30be", "lilacs30be.mst", "lilacs30be.xrf",
     "standard 18-byte leaders, big-endian, shift 0"},
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleBaseTest, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                           std::string name = info.param.folder;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace sonda_test
