// A runtime error says in words what failed: its line on standard output
// stays as it was, and one line on standard error names the file and the
// system's reason, or says what went wrong where no file is to blame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_sonda.h"
#include "support/base_damage.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

struct WordsCase {
  const char* name;
  std::function<void(sonda::BaseImage&)> harm;         // on the base before it is saved
  std::function<void(const std::string& dir)> prepare;  // on its directory after
  std::vector<std::string> args;  // run in the directory of a base BASE
  int code;
  const char* place;
  const char* words;  // the whole of standard error
};

TEST(ErrorWordsTest, TheFileAndTheReason) {
  // clang-format off
  const WordsCase cases[] = {
      {"a missing base, the extension typed", nullptr,
       [](const std::string& dir) { mkdir((dir + "/cds").c_str(), 0755); },
       {"cds/CDS.MST", "r.txt"}, 2, "0005:0001",
       "sonda: cds/CDS.MST.MST: No such file or directory\n"},
      {"a base in a missing directory", nullptr, nullptr, {"nodir\\CDS", "r.txt"}, 3, "0005:0001",
       "sonda: nodir/CDS.MST: No such file or directory\n"},
      {"a missing cross-reference file", nullptr,
       [](const std::string& dir) { unlink((dir + "/BASE.XRF").c_str()); },
       {"BASE", "r.txt"}, 2, "0005:0002", "sonda: BASE.XRF: No such file or directory\n"},
      {"a report on a full disk", nullptr, nullptr, {"BASE", "/dev/full", "VER=0"}, 101, "0006:0002",
       "sonda: /dev/full: No space left on device\n"},
      {"a report name that is a directory", nullptr,
       [](const std::string& dir) { mkdir((dir + "/out").c_str(), 0755); },
       {"BASE", "out"}, 5, "0006:0001", "sonda: out: Is a directory\n"},
      {"a master file cut inside a block", [](sonda::BaseImage& i) { i.mst.resize(600); }, nullptr,
       {"BASE", "r.txt"}, 100, "0005:0004",
       "sonda: BASE.MST: fewer than 512 bytes where a block should be\n"},
      {"a field count that overflows",
       [](sonda::BaseImage& i) {
         PatchInt16(i.mst, sonda::MasterOffset(i.places[1]) + 14, 5459);
       },
       nullptr,
       {"BASE", "r.txt", "VER=0"}, 215, "0005:0007",
       "sonda: arithmetic overflow on values read from the base\n"},
      {"a word in att.cfg", nullptr,
       [](const std::string& dir) { WriteFile(dir + "/att.cfg", "1 2 x"); },
       {"BASE", "r.txt"}, 106, "0003:0001",
       "sonda: att.cfg: a number that is not a valid integer\n"},
      {"a report name that names the base's master file", nullptr, nullptr, {"BASE", "base.mst"}, 5,
       "0006:0007", "sonda: base.mst: names the base's master file BASE.MST, which is only ever read\n"},
  };
  // clang-format on
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.args[1] == "/dev/full" && !PathExists("/dev/full")) continue;
    const std::string dir = MakeTempDir();
    sonda::BasePlan spec;
    for (int i = 0; i < 3; ++i) spec.records.push_back(sonda::MakeRecord({{10, "abc"}}));
    sonda::BaseImage image = sonda::BuildBase(spec);
    if (c.harm) c.harm(image);
    ASSERT_TRUE(sonda::SaveBase(dir, "BASE", image));
    if (c.prepare) c.prepare(dir);
    RunResult r = RunSonda(c.args, dir);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %s.\n", c.code, c.place);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.output, line);
    EXPECT_EQ(r.errors, c.words);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

}  // namespace
}  // namespace sonda_test
