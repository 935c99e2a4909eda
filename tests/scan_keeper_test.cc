// sonda-scan as a keeper reads it: every base of a directory accounted for
// (entries that cannot be a base's file, a base as deep as the tree goes),
// each base's files found in letter case as sonda finds them, names that
// cannot rewrite the terminal, the text within 80 columns with its totals,
// and --explain for every code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "engine/finding_codes.h"
#include "run_scan.h"
#include "scan_fixtures.h"

namespace sonda_test {
namespace {

using nlohmann::json;

sonda::BaseImage DamagedImage() {
  sonda::BaseImage image = sonda::BuildBase(ScanRecords(20));
  SetXrefEntry(image, 3, 100);
  return image;
}

// base -> verdict of every summary line.
std::map<std::string, std::string> Verdicts(const std::string& out) {
  std::map<std::string, std::string> verdicts;
  for (const std::string& line : Lines(out)) {
    const json o = json::parse(line);
    if (o["type"] == "summary") verdicts[o["base"]] = o["verdict"];
  }
  return verdicts;
}

// l/l/.../DEEP, 71 directories down.
std::string DeepBase() {
  std::string path;
  for (int level = 0; level < 71; ++level) path += "l/";
  return path + "DEEP";
}

// Entries no search may leave out: each is a base in the output, read or
// not, and counts in the exit status.
TEST(ScanKeeperTest, EveryEntryOfADirectory) {
  struct Case {
    const char* name;
    void (*make)(const std::string& dir);
    std::map<std::string, std::string> verdicts;  // by path below the directory
    int status;
  };
  const Case cases[] = {
      {"a named pipe",
       [](const std::string& d) {
         WriteScanBase(d, "GOOD", sonda::BuildBase(ScanRecords(5)));
         ASSERT_EQ(mkfifo((d + "/PIPE.mst").c_str(), 0644), 0);
         WriteFile(d + "/PIPE.xrf", std::string(512, '\0'));
       },
       {{"GOOD", "clean"}, {"PIPE", "unreadable"}},
       3},
      {"a device",
       [](const std::string& d) {
         ASSERT_EQ(symlink("/dev/null", (d + "/DEV.MST").c_str()), 0);
         WriteFile(d + "/DEV.XRF", std::string(512, '\0'));
       },
       {{"DEV", "unreadable"}},
       3},
      {"a link to nothing",
       [](const std::string& d) {
         ASSERT_EQ(symlink("nowhere", (d + "/LINK.mst").c_str()), 0);
         WriteFile(d + "/LINK.xrf", std::string(512, '\0'));
       },
       {{"LINK", "unreadable"}},
       3},
      {"a damaged base 71 directories down",
       [](const std::string& d) {
         std::string deep = d;
         for (int level = 0; level < 71; ++level) {
           deep += "/l";
           ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
         }
         WriteScanBase(deep, "DEEP", DamagedImage());
       },
       {{DeepBase(), "damaged"}},
       2},
      {"two masters that differ in letter case, one cross-reference file",
       [](const std::string& d) {
         WriteScanBase(d, "CDS", sonda::BuildBase(ScanRecords(5)));
         WriteFile(d + "/cds.mst", ReadFile(d + "/CDS.MST"));
       },
       {{"CDS.MST", "clean"}, {"cds.mst", "clean"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeTempDir();
    c.make(dir);
    const ScanRun run = RunScan({"--json", dir});
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    std::map<std::string, std::string> seen;
    for (const auto& [base, verdict] : Verdicts(run.out))
      seen[base.substr(dir.size() + 1)] = verdict;
    EXPECT_EQ(seen, c.verdicts);
    // The text has each of them too.
    const ScanRun text = RunScan({dir});
    EXPECT_EQ(text.exit_code, c.status);
    for (const auto& [name, verdict] : c.verdicts) {
      EXPECT_NE(text.out.find(dir + "/" + name + "\n"), std::string::npos) << text.out;
    }
  }
}

// Where sonda reads a base, so does sonda-scan: each file by itself, in
// any letter case, named by its path or by one of its files.
TEST(ScanKeeperTest, LetterCaseAsSondaFindsIt) {
  struct Case {
    const char* master;
    const char* xref;
    const char* operand;
  };
  const Case cases[] = {
      {"CDS.MST", "cds.xrf", "CDS"},
      {"CDS.MST", "cds.xrf", "cds"},
      {"cds.mst", "CDS.XRF", "Cds"},
      {"CDS.MST", "CDS.XRF", "cds"},
      {"lilacs30.mst", "lilacs30.xrf", "LILACS30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.master) + " " + c.xref + " as " + c.operand);
    const std::string dir = MakeTempDir();
    WriteScanBase(dir, "T", sonda::BuildBase(ScanRecords(7)));
    ASSERT_EQ(rename((dir + "/T.MST").c_str(), (dir + "/" + c.master).c_str()), 0);
    ASSERT_EQ(rename((dir + "/T.XRF").c_str(), (dir + "/" + c.xref).c_str()), 0);
    const RunResult classic = RunSonda({dir + "/" + c.operand, dir + "/report.txt", "VER=0"});
    ASSERT_EQ(classic.exit_code, 0) << classic.output << classic.errors;
    for (const std::string& operand :
         {dir + "/" + c.operand, dir + "/" + c.master, dir + "/" + c.xref}) {
      const ScanRun run = RunScan({operand});
      EXPECT_EQ(run.exit_code, 0) << operand << ": " << run.err;
    }
    const ScanRun whole = RunScan({"--json", dir});
    EXPECT_EQ(whole.exit_code, 0) << whole.err;
  }
}

// A name made to move the cursor and paint "verdict clean" over a damaged
// base's lines is shown escaped, in the text and on standard error.
TEST(ScanKeeperTest, NamesCannotRewriteTheTerminal) {
  const std::string dir = MakeTempDir();
  const std::string trap = dir +
                           "/\x1b[2A\x1b[K  verdict   clean\r\xc2\x9b"
                           "1m\xe9\\";
  ASSERT_EQ(mkdir(trap.c_str(), 0755), 0);
  WriteScanBase(trap, "B", DamagedImage());
  WriteFile(trap + "/LONE.mst", std::string(512, '\0'));
  const std::string shown = dir + "/\\033[2A\\033[K  verdict   clean\\r\\302\\2331m\\351\\\\";
  const ScanRun run = RunScan({dir, trap + "/MISSING"});
  EXPECT_EQ(run.exit_code, 3);
  for (const std::string* stream : {&run.out, &run.err}) {
    for (char c : *stream) {
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c) << " in " << *stream;
    }
    EXPECT_EQ(stream->find("\xc2\x9b"), std::string::npos);
  }
  EXPECT_NE(run.out.find(shown + "/B\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(shown + "/LONE\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("sonda-scan: no master file " + shown + "/MISSING.mst"), std::string::npos)
      << run.err;
  // JSON keeps the name's bytes, escaped its own way.
  const ScanRun json_run = RunScan({"--json", trap + "/B"});
  const json base = json::parse(Lines(json_run.out)[1]);
  EXPECT_EQ(base["base_bytes"].get<std::string>().size(), 2 * (trap + "/B").size());
}

// The text of a directory: lines within 80 columns but for a path longer
// than a line, an unreadable base's section with its reason, and the
// totals at the end, quiet or not.
TEST(ScanKeeperTest, TheTextOfADirectory) {
  const std::string dir = MakeTempDir();
  WriteScanBase(dir, "CLEAN", sonda::BuildBase(ScanRecords(20)));
  WriteScanBase(dir, "MIXED", MixedImage());
  WriteScanBase(dir, "SHOWCASE", ShowcaseImage());
  WriteFile(dir + "/LONE.mst", std::string(512, '\0'));
  const std::string long_dir = dir + "/" + std::string(90, 'd');
  ASSERT_EQ(mkdir(long_dir.c_str(), 0755), 0);
  WriteScanBase(long_dir, "FAR", LockedImage());
  const std::string totals =
      "totals    5 bases: 1 clean, 1 with warnings, 2 damaged, 1 unreadable; findings:";
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "all");
    const ScanRun run = quiet ? RunScan({"-q", dir}) : RunScan({dir});
    EXPECT_EQ(run.exit_code, 3);
    const std::vector<std::string> lines = Lines(run.out);
    for (const std::string& line : lines) {
      if (line.size() <= 80) continue;
      // Only a word longer than a line goes past it: a path.
      const size_t text = line.find_first_not_of(' ');
      EXPECT_EQ(line.find(' ', text), std::string::npos) << line;
      EXPECT_NE(line.find(std::string(90, 'd')), std::string::npos) << line;
    }
    EXPECT_EQ(run.out.find(dir + "/CLEAN\n") == std::string::npos, quiet) << run.out;
    EXPECT_NE(run.out.find(dir + "/LONE\n  reason    no cross-reference file"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  verdict   unreadable\n"), std::string::npos);
    EXPECT_NE(run.out.find("MFN 700-719"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("MFN 1801-1805"), std::string::npos) << run.out;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind(totals, 0), 0u) << lines[lines.size() - 2];
  }
  // One base named alone ends with its own verdict.
  EXPECT_EQ(Lines(RunScan({dir + "/CLEAN"}).out).back(), "");
}

TEST(ScanKeeperTest, ExplainEveryCode) {
  const ScanRun all = RunScan({"--explain"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  std::vector<std::string> codes;
  for (const std::string& line : Lines(all.out)) {
    EXPECT_LE(line.size(), 80u) << line;
    if (!line.empty() && line[0] != ' ') codes.push_back(line.substr(0, line.find(' ')));
  }
  ASSERT_EQ(codes.size(), size_t(sonda::kFindingCodes));
  for (int c = 0; c < sonda::kFindingCodes; ++c) {
    EXPECT_EQ(codes[size_t(c)], sonda::CodeName(sonda::FindingCode(c)));
  }
  const ScanRun two = RunScan({"--explain", "record-locked", "xref-lost-record"});
  EXPECT_EQ(two.exit_code, 0);
  EXPECT_EQ(two.out.rfind("record-locked (warning)\n  Message:    the record length is", 0), 0u)
      << two.out;
  EXPECT_NE(two.out.find("\n  What to do: When no one is editing the record"), std::string::npos);
  EXPECT_NE(two.out.find("\nxref-lost-record (damage)\n"), std::string::npos);
  const ScanRun unknown = RunScan({"--explain", "record-locked", "no-such-code"});
  EXPECT_EQ(unknown.exit_code, 4);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("no finding code 'no-such-code'"), std::string::npos);
  EXPECT_NE(unknown.err.find("Try 'sonda-scan --help'"), std::string::npos);
}

}  // namespace
}  // namespace sonda_test
