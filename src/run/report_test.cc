#include "run/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sonda {
namespace {

std::string Line(const ReportValues& v) {
  char out[kReportLineMax];
  return std::string(out, FormatReportLine(v, out));
}

TEST(ReportLineTest, Layout) {
  struct Case { ReportValues values; const char* line; };
  const Case cases[] = {
      {{3, 12, 742, 0, 3, 1, 389}, "       3        12/742                  ATIVO      3-1,389.\r\n"},
      {{7, 0, 0, 2, 7, -1, 1}, "       7         0/0                    DELET      7--1,1.\r\n"},
      {{9, 0, 0, 3, 9, 0, 1}, "       9         0/0                    FORAB      9-0,1.\r\n"},
      {{0, 0, 0, 1, 127, 5, 13}, "       0         0/0                   INATIVO     127-5,13.\r\n"},
      // A status that is none of the four writes no word.
      {{4, 1, 30, 9, 4, 2, 1}, "       4         1/30                       4-2,1.\r\n"},
      // Numbers wider than their columns are never cut; the rest moves right.
      {{-2147483647 - 1, -32768, -32768, 0, 255, 2147483647, -32768},
       "-2147483648    -32768/-32768               ATIVO      255-2147483647,-32768.\r\n"},
      // The widest MFNs that fill their 8 columns, and the first that do not.
      {{99999999, 1, 30, 0, 1, 2, 1}, "99999999         1/30                   ATIVO      1-2,1.\r\n"},
      {{-9999999, 1, 30, 0, 1, 2, 1}, "-9999999         1/30                   ATIVO      1-2,1.\r\n"},
      {{100000000, 1, 30, 0, 1, 2, 1},
       "100000000         1/30                   ATIVO      1-2,1.\r\n"},
      {{-10000000, 1, 30, 0, 1, 2, 1},
       "-10000000         1/30                   ATIVO      1-2,1.\r\n"},
      // Lengths of the large-record layouts: 32 bits, a lock left set
      // showing as a negative one.
      {{3, 12, 999999, 0, 3, 1, 389}, "       3        12/999999               ATIVO      3-1,389.\r\n"},
      {{3, 12, 1000000, 0, 3, 1, 389}, "       3        12/1000000              ATIVO      3-1,389.\r\n"},
      {{3, 12, -100000, 0, 3, 1, 389}, "       3        12/-100000              ATIVO      3-1,389.\r\n"},
      {{3, 12, 2147483647, 1, 3, 1, 389},
       "       3        12/2147483647          INATIVO     3-1,389.\r\n"},
      {{3, 12, -2147483647 - 1, 1, 3, 1, 389},
       "       3        12/-2147483648          INATIVO     3-1,389.\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Line(c.values), c.line);
}

TEST(ReportLineTest, ColumnsWhenNumbersFit) {
  std::string line = Line({3, 12, 742, 0, 3, 1, 389});
  EXPECT_EQ(line.substr(0, 8), "       3");
  EXPECT_EQ(line.substr(8, 10), "        12");
  EXPECT_EQ(line[18], '/');
  EXPECT_EQ(line.substr(39, 7), " ATIVO ");
  EXPECT_EQ(line.substr(51, 5), "3-1,3");
}

// Both sides of every power of ten in every column, against the C library's
// own formatting of the line: the columns are filled by word arithmetic for
// the usual numbers and by the general form for the others.
TEST(ReportLineTest, EveryWidthInEveryColumn) {
  std::vector<int64_t> wide = {INT32_MIN, INT32_MIN + 1, INT32_MAX};
  for (int64_t power = 1; power <= 1000000000; power *= 10) {
    for (int64_t v : {power - 1, power, power + 1, 9 * power + 1}) {
      if (v <= INT32_MAX) wide.insert(wide.end(), {v, -v});
    }
  }
  std::vector<int16_t> narrow;
  for (int64_t v : wide) {
    if (v >= INT16_MIN && v <= INT16_MAX) narrow.push_back(int16_t(v));
  }
  narrow.insert(narrow.end(), {INT16_MIN, INT16_MAX});
  static const char* const kWords[] = {" ATIVO ", "INATIVO", " DELET ", " FORAB "};
  auto expect_line = [](const ReportValues& v) {
    char expected[256];
    const int n = std::snprintf(expected, sizeof expected, "%8d%10d/%-10d          %s     %u-%d,%d.\r\n",
                                v.mfn, v.field_count, v.record_length,
                                v.status < 4 ? kWords[v.status] : "", unsigned(v.slot), v.block,
                                v.offset);
    EXPECT_EQ(Line(v), std::string(expected, size_t(n)));
  };
  const ReportValues usual{3, 12, 742, 0, 3, 1, 389};
  for (int64_t w : wide) {
    ReportValues v = usual;
    v.mfn = int32_t(w);
    expect_line(v);
    v = usual;
    v.block = int32_t(w);
    expect_line(v);
  }
  for (int16_t n : narrow) {
    for (int16_t other : {int16_t(0), int16_t(9999), int16_t(10000), int16_t(-1)}) {
      ReportValues v = usual;
      v.field_count = n;
      v.record_length = other;
      expect_line(v);
      v.field_count = other;
      v.record_length = n;
      expect_line(v);
    }
    ReportValues v = usual;
    v.offset = n;
    expect_line(v);
  }
  for (int64_t w : wide) {
    for (int16_t fields : {int16_t(0), int16_t(12), int16_t(-1)}) {
      ReportValues v = usual;
      v.record_length = int32_t(w);
      v.field_count = fields;
      expect_line(v);
    }
  }
  for (int slot : {0, 1, 9, 10, 99, 100, 255}) {
    for (uint8_t status : {0, 1, 2, 3, 4, 255}) {
      ReportValues v = usual;
      v.slot = uint8_t(slot);
      v.status = status;
      expect_line(v);
    }
  }
}

// The line never reaches past kReportLineMax, whatever the values.
TEST(ReportLineTest, WidestLineStaysInItsRoom) {
  char out[kReportLineMax + 16];
  std::memset(out, 0x55, sizeof out);
  const size_t n = FormatReportLine({INT32_MIN, INT16_MIN, INT32_MIN, 1, 255, INT32_MIN, INT16_MIN}, out);
  EXPECT_LE(n, kReportLineMax);
  for (size_t i = kReportLineMax; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x55) << i;
}

TEST(ReportHeaderTest, FiveLines) {
  char out[256];
  std::string header(out, FormatReportHeader(123, 169, 151, out));
  EXPECT_EQ(header,
            "Prox. Bloco/off :123/169\r\n"
            "Prox. MFN       :151\r\n"
            "\r\n"
            "    MFN        Campos/Tamanho         Situacao           mat-XBloc,Xoff\r\n"
            " \r\n");
  std::string negative(out, FormatReportHeader(-1, -1, -2147483647 - 1, out));
  EXPECT_EQ(negative.substr(0, 23), "Prox. Bloco/off :-1/-1\r");
}

}  // namespace
}  // namespace sonda
