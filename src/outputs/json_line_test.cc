// JSON Lines both ways: names of any bytes written as JSON strings and read
// back, and lines that are no JSON object refused.
#include "outputs/json_line.h"

#include <gtest/gtest.h>

namespace sonda {
namespace {

// Sends each text through AppendJsonString and the parser and expects the same bytes back. The
// texts cover both escaped punctuation marks, control characters, and UTF-8 sequences of two,
// three and four bytes.
TEST(JsonStringTest, WrittenAndReadBack) {
  const std::string texts[] = {"plain/path", "quote\" back\\slash", "tab\tline\nend", "a\x01z",
                               "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9a"};
  for (const std::string& text : texts) {
    std::string line = "{\"s\":";
    AppendJsonString(line, text);
    line += "}";
    std::vector<JsonMember> members;
    std::string why;
    ASSERT_TRUE(ParseJsonObject(line, members, why)) << line << ": " << why;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].text, text);
  }
}

TEST(JsonStringTest, BytesThatAreNotUtf8BecomeTheirCharacters) {
  std::string out;
  // E9 announces three bytes but z does not continue it, and C3 is cut off by the end, so each
  // becomes an escape of its own while the z between them is kept.
  AppendJsonString(out, "a\xe9z\xc3");
  EXPECT_EQ(out, "\"a\\u00e9z\\u00c3\"");
}

// The scan's own strings: a byte that breaks UTF-8 is the replacement
// character, so two names that differ only there stay apart by their
// bytes in hexadecimal; an earlier output's characters are made again.
TEST(JsonStringTest, NamesThatAreNotUtf8) {
  struct Case {
    std::string text, json, hex;
    bool utf8;
    std::string as_characters;
  };
  // One table drives both directions: json and hex are what the writers must give, and
  // as_characters is what BytesAsCharacters makes of the same text. The first two rows differ as
  // text but agree in as_characters.
  const Case cases[] = {
      {"caf\xe9", "\"caf\\ufffd\"", "636166e9", false, "caf\xc3\xa9"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "636166c3a9", true, "caf\xc3\xa9"},
      {"a\xc3", "\"a\\ufffd\"", "61c3", false, "a\xc3\x83"},
      {"q\"\\\x1b", "\"q\\\"\\\\\\u001b\"", "71225c1b", true, "q\"\\\x1b"},
      {"", "\"\"", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::string json;
    AppendJsonText(json, c.text);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(IsUtf8(c.text), c.utf8);
    EXPECT_EQ(HexBytes(c.text), c.hex);
    std::string bytes;
    ASSERT_TRUE(BytesOfHex(c.hex, bytes));
    EXPECT_EQ(bytes, c.text);
    EXPECT_EQ(BytesAsCharacters(c.text), c.as_characters);
  }
  std::string bytes;
  // In turn an odd length, a letter past f, an uppercase digit, and a pair with no digit at all.
  for (const char* hex : {"6", "6g", "6A", "zz"}) EXPECT_FALSE(BytesOfHex(hex, bytes)) << hex;
}

// Covers each kind of value plus the edges of is_integer: n is exactly INT64_MIN and fits, big is
// too large, and x has a fraction and an exponent. The blanks around the object must be accepted.
TEST(JsonObjectTest, MembersAndTheirValues) {
  std::vector<JsonMember> members;
  std::string why;
  ASSERT_TRUE(ParseJsonObject(
      R"( {"type":"record","mfn":12,"n":-9223372036854775808,"big":99999999999999999999,)"
      R"("x":1.5e3,"o":{"a":[1,{"b":null}]},"t":true,"f":false,"z":null,"u":"\u00e9\ud83d\udcda"} )",
      members, why))
      << why;
  ASSERT_EQ(members.size(), 10u);
  EXPECT_EQ(FindMember(members, "type")->text, "record");
  EXPECT_TRUE(FindMember(members, "mfn")->is_integer);
  EXPECT_EQ(FindMember(members, "mfn")->integer, 12);
  EXPECT_EQ(FindMember(members, "n")->integer, INT64_MIN);
  EXPECT_FALSE(FindMember(members, "big")->is_integer);
  EXPECT_FALSE(FindMember(members, "x")->is_integer);
  EXPECT_EQ(FindMember(members, "o")->kind, JsonKind::Object);
  // The nested object comes back as its exact text, not as members.
  EXPECT_EQ(FindMember(members, "o")->raw, R"({"a":[1,{"b":null}]})");
  EXPECT_EQ(FindMember(members, "z")->kind, JsonKind::Null);
  EXPECT_EQ(FindMember(members, "u")->text, "\xc3\xa9\xf0\x9f\x93\x9a");
  EXPECT_EQ(FindMember(members, "missing"), nullptr);
}

// Each line breaks one rule of the grammar or the limits. The last has balanced brackets, so its
// depth alone refuses it; the row of 100 opening brackets already fails for not starting with a
// brace.
TEST(JsonObjectTest, Refused) {
  const std::string lines[] = {
      "",
      "[1]",
      "{\"a\":1} x",
      "{\"a\":1",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":01x}",
      "{\"a\":\"\\q\"}",
      "{\"a\":\"\\ud800\"}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"tab\there\"}",
      "{\"a\":tru}",
      "{\"a\":-}",
      std::string(100, '['),
      "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",
  };
  for (const std::string& line : lines) {
    std::vector<JsonMember> members;
    std::string why;
    EXPECT_FALSE(ParseJsonObject(line, members, why)) << line;
    // A refusal must also give its reason.
    EXPECT_FALSE(why.empty()) << line;
  }
}

}  // namespace
}  // namespace sonda
