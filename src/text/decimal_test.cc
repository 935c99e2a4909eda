// Decimal text of whole numbers: every width, and both sides of every power
// of ten, against the library's own text of the number; the column forms
// write their digits where they say and nothing beyond the bytes they may
// take.
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sonda {
namespace {

// Both sides of every power of ten up to `limit`, each also negated when
// `negatives`, and the ends of the 32-bit range.
std::vector<int64_t> EdgeValues(int64_t limit, bool negatives) {
  std::vector<int64_t> values = {0};
  for (int64_t power = 1; power <= 1000000000; power *= 10) {
    for (int64_t v : {power - 1, power, power + 1, 2 * power, 9 * power, 9 * power + 99}) {
      if (v > limit) continue;
      values.push_back(v);
      if (negatives) values.push_back(-v);
    }
  }
  return values;
}

// IntegerWidth tells the length beforehand, and IntegerDigitsBefore writes
// the same text back to front.
TEST(IntegerDigitsTest, EveryWidth) {
  std::vector<int64_t> values = EdgeValues(INT32_MAX, true);
  values.insert(values.end(), {INT32_MAX, INT32_MIN, INT32_MIN + 1});
  for (int64_t v : values) {
    SCOPED_TRACE(v);
    char out[12];
    std::memset(out, '#', sizeof out);
    const int n = IntegerDigits(int32_t(v), out);
    EXPECT_EQ(std::string(out, size_t(n)), std::to_string(v));
    EXPECT_EQ(out[n], '#');  // nothing written past the text
    EXPECT_EQ(IntegerWidth(int32_t(v)), n);
    char before[13];
    std::memset(before, '#', sizeof before);
    char* end = before + 12;
    const char* start = IntegerDigitsBefore(int32_t(v), end);
    EXPECT_EQ(std::string(start, size_t(end - start)), std::to_string(v));
    EXPECT_EQ(*end, '#');
    if (start > before) {
      EXPECT_EQ(start[-1], '#');
    }
  }
}

TEST(DecimalDigitsTest, EveryWidth) {
  for (int64_t v : EdgeValues(UINT32_MAX, false)) {
    EXPECT_EQ(DecimalDigits(uint32_t(v)), int(std::to_string(v).size())) << v;
  }
  EXPECT_EQ(DecimalDigits(UINT32_MAX), 10);
}

// Left-aligned from `out`, the end returned, and at most the 3 bytes after
// the digits taken.
TEST(ColumnFormsTest, PutDigitsLeftAligned) {
  std::vector<int64_t> values = EdgeValues(UINT32_MAX, false);
  values.push_back(UINT32_MAX);
  for (int64_t v : values) {
    SCOPED_TRACE(v);
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    char* out = buffer + 4;
    const char* end = PutDigits(out, uint32_t(v));
    const std::string text = std::to_string(v);
    EXPECT_EQ(std::string(out, size_t(end - out)), text);
    EXPECT_EQ(out[-1], '#');
    for (const char* p = end + 3; p < buffer + sizeof buffer; ++p) EXPECT_EQ(*p, '#');
  }
}

// Right-aligned before `end` with blanks in front of the digits, within
// the 8 bytes before `end`, and end[0] the only byte after them taken.
TEST(ColumnFormsTest, PutDigitsBeforeRightAligned) {
  for (int64_t v : EdgeValues(99999999, false)) {
    SCOPED_TRACE(v);
    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    char* end = buffer + 12;
    PutDigitsBefore(end, uint32_t(v));
    const std::string text = std::to_string(v);
    EXPECT_EQ(std::string(end - text.size(), text.size()), text);
    for (const char* p = end - 8; p < end - text.size(); ++p) EXPECT_TRUE(*p == ' ' || *p == '#');
    for (const char* p = buffer; p < end - 8; ++p) EXPECT_EQ(*p, '#');
    for (const char* p = end + 1; p < buffer + sizeof buffer; ++p) EXPECT_EQ(*p, '#');
  }
}

}  // namespace
}  // namespace sonda
