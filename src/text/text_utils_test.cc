#include "text/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "text/decimal.h"
#include "text/text_test_support.h"

namespace sonda {
namespace {

std::string S(const ShortText& t) { return ToString(t); }

TEST(ShortTextTest, MakeTextCutsAt255AndConcatStopsThere) {
  EXPECT_EQ(MakeText(std::string(300, 'a')).length, 255);
  ShortText full = MakeText(std::string(250, 'a'));
  EXPECT_EQ(Concat(full, "bcdefgh").length, 255);
  EXPECT_EQ(S(Concat(MakeText("ab"), MakeText("cd"))), "abcd");
}

TEST(TextUtilsTest, SpacesAndPadding) {
  EXPECT_EQ(S(Spaces(0)), "");
  EXPECT_EQ(S(Spaces(255)), std::string(255, ' '));
  struct Case { const char* text; uint8_t width; const char* left; const char* right; };
  const Case cases[] = {
      {"abc", 8, "     abc", "abc     "}, {"abc", 3, "abc", "abc"}, {"abc", 2, "abc", "abc"},
      {"abc", 0, "abc", "abc"},          {"", 4, "****", "****"},
  };
  for (const Case& c : cases) {
    char fill = *c.text ? ' ' : '*';
    EXPECT_EQ(S(PadLeft(MakeText(c.text), fill, c.width)), c.left) << c.text << c.width;
    EXPECT_EQ(S(PadRight(MakeText(c.text), fill, c.width)), c.right) << c.text << c.width;
  }
}

TEST(TextUtilsTest, UpperCaseChangesOnlyAtoZ) {
  EXPECT_EQ(S(UpperCase(MakeText(""))), "");
  EXPECT_EQ(S(UpperCase(MakeText("ini=$1f {z}\x82\xa4"))), "INI=$1F {Z}\x82\xa4");
}

TEST(TextUtilsTest, TrimLeadingAndSubstring) {
  EXPECT_EQ(S(TrimLeading(MakeText("   "))), "");
  EXPECT_EQ(S(TrimLeading(MakeText("  \tx "))), "\tx ");
  EXPECT_EQ(S(TrimLeading(MakeText(""))), "");
  EXPECT_EQ(S(Substring(MakeText("abcdef"), 0, 2)), "ab");
  EXPECT_EQ(S(Substring(MakeText("abcdef"), 1, 2)), "ab");
  EXPECT_EQ(S(Substring(MakeText("abcdef"), 5, 100)), "ef");
  EXPECT_EQ(S(Substring(MakeText("abcdef"), 7, 1)), "");
  EXPECT_EQ(S(Substring(MakeText("abcdef"), 2, 0)), "");
  EXPECT_EQ(S(Substring(MakeText("abcdef"), 2, -4)), "");
  EXPECT_EQ(TextLength(MakeText("abc")), 3);
}

TEST(TextUtilsTest, NumberText) {
  struct Case { double value; uint8_t decimals; const char* text; };
  const Case cases[] = {
      {0, 0, "0"},           {742, 0, "742"},
      {-5, 0, "-5"},         {2.5, 0, "3"},
      {-2.5, 0, "-3"},       {-0.4, 0, "-0"},
      {3.14159, 2, "3.14"},  {1, 25, "1.000000000000000000"},
      {1e20, 0, "10000000000000000000"},
      {-2147483648.0, 0, "-2147483648"},
      {2147483647.0, 0, "2147483647"},
      {255, 0, "255"},       {-32768, 0, "-32768"},
      {0.5, 0, "1"},         {9.995, 2, "9.99"},  // 9.995 is stored just below the half
      {99.5, 0, "100"},      {0.05, 1, "0.1"},
      {123456789012345678901.0, 0, "12345678901234568400"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(NumberText(c.value, c.decimals)), c.text) << c.value;
}

TEST(TextUtilsTest, IntegerDigitsMatchesNumberText) {
  const int32_t values[] = {0, 1, -1, 9, 10, -10, 742, 2147483647, -2147483647 - 1, 65536};
  for (int32_t v : values) {
    char out[12];
    int n = IntegerDigits(v, out);
    EXPECT_EQ(std::string(out, size_t(n)), S(NumberText(v, 0)));
  }
}

}  // namespace
}  // namespace sonda
