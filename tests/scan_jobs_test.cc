// sonda-scan -j N on a directory of bases: whatever the number of bases
// scanned at once, the output is that of one at a time, grouped per base in
// the order the bases were found, with the same exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "run_scan.h"
#include "scan_fixtures.h"

namespace sonda_test {
namespace {

// Bases of different sizes (some with more record lines than an output
// buffer holds), some damaged, and one without its cross-reference file.
std::string ManyBases() {
  const std::string dir = MakeTempDir();
  for (int i = 0; i < 14; ++i) {
    const std::string sub = dir + "/d" + std::to_string(i % 3);
    mkdir(sub.c_str(), 0755);
    sonda::BaseImage image = sonda::BuildBase(ScanRecords(i % 4 == 0 ? 3000 : 20 + i));
    if (i % 5 == 1) SetXrefEntry(image, 2, 100);
    WriteScanBase(sub, "B" + std::to_string(i), image);
  }
  WriteFile(dir + "/d1/LONE.mst", std::string(512, '\0'));
  return dir;
}

TEST(ScanJobsTest, OutputAsOfOneAtATime) {
  const std::string dir = ManyBases();
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{}, {"--json", "--records"}}) {
    SCOPED_TRACE(testing::PrintToString(mode));
    std::vector<std::string> serial_args = mode;
    serial_args.insert(serial_args.end(), {"-j", "1", dir});
    const ScanRun serial = RunScan(serial_args);
    EXPECT_EQ(serial.exit_code, 3);
    EXPECT_NE(serial.err.find("LONE"), std::string::npos) << serial.err;
    for (const char* jobs : {"3", "16", "256"}) {
      std::vector<std::string> args = mode;
      args.insert(args.end(), {"-j", jobs, dir});
      const ScanRun run = RunScan(args);
      EXPECT_EQ(run.exit_code, serial.exit_code) << jobs;
      EXPECT_EQ(run.err, serial.err) << jobs;
      EXPECT_TRUE(run.out == serial.out) << jobs << ": the output differs";
    }
  }
}

TEST(ScanJobsTest, BasesInTheOrderFound) {
  const std::string dir = ManyBases();
  const ScanRun run = RunScan({"--json", dir + "/d2", dir + "/d0"});
  std::vector<std::string> bases;
  for (const std::string& line : Lines(run.out)) {
    const nlohmann::json o = nlohmann::json::parse(line);
    if (o["type"] == "base") bases.push_back(o["base"]);
  }
  EXPECT_EQ(bases, (std::vector<std::string>{dir + "/d2/B11", dir + "/d2/B2", dir + "/d2/B5",
                                             dir + "/d2/B8", dir + "/d0/B0", dir + "/d0/B12",
                                             dir + "/d0/B3", dir + "/d0/B6", dir + "/d0/B9"}));
}

}  // namespace
}  // namespace sonda_test
