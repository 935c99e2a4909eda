// From operands to bases: a base named by its path, every base below a
// directory in name order, and the names that are used whole or refused.
#include "discovery/base_discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

void Touch(const std::string& path) { std::ofstream(path) << ""; }

TEST(FindBasesTest, ExtensionsInAnyCaseTheNameAsGiven) {
  const std::string dir = MakeScanDir();
  Touch(dir + "/CDS.mst");
  Touch(dir + "/CDS.Xrf");
  Touch(dir + "/lower.MST");
  Touch(dir + "/lower.XRF");
  struct Case {
    std::string operand;
    std::string master;  // "" when it is refused
  };
  const Case cases[] = {
      {dir + "/CDS", dir + "/CDS.mst"},
      {dir + "/lower", dir + "/lower.MST"},
      {dir + "/cds", ""},  // another name's case is never taken
      {dir + "/LOWER", ""},
      {dir + "/CDS.mst", ""},  // a base is named without its extension
      {dir + "/none", ""},
      {dir + "/nodir/CDS", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    std::vector<sonda::FoundBase> found;
    sonda::FindBases(c.operand, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].files.shown, c.operand);
    EXPECT_EQ(found[0].files.master, c.master.empty() ? "" : c.master);
    EXPECT_EQ(found[0].problem.empty(), !c.master.empty()) << found[0].problem;
  }
  std::vector<sonda::FoundBase> found;
  sonda::FindBases(dir + "/CDS.mst", found);
  EXPECT_NE(found[0].problem.find("without its extension"), std::string::npos);
}

TEST(FindBasesTest, DirectoriesInNameOrderDepthFirst) {
  const std::string dir = MakeScanDir();
  ::mkdir((dir + "/b").c_str(), 0755);
  ::mkdir((dir + "/b/inner").c_str(), 0755);
  ::mkdir((dir + "/empty").c_str(), 0755);
  for (const char* stem : {"/a", "/c", "/b/z", "/b/inner/y"}) {
    Touch(dir + stem + ".MST");
    Touch(dir + stem + ".XRF");
  }
  Touch(dir + "/d.mst");  // no cross-reference file
  Touch(dir + "/e.xrf");  // no master file: no base
  Touch(dir + "/notes.txt");
  // A link to a directory is not followed (it could lead back up).
  ASSERT_EQ(::symlink(dir.c_str(), (dir + "/loop").c_str()), 0);
  std::vector<sonda::FoundBase> found;
  sonda::FindBases(dir + "/", found);
  std::vector<std::string> shown;
  for (const sonda::FoundBase& f : found) shown.push_back(f.files.shown);
  EXPECT_EQ(shown, (std::vector<std::string>{dir + "/a", dir + "/b/inner/y", dir + "/b/z",
                                             dir + "/c", dir + "/d"}));
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[1].files.xref, dir + "/b/inner/y.XRF");
  EXPECT_NE(found[4].problem.find("no cross-reference file"), std::string::npos);
  std::vector<sonda::FoundBase> none;
  sonda::FindBases(dir + "/empty", none);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_NE(none[0].problem.find("no base found"), std::string::npos);
}

// Names that begin alike stand together in name order: each base takes the
// first of its files in that order, and no other name is taken for it.
TEST(FindBasesTest, NamesThatBeginAlike) {
  const std::string dir = MakeScanDir();
  for (const char* name : {"A.Mst", "A.mst", "A.XRF", "A.mst.bak", "A.b.mst", "A.b.xrf", "A-1.mst",
                           "A-1.xrf", "AB.xrf", "B.mst"}) {
    Touch(dir + "/" + name);
  }
  ::mkdir((dir + "/B.xrf").c_str(), 0755);
  std::vector<sonda::FoundBase> found;
  sonda::FindBases(dir, found);
  struct Expected {
    const char* shown;
    const char* master;
    const char* xref;  // "" with a problem
  };
  const Expected expected[] = {
      {"A-1", "A-1.mst", "A-1.xrf"},
      {"A", "A.Mst", "A.XRF"},
      {"A.b", "A.b.mst", "A.b.xrf"},
      {"B", "B.mst", ""},
  };
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(expected[i].shown);
    EXPECT_EQ(found[i].files.shown, dir + "/" + expected[i].shown);
    EXPECT_EQ(found[i].files.master, dir + "/" + expected[i].master);
    if (*expected[i].xref != '\0') {
      EXPECT_EQ(found[i].files.xref, dir + "/" + expected[i].xref);
      EXPECT_EQ(found[i].problem, "");
    } else {
      EXPECT_NE(found[i].problem.find("B.xrf of " + dir + "/B is not a plain file"),
                std::string::npos)
          << found[i].problem;
    }
  }
}

}  // namespace
}  // namespace sonda_test
