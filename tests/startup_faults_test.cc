// Hostile input at start-up, end to end: command lines with empty, very long
// and non-ASCII arguments, and ATT.CFG files of any bytes and kinds. Every
// one ends in a report, the usage text or a runtime error, and the base is
// never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_sonda.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

constexpr const char* kUsageStart = "          Programa: Verificador - SONDAMF\n";

// A directory with a base of five records, removed at the end.
struct Place {
  std::string dir = MakeTempDir();
  sonda::BaseImage image;

  Place() {
    sonda::BasePlan spec;
    for (int i = 0; i < 5; ++i) spec.records.push_back(sonda::MakeRecord({{10, "abc"}}));
    image = sonda::BuildBase(spec);
    EXPECT_TRUE(sonda::SaveBase(dir, "BASE", image));
  }
  ~Place() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void ExpectBaseUntouched() const {
    EXPECT_EQ(ReadFile(Path("BASE.MST")), image.mst);
    EXPECT_EQ(ReadFile(Path("BASE.XRF")), image.xrf);
  }
};

enum class Outcome { Report, Usage, Error };

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;  // run in the base's directory
  Outcome outcome;
  int code = 0;                  // the exit code
  const char* output = nullptr;  // Error: the whole output; Report: the report file's name
  int report_lines = 0;          // Report: record lines in it
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(StartupFaultTest, HostileCommandLines) {
  const std::string a300 = Repeat('A', 300);
  // clang-format off
  const CommandLineCase cases[] = {
      {"an empty base argument", {"", "r.txt"}, Outcome::Error, 2,
       "Runtime error 002 at 0005:0001.\n"},
      {"an empty report name", {"BASE", ""}, Outcome::Error, 2,
       "Runtime error 002 at 0006:0001.\n"},
      {"both empty", {"", ""}, Outcome::Error, 2, "Runtime error 002 at 0006:0001.\n"},
      {"a base argument of 300 characters, used whole: a name too long for a file",
       {a300, "r.txt"}, Outcome::Error, 3, "Runtime error 003 at 0005:0001.\n"},
      {"a report name of 300 characters, used whole: a name too long for a file",
       {"BASE", a300, "VER=0"}, Outcome::Error, 3, "Runtime error 003 at 0006:0001.\n"},
      {"a base argument ending in a backslash", {"BASE\\", "r.txt"}, Outcome::Error, 3,
       "Runtime error 003 at 0005:0001.\n"},
      {"non-ASCII bytes in the base name", {"\xC3\xA9" "BASE", "r.txt"}, Outcome::Error, 2,
       "Runtime error 002 at 0005:0001.\n"},
      {"non-ASCII bytes in the report name", {"BASE", "r\xFF.txt", "VER=0"}, Outcome::Report, 0,
       "r\xFF.txt", 5},
      {"an empty option", {"BASE", "r.txt", ""}, Outcome::Usage, 1, nullptr},
      {"a non-ASCII letter in an option name", {"BASE", "r.txt", "\xC9NI=5"}, Outcome::Usage, 1,
       nullptr},
      {"an option value of 296 digits is 0", {"BASE", "r.txt", "VER=0", "INI=" + Repeat('9', 296)},
       Outcome::Report, 0, "r.txt", 5},
      {"a non-ASCII byte as the skipped fourth character",
       {"BASE", "r.txt", "VER=0", "ini\xFF" "3"}, Outcome::Report, 0, "r.txt", 3},
      {"a non-ASCII byte as a value is 0", {"BASE", "r.txt", "VER=0", "FIM=\xFF"}, Outcome::Report,
       0, "r.txt", 5},
  };
  // clang-format on
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Place place;
    RunResult r = RunSonda(c.args, place.dir);
    EXPECT_EQ(r.exit_code, c.code) << r.output;
    switch (c.outcome) {
      case Outcome::Error:
        EXPECT_EQ(r.output, c.output);
        break;
      case Outcome::Usage:
        EXPECT_EQ(r.output.rfind(kUsageStart, 0), 0u) << r.output;
        EXPECT_FALSE(PathExists(place.Path("r.txt"))) << "no report before the usage text";
        break;
      case Outcome::Report: {
        EXPECT_EQ(r.output, "OK\n");
        const std::string report = ReadFile(place.Path(c.output));
        int lines = 0;
        for (size_t at = report.find("\r\n"); at != std::string::npos;
             at = report.find("\r\n", at + 2)) {
          ++lines;
        }
        EXPECT_EQ(lines, 5 + c.report_lines);
        break;
      }
    }
    place.ExpectBaseUntouched();
  }
}

// What the ATT.CFG in the current directory holds decides only the colours,
// or stops the program at start-up with 106 before any report exists.
TEST(StartupFaultTest, HostileAttributeFiles) {
  struct Case {
    const char* name;
    std::string bytes;  // the file's bytes; kinds of entry other than a file below
    const char* file_name;
    int code;
  };
  const Case cases[] = {
      {"binary bytes", std::string("\0\xFF\x01\x61\x62\x63", 6), "ATT.CFG", 106},
      {"a word in other letters of the name", "x", "att.cfg", 106},
      {"one digit", "7", "ATT.CFG", 0},
      {"an empty file", "", "ATT.CFG", 0},
      {"text after the seventeenth number", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 garbage",
       "ATT.CFG", 0},
      {"a Ctrl-Z before the garbage", "\x1A garbage", "ATT.CFG", 0},
      {"a number of 100 digits, read in pieces of 32", std::string(99, '0') + "7", "ATT.CFG", 0},
      {"three megabytes of blanks before a word", std::string(3 << 20, ' ') + "x", "ATT.CFG", 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place place;
    WriteFile(place.Path(c.file_name), c.bytes);
    RunResult r = RunSonda({"BASE", "r.txt", "VER=0"}, place.dir);
    EXPECT_EQ(r.exit_code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.output, "OK\n");
    } else {
      EXPECT_EQ(r.output, "Runtime error 106 at 0003:0001.\n");
      EXPECT_FALSE(PathExists(place.Path("r.txt")));
    }
    place.ExpectBaseUntouched();
  }
}

// An ATT.CFG that is not a plain file is no configuration: it is never
// opened, so a pipe with no writer cannot hold the program up.
TEST(StartupFaultTest, AttributeEntriesThatAreNoFile) {
  struct Case {
    const char* name;
    int (*make)(const char* path);
  };
  const Case cases[] = {
      {"a directory", [](const char* path) { return mkdir(path, 0755); }},
      {"a pipe", [](const char* path) { return mkfifo(path, 0644); }},
      {"a link to /dev/zero", [](const char* path) { return symlink("/dev/zero", path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place place;
    ASSERT_EQ(c.make(place.Path("ATT.CFG").c_str()), 0);
    RunResult r = RunSonda({"BASE", "r.txt", "VER=0"}, place.dir);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "OK\n");
    place.ExpectBaseUntouched();
  }
}

}  // namespace
}  // namespace sonda_test
