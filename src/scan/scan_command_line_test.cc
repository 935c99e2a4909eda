// The command line of sonda-scan: what is read from it, and what is refused.
#include "scan/scan_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonda {
namespace {

std::string Parse(std::vector<const char*> args, ScanCommand& command) {
  args.insert(args.begin(), "sonda-scan");
  return ParseScanCommand(int(args.size()), args.data(), command);
}

TEST(ScanCommandLineTest, OptionsBeforeAndAfterOperands) {
  ScanCommand c;
  ASSERT_EQ(Parse({"a", "--json", "-j", "3", "b", "--records", "--baseline=old.jsonl"}, c), "");
  EXPECT_TRUE(c.json);
  EXPECT_TRUE(c.records);
  EXPECT_EQ(c.jobs, 3);
  EXPECT_EQ(c.baseline, "old.jsonl");
  EXPECT_EQ(c.operands, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(Parse({"-j12", "--baseline", "x", "a"}, c), "");
  EXPECT_EQ(c.jobs, 12);
  EXPECT_EQ(c.baseline, "x");
  EXPECT_FALSE(c.json);
  EXPECT_EQ(c.html, "");
  ASSERT_EQ(Parse({"a", "--html", "map.html", "b"}, c), "");
  EXPECT_EQ(c.html, "map.html");
  EXPECT_EQ(c.operands, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(Parse({"--html=--json", "a"}, c), "");
  EXPECT_EQ(c.html, "--json");
  EXPECT_FALSE(c.json);
}

TEST(ScanCommandLineTest, DoubleDashEndsOptions) {
  ScanCommand c;
  ASSERT_EQ(Parse({"--json", "--", "--records", "-j", "-"}, c), "");
  EXPECT_TRUE(c.json);
  EXPECT_FALSE(c.records);
  EXPECT_EQ(c.operands, (std::vector<std::string>{"--records", "-j", "-"}));
}

TEST(ScanCommandLineTest, HelpVersionAndExplainNeedNoBase) {
  ScanCommand c;
  ASSERT_EQ(Parse({"--help"}, c), "");
  EXPECT_TRUE(c.help);
  ASSERT_EQ(Parse({"--version"}, c), "");
  EXPECT_TRUE(c.version);
  ASSERT_EQ(Parse({"--explain"}, c), "");
  EXPECT_TRUE(c.explain);
  EXPECT_TRUE(c.operands.empty());
  ASSERT_EQ(Parse({"record-locked", "--explain", "vanished"}, c), "");
  EXPECT_EQ(c.operands, (std::vector<std::string>{"record-locked", "vanished"}));
}

TEST(ScanCommandLineTest, QuietAndRenamedBaseline) {
  ScanCommand c;
  ASSERT_EQ(Parse({"-q", "a"}, c), "");
  EXPECT_TRUE(c.quiet);
  ASSERT_EQ(Parse({"a", "--quiet", "--baseline", "b", "--baseline-renamed"}, c), "");
  EXPECT_TRUE(c.quiet);
  EXPECT_TRUE(c.baseline_renamed);
}

TEST(ScanCommandLineTest, Refused) {
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"--json"},
      {"--bogus", "a"},
      {"-x", "a"},
      {"-j", "0", "a"},
      {"-j", "-2", "a"},
      {"-j", "two", "a"},
      {"-j1000000", "a"},
      {"a", "-j"},
      {"a", "--baseline"},
      {"a", "--baseline="},
      {"a", "--baseline", "x", "--baseline", "y"},
      {"a", "--html"},
      {"a", "--html="},
      {"a", "--html", "-"},
      {"a", "--html", "x", "--html=y"},
      {""},
      {"a", "--baseline-renamed"},
      {"--explain", "--json"},
      {"--explain", "-j", "2", "record-locked"},
      {"--explain", "-q"},
  };
  for (const auto& args : cases) {
    ScanCommand c;
    const std::string problem = Parse(args, c);
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    EXPECT_NE(problem, "");
  }
}

}  // namespace
}  // namespace sonda
