// ISO 2709 as the ISIS programs write it: one record known byte for byte
// in both styles, with and without lines, and what the format's digits
// cannot hold.
#include "export/iso2709.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonda {
namespace {

// The second directory entry below splits into tag 245, length 0006 (5 bytes and a separator) and
// start 00003 (past "ab" and its separator).
const IsoField kFields[] = {{1, "ab"}, {245, "Title"}};

// 24 + 2 x 12 + 1 bytes before the data (the base address, 49), 2 + 5
// bytes of data with a separator each, and the record separator: 59.
const std::string kDirectory =
    "001000300000"
    "245000600003";

// `expected` holds only the record's own bytes; the test puts the text already in `out` before
// them.
struct StyleCase {
  const char* name;
  IsoStyle style;
  bool inactive;
  std::string expected;
};

// A literal is split after \x1E where "ab" follows, because a and b are hex digits and would be
// read as part of the escape.
const StyleCase kStyleCases[] = {
    {"standard_no_lines",
     {false, 0, false},
     false,
     "000590000000000490004500" + kDirectory +
         "\x1E"
         "ab\x1ETitle\x1E\x1D"},
    {"hash_no_lines",
     {true, 0, false},
     false,
     "000590000002000490004500" + kDirectory + "#ab#Title##"},
    {"inactive_standard",
     {false, 0, false},
     true,
     "00059d000000000490004500" + kDirectory +
         "\x1E"
         "ab\x1ETitle\x1E\x1D"},
    {"inactive_hash",
     {true, 0, false},
     true,
     "00059d000002000490004500" + kDirectory + "#ab#Title##"},
    // Lines of 20: 20, 20 and the last 19 bytes, each with its line end.
    {"hash_lines_of_20_lf",
     {true, 20, false},
     false,
     "00059000000200049000\n"
     "4500001000300000245\x30\n"
     "00600003#ab#Title##\n"},
    {"standard_lines_of_20_crlf",
     {false, 20, true},
     false,
     "00059000000000049000\r\n"
     "4500001000300000245\x30\r\n"
     "00600003\x1E"
     "ab\x1ETitle\x1E\x1D\r\n"},
    // A record that fills its last line exactly gets no empty line.
    {"hash_lines_of_59",
     {true, 59, false},
     false,
     "000590000002000490004500" + kDirectory + "#ab#Title##\n"},
};

TEST(Iso2709Test, ARecordByteForByte) {
  for (const StyleCase& c : kStyleCases) {
    // Text already in `out` must survive and must not shift the cuts: lines of 20 are counted from
    // the record's first byte, not from the start of `out`.
    std::string out = "before";
    AppendIsoRecord(c.style, c.inactive, kFields, 2, out);
    EXPECT_EQ(out, "before" + c.expected) << c.name;
  }
}

// With no fields the base address is 24 + 1 = 25 and the length 26: the first '#' ends the empty
// directory, the second the record.
TEST(Iso2709Test, ARecordWithoutFields) {
  std::string out;
  AppendIsoRecord(IsoStyle{true, 80, false}, false, nullptr, 0, out);
  EXPECT_EQ(out, "000260000002000250004500##\n");
}

// `tag` and `bytes` are what the check must report, and stay 0 where the refusal does not concern
// them: no tag for a whole record, no bytes for a high tag.
struct CheckCase {
  const char* name;
  std::vector<uint16_t> tags;
  std::vector<int64_t> lengths;
  IsoRefusal refusal;
  uint16_t tag;
  int64_t bytes;
};

// A record of 99,999 bytes: 24 + 11 x 12 + 1 + its data + 11 separators
// + 1 = 169 + 99,830.
std::vector<int64_t> Lengths(int64_t last) {
  // Each length stays under the field limit, so only the record's total can cause a refusal.
  std::vector<int64_t> lengths(10, 9000);
  lengths.push_back(last);
  return lengths;
}

// "tag_before_length" has an overlong first field and a high second tag; the tag is reported, so
// every tag is checked before any length. The limits are tried on both sides: 9997 + 1 passes,
// 9998 + 1 does not. Eleven fields of tag 3 show that repeated tags are accepted.
const CheckCase kCheckCases[] = {
    {"tag_999", {1, 999}, {5, 5}, IsoRefusal::None, 0, 0},
    {"tag_1000", {1, 1000}, {5, 5}, IsoRefusal::TagTooHigh, 1000, 0},
    {"tag_65535", {65535}, {5}, IsoRefusal::TagTooHigh, 65535, 0},
    {"tag_before_length", {1, 2000}, {20000, 1}, IsoRefusal::TagTooHigh, 2000, 0},
    {"field_of_9998_with_separator", {1, 2}, {3, 9997}, IsoRefusal::None, 0, 0},
    {"field_of_9999_with_separator", {1, 2}, {3, 9998}, IsoRefusal::FieldTooLong, 2, 9999},
    {"field_of_a_megabyte", {7}, {1 << 20}, IsoRefusal::FieldTooLong, 7, (1 << 20) + 1},
    {"record_of_99999", std::vector<uint16_t>(11, 3), Lengths(9830), IsoRefusal::None, 0, 0},
    {"record_of_100000", std::vector<uint16_t>(11, 3), Lengths(9831), IsoRefusal::RecordTooLong, 0,
     100000},
};

TEST(Iso2709Test, WhatTheDigitsCannotHoldIsRefused) {
  for (const CheckCase& c : kCheckCases) {
    // One count serves both arrays, so a case needs as many lengths as tags.
    const IsoCheck check = CheckIsoRecord(c.tags.data(), c.lengths.data(), c.tags.size());
    EXPECT_EQ(check.refusal, c.refusal) << c.name;
    EXPECT_EQ(check.tag, c.tag) << c.name;
    EXPECT_EQ(check.bytes, c.bytes) << c.name;
  }
  EXPECT_EQ(IsoRefusalText({IsoRefusal::TagTooHigh, 1000, 0}), "tag 1000 is above 999");
  EXPECT_EQ(IsoRefusalText({IsoRefusal::FieldTooLong, 10, 12000}),
            "the field of tag 10 takes 12,000 bytes with its separator, 9,999 or more");
  // The fourth value sets `at_least`, which adds those words; the cases above leave it false.
  EXPECT_EQ(IsoRefusalText({IsoRefusal::RecordTooLong, 0, 100000, true}),
            "the record takes at least 100,000 bytes, more than 99,999");
}

TEST(Iso2709Test, ARecordOfTheMostBytesIsWrittenWhole) {
  std::vector<std::string> data;
  std::vector<IsoField> fields;
  for (int64_t length : Lengths(9830)) data.push_back(std::string(size_t(length), 'x'));
  // Each field only views its string, so `data` is filled completely first and must outlive
  // `fields`.
  for (const std::string& d : data) fields.push_back({3, d});
  std::string out;
  AppendIsoRecord(IsoStyle{false, 0, false}, false, fields.data(), fields.size(), out);
  // A line length of 0 adds no line ends, so the output's size is the record's own length, which
  // fills all five leader digits.
  EXPECT_EQ(out.size(), 99999u);
  EXPECT_EQ(out.substr(0, 5), "99999");
}

}  // namespace
}  // namespace sonda
