// From operands to bases: a base named by its path or by one of its files,
// each file found by the letter-case rule sonda reads with; every base
// below a directory in name order, as deep as it goes, and every entry
// named like a master file accounted for.
#include "discovery/base_discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "engine/scan_test_support.h"

namespace sonda_test {
namespace {

void Touch(const std::string& path) { std::ofstream(path) << ""; }

std::vector<sonda::FoundBase> Found(const std::string& operand) {
  std::vector<sonda::FoundBase> found;
  sonda::FindBases(operand, found);
  return found;
}

TEST(FindBasesTest, EachFileByTheLetterCaseRule) {
  const std::string dir = MakeScanDir();
  for (const char* name : {"CDS.mst", "CDS.Xrf", "lower.MST", "lower.XRF", "MIX.MST", "mix.xrf",
                           "both.mst", "BOTH.MST", "both.xrf", "twice.mst.MST", "twice.mst.XRF",
                           "lone.mst", "back\\slash.mst", "back\\slash.xrf"}) {
    Touch(dir + "/" + name);
  }
  ASSERT_EQ(::mkfifo((dir + "/fifo.mst").c_str(), 0644), 0);
  Touch(dir + "/fifo.xrf");
  ASSERT_EQ(::symlink((dir + "/gone.MST").c_str(), (dir + "/dangling.mst").c_str()), 0);
  Touch(dir + "/dangling.xrf");
  struct Case {
    std::string operand;
    std::string shown, master, xref;  // master and xref "" when refused
    std::string says = "";            // a part of the problem
  };
  const std::string d = dir + "/";
  const Case cases[] = {
      {d + "CDS", d + "CDS", d + "CDS.mst", d + "CDS.Xrf"},
      {d + "cds", d + "cds", d + "CDS.mst", d + "CDS.Xrf"},
      {d + "LOWER", d + "LOWER", d + "lower.MST", d + "lower.XRF"},
      {d + "mix", d + "mix", d + "MIX.MST", d + "mix.xrf"},  // each file by itself
      {d + "MIX", d + "MIX", d + "MIX.MST", d + "mix.xrf"},
      {d + "both", d + "both", d + "BOTH.MST", d + "both.xrf"},      // the smallest of two
      {d + "both.mst", d + "both", d + "both.mst", d + "both.xrf"},  // the file named
      {d + "CDS.MST", d + "CDS", d + "CDS.mst", d + "CDS.Xrf"},
      {d + "cds.xrf", d + "cds", d + "CDS.mst", d + "CDS.Xrf"},
      {d + "twice.mst", d + "twice.mst", d + "twice.mst.MST", d + "twice.mst.XRF"},
      {d + "back\\slash", d + "back\\slash", d + "back\\slash.mst", d + "back\\slash.xrf"},
      {d + "lone", d + "lone", "", "", "no cross-reference file " + d + "lone.xrf"},
      {d + "none", d + "none", "", "", "no master file " + d + "none.mst"},
      {d + "nodir/CDS", d + "nodir/CDS", "", "", "no master file"},
      {d + "fifo", d + "fifo", "", "", d + "fifo.mst is not a plain file"},
      {d + "dangling", d + "dangling", "", "", d + "dangling.mst is a symbolic link to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    const std::vector<sonda::FoundBase> found = Found(c.operand);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].files.shown, c.shown);
    EXPECT_EQ(found[0].relative, c.shown.substr(c.shown.rfind('/') + 1));
    if (c.master.empty()) {
      EXPECT_NE(found[0].problem.find(c.says), std::string::npos) << found[0].problem;
      continue;
    }
    EXPECT_EQ(found[0].problem, "");
    EXPECT_EQ(found[0].files.master, c.master);
    EXPECT_EQ(found[0].files.xref, c.xref);
  }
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
  const std::vector<sonda::FoundBase> found = Found(dir + "/");
  std::vector<std::string> shown, relative;
  for (const sonda::FoundBase& f : found) {
    shown.push_back(f.files.shown);
    relative.push_back(f.relative);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{dir + "/a", dir + "/b/inner/y", dir + "/b/z",
                                             dir + "/c", dir + "/d"}));
  EXPECT_EQ(relative, (std::vector<std::string>{"a", "b/inner/y", "b/z", "c", "d"}));
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[1].files.xref, dir + "/b/inner/y.XRF");
  EXPECT_NE(found[4].problem.find("no cross-reference file"), std::string::npos);
  const std::vector<sonda::FoundBase> none = Found(dir + "/empty");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_NE(none[0].problem.find("no base found"), std::string::npos);
}

// Every entry named like a master file is a base, one that can be scanned
// or one that cannot and why; masters that differ only in letter case are
// each named by their file.
TEST(FindBasesTest, EveryMasterEntryBelowADirectory) {
  const std::string dir = MakeScanDir();
  for (const char* name : {"A.Mst", "A.mst", "A.XRF", "A.mst.bak", "A.b.mst", "A.b.xrf", "A-1.mst",
                           "A-1.xrf", "AB.xrf", "B.mst", "cds.MST", "CDS.mst", "cds.xrf",
                           "dangling.xrf", "fifo.xrf", "M.MST", "m.xrf"}) {
    Touch(dir + "/" + name);
  }
  ::mkdir((dir + "/B.xrf").c_str(), 0755);
  ASSERT_EQ(::mkfifo((dir + "/fifo.mst").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((dir + "/gone").c_str(), (dir + "/dangling.mst").c_str()), 0);
  const std::vector<sonda::FoundBase> found = Found(dir);
  struct Expected {
    const char* shown;
    const char* master;
    const char* xref;  // "" with a problem
    const char* says;
  };
  const Expected expected[] = {
      {"A-1", "A-1.mst", "A-1.xrf", ""},
      {"A.Mst", "A.Mst", "A.XRF", ""},
      {"A.b", "A.b.mst", "A.b.xrf", ""},
      {"A.mst", "A.mst", "A.XRF", ""},
      {"B", "B.mst", "", "B.xrf is a directory"},
      {"CDS.mst", "CDS.mst", "cds.xrf", ""},
      {"M", "M.MST", "m.xrf", ""},
      {"cds.MST", "cds.MST", "cds.xrf", ""},
      {"dangling", "", "", "dangling.mst is a symbolic link to nothing"},
      {"fifo", "", "", "fifo.mst is not a plain file"},
  };
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.shown);
    EXPECT_EQ(found[i].files.shown, dir + "/" + e.shown);
    EXPECT_EQ(found[i].relative, e.shown);
    if (*e.xref != '\0') {
      EXPECT_EQ(found[i].files.master, dir + "/" + e.master);
      EXPECT_EQ(found[i].files.xref, dir + "/" + e.xref);
      EXPECT_EQ(found[i].problem, "");
    } else {
      EXPECT_NE(found[i].problem.find(dir + "/" + e.says), std::string::npos) << found[i].problem;
    }
  }
}

// A tree deeper than any fixed limit: its deepest base is found, as is a
// directory that cannot be read.
TEST(FindBasesTest, NoDepthLeftOut) {
  const std::string dir = MakeScanDir();
  std::string deep = dir;
  for (int level = 0; level < 100; ++level) {
    deep += "/d";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  Touch(deep + "/X.MST");
  Touch(deep + "/X.XRF");
  const std::vector<sonda::FoundBase> found = Found(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].files.shown, deep + "/X");
  EXPECT_EQ(found[0].problem, "");
  if (::geteuid() == 0) return;  // root reads any directory
  const std::string closed = dir + "/closed";
  ASSERT_EQ(::mkdir(closed.c_str(), 0), 0);
  const std::vector<sonda::FoundBase> with_closed = Found(dir);
  ASSERT_EQ(with_closed.size(), 2u);
  EXPECT_EQ(with_closed[0].files.shown, closed);
  EXPECT_NE(with_closed[0].problem.find("cannot read the directory"), std::string::npos);
  ::chmod(closed.c_str(), 0755);
}

}  // namespace
}  // namespace sonda_test
