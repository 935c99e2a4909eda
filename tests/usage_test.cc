// A command line that cannot be used: banner, usage text, exit code 1, and
// nothing created.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_sonda.h"

namespace sonda_test {
namespace {

const char kSyntax[] =
    "\n"
    "Sintaxe: SONDA caminho\\nome-base Arq-saida [INI=mfn-inicial\n"
    "             [FIM=mfn-final] [VER=n]\n";

void ExpectUsage(const RunResult& r) {
  EXPECT_EQ(r.exit_code, 1);
  // Two banner lines: the first ends with the title, the second starts with
  // the maker's name after four blanks.
  size_t first_end = r.output.find('\n');
  ASSERT_NE(first_end, std::string::npos) << r.output;
  std::string line1 = r.output.substr(0, first_end);
  EXPECT_EQ(line1.substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(line1.size(), 10u + 10 + 14 + 7);
  EXPECT_EQ(line1.substr(line1.size() - 7), "SONDAMF");
  size_t second_end = r.output.find('\n', first_end + 1);
  ASSERT_NE(second_end, std::string::npos);
  std::string line2 = r.output.substr(first_end + 1, second_end - first_end - 1);
  EXPECT_EQ(line2.size(), 4u + 13 + 2 + 24 + 1 + 3 + 10);
  EXPECT_EQ(line2.substr(0, 4), "    ");
  EXPECT_EQ(line2.substr(4 + 13, 2), ", ");
  EXPECT_EQ(line2.substr(4 + 13 + 2 + 24, 4), "  - ");
  EXPECT_EQ(r.output.substr(second_end + 1), kSyntax);
}

TEST(UsageTest, BadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"base"},
      {"base", "report.txt", "XYZ=1"},
      {"base", "report.txt", "IN"},
      {"base", "report.txt", "INI=1", ""},
      {"base", "report.txt", "FIM=1", "VER=2", "INIX", "BAD"},
  };
  for (const auto& args : cases) {
    std::string dir = MakeTempDir();
    SCOPED_TRACE(args.size() > 2 ? args.back() : std::to_string(args.size()));
    RunResult r = RunSonda(args, dir);
    ExpectUsage(r);
    EXPECT_FALSE(PathExists(dir + "/report.txt"));
  }
}

TEST(UsageTest, LongAndNonAsciiArgumentsAreCommandLinesLikeAnyOther) {
  std::string dir = MakeTempDir();
  std::string long_option = "INI=" + std::string(400, '9');
  RunResult r = RunSonda({"base", "report.txt", "\xff\xfe=1"}, dir);
  ExpectUsage(r);
  r = RunSonda({"base", "report.txt", "Q" + long_option}, dir);
  ExpectUsage(r);
  EXPECT_FALSE(PathExists(dir + "/report.txt"));
}

}  // namespace
}  // namespace sonda_test
