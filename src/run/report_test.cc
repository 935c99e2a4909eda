#include "run/report.h"

#include <gtest/gtest.h>

#include <string>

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
