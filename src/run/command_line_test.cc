#include "run/command_line.h"

#include <gtest/gtest.h>

#include "run/check_run.h"

namespace sonda {
namespace {

TEST(OptionNumberTest, NumberRule) {
  struct Case { const char* value; int32_t number; };
  const Case cases[] = {
      {"", 0},          {"5", 5},          {"  12", 12},     {"+7", 7},
      {"-7", -7},       {"$10", 16},       {"$1f", 31},      {"$1F", 31},
      {"$FFFFFFFF", -1}, {"-$10", -16},    {"$80000000", -2147483647 - 1},
      {"2147483647", 2147483647},          {"-2147483648", -2147483647 - 1},
      {"2147483648", 0}, {"-2147483649", 0}, {"$100000000", 0},
      {"$000000010", 16}, {"7x", 0},       {"12 ", 0},       {"+", 0},
      {"-", 0},         {"$", 0},          {"+-1", 0},       {"$G", 0},
      {"abc", 0},       {"1.5", 0},        {"\t5", 0},       {"- 5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OptionNumber(MakeText(c.value)), c.number) << c.value;
}

TEST(ReadOptionTest, NamesAndValues) {
  struct Case { const char* arg; bool known; int32_t first, last, interval; };
  const Case cases[] = {
      {"INI=5", true, 5, 0, 1},    {"ini=5", true, 5, 0, 1},   {"Fim=9", true, 0, 9, 1},
      {"VER=100", true, 0, 0, 100}, {"VER10", true, 0, 0, 0},  {"VER=", true, 0, 0, 0},
      {"INI", true, 0, 0, 1},      {"INI:$10", true, 16, 0, 1}, {"FIM=abc", true, 0, 0, 1},
      {"XYZ=1", false, 0, 0, 1},   {"IN", false, 0, 0, 1},     {"", false, 0, 0, 1},
      {"INIX-7", true, -7, 0, 1},   {"INIX=-7", true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    RunSettings s;
    EXPECT_EQ(ReadOption(MakeText(c.arg), s), c.known) << c.arg;
    EXPECT_EQ(s.first_mfn, c.first) << c.arg;
    EXPECT_EQ(s.last_mfn, c.last) << c.arg;
    EXPECT_EQ(s.progress_interval, c.interval) << c.arg;
  }
}

TEST(ReadOptionTest, LaterOptionReplacesEarlier) {
  RunSettings s;
  ReadOption(MakeText("INI=5"), s);
  ReadOption(MakeText("INI=9"), s);
  EXPECT_EQ(s.first_mfn, 9);
}

TEST(SplitBaseArgumentTest, OnlyBackslashSeparates) {
  struct Case { const char* arg; const char* path; const char* name; };
  const Case cases[] = {
      {"C:\\BASES\\CDS", "C:\\BASES\\", "CDS"}, {"CDS", "", "CDS"},
      {"C:CDS", "", "C:CDS"},                    {"bases/CDS", "", "bases/CDS"},
      {"bases\\", "bases\\", ""},                 {"", "", ""},
      {"a\\b\\c\\lilacs30", "a\\b\\c\\", "lilacs30"},
  };
  for (const Case& c : cases) {
    RunSettings s;
    SplitBaseArgument(c.arg, s);
    EXPECT_EQ(s.base_path, c.path) << c.arg;
    EXPECT_EQ(s.base_name, c.name) << c.arg;
  }
}

TEST(SettleRangeTest, AgainstNextMfn) {
  struct Case { int32_t next_mfn, first, last, want_first, want_last; };
  const Case cases[] = {
      {101, 0, 101, 1, 101},  {101, 0, 102, 1, 100}, {101, 0, 0, 1, 100},
      {101, 0, -3, 1, -3},    {101, -7, 50, 1, 50},  {101, 500, 0, 500, 100},
      {1, 0, 0, 1, 0},        {0, 0, 0, 1, -1},      {-5, 3, 0, 3, -6},
  };
  for (const Case& c : cases) {
    RunSettings s;
    s.first_mfn = c.first;
    s.last_mfn = c.last;
    ASSERT_TRUE(SettleRange(s, c.next_mfn));
    EXPECT_EQ(s.first_mfn, c.want_first) << c.next_mfn << " " << c.last;
    EXPECT_EQ(s.last_mfn, c.want_last) << c.next_mfn << " " << c.last;
  }
  RunSettings s;
  EXPECT_FALSE(SettleRange(s, -2147483647 - 1));
}

}  // namespace
}  // namespace sonda
