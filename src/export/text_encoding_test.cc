// The encodings: known byte/character pairs of each, every byte of a
// single-byte encoding made one character, UTF-8 checked whole and piece
// by piece, and the guess at the encoding of bytes that are not UTF-8.
#include "export/text_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sonda {
namespace {

struct Pair {
  TextEncoding encoding;
  uint8_t byte;
  uint32_t character;
};

// From the code pages' published charts.
const Pair kPairs[] = {
    // Code page 437: the control characters of the same number below 0x20
    // and at 0x7F, then the letters, lines and signs of the DOS screen.
    {TextEncoding::Cp437, 0x00, 0x0000},
    {TextEncoding::Cp437, 0x0A, 0x000A},
    {TextEncoding::Cp437, 0x1F, 0x001F},
    {TextEncoding::Cp437, 0x41, 0x0041},
    {TextEncoding::Cp437, 0x7F, 0x007F},
    {TextEncoding::Cp437, 0x80, 0x00C7},  // Ç
    {TextEncoding::Cp437, 0x82, 0x00E9},  // é
    {TextEncoding::Cp437, 0x9B, 0x00A2},  // ¢
    {TextEncoding::Cp437, 0x9E, 0x20A7},  // ₧
    {TextEncoding::Cp437, 0xA1, 0x00ED},  // í
    {TextEncoding::Cp437, 0xB3, 0x2502},  // │
    {TextEncoding::Cp437, 0xDB, 0x2588},  // █
    {TextEncoding::Cp437, 0xE1, 0x00DF},  // ß
    {TextEncoding::Cp437, 0xE3, 0x03C0},  // π
    {TextEncoding::Cp437, 0xFF, 0x00A0},
    // Code page 850: the Western letters where 437 had lines and Greek.
    {TextEncoding::Cp850, 0x82, 0x00E9},  // é
    {TextEncoding::Cp850, 0x8A, 0x00E8},  // è
    {TextEncoding::Cp850, 0x9B, 0x00F8},  // ø
    {TextEncoding::Cp850, 0x9E, 0x00D7},  // ×
    {TextEncoding::Cp850, 0xA1, 0x00ED},  // í
    {TextEncoding::Cp850, 0xB5, 0x00C1},  // Á
    {TextEncoding::Cp850, 0xC6, 0x00E3},  // ã
    {TextEncoding::Cp850, 0xD5, 0x0131},  // ı
    {TextEncoding::Cp850, 0xE1, 0x00DF},  // ß
    {TextEncoding::Cp850, 0xF0, 0x00AD},  // soft hyphen
    {TextEncoding::Cp850, 0xF2, 0x2017},  // ‗
    {TextEncoding::Cp850, 0x1B, 0x001B},
    // Code page 1252: its five unassigned bytes are the control characters
    // of the same number; from 0xA0 on it is Latin-1.
    {TextEncoding::Cp1252, 0x80, 0x20AC},  // €
    {TextEncoding::Cp1252, 0x81, 0x0081},
    {TextEncoding::Cp1252, 0x8A, 0x0160},  // Š
    {TextEncoding::Cp1252, 0x8D, 0x008D},
    {TextEncoding::Cp1252, 0x8F, 0x008F},
    {TextEncoding::Cp1252, 0x90, 0x0090},
    {TextEncoding::Cp1252, 0x93, 0x201C},  // “
    {TextEncoding::Cp1252, 0x96, 0x2013},  // –
    {TextEncoding::Cp1252, 0x9D, 0x009D},
    {TextEncoding::Cp1252, 0x9F, 0x0178},  // Ÿ
    {TextEncoding::Cp1252, 0xA0, 0x00A0},
    {TextEncoding::Cp1252, 0xE9, 0x00E9},  // é
    // Latin-1: every byte the character of the same number.
    {TextEncoding::Latin1, 0x00, 0x0000},
    {TextEncoding::Latin1, 0x80, 0x0080},
    {TextEncoding::Latin1, 0x9F, 0x009F},
    {TextEncoding::Latin1, 0xA1, 0x00A1},
    {TextEncoding::Latin1, 0xE9, 0x00E9},
    {TextEncoding::Latin1, 0xFF, 0x00FF},
};

TEST(TextEncodingTest, KnownBytesGiveTheirCharacters) {
  for (const Pair& p : kPairs) {
    EXPECT_EQ(CharacterOf(p.encoding, p.byte), p.character)
        << EncodingName(p.encoding) << " byte " << int(p.byte);
    Utf8Conversion c;
    StartConversion(c, p.encoding);
    std::string text, expected;
    ASSERT_TRUE(ConvertPiece(c, &p.byte, 1, text));
    ASSERT_TRUE(EndConversion(c));
    AppendUtf8(expected, p.character);
    EXPECT_EQ(text, expected) << EncodingName(p.encoding) << " byte " << int(p.byte);
  }
}

// Every byte is one character, never refused, and no two bytes of an
// encoding share one; Latin-1's characters give the bytes back.
TEST(TextEncodingTest, EveryByteIsOneCharacterOfItsOwn) {
  for (TextEncoding e :
       {TextEncoding::Cp437, TextEncoding::Cp850, TextEncoding::Cp1252, TextEncoding::Latin1}) {
    uint8_t all[256];
    for (int b = 0; b < 256; ++b) all[b] = uint8_t(b);
    Utf8Conversion c;
    StartConversion(c, e);
    std::string text;
    ASSERT_TRUE(ConvertPiece(c, all, sizeof all, text));
    EXPECT_EQ(ValidUtf8Prefix(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              text.size());
    std::vector<uint32_t> seen;
    for (int b = 0; b < 256; ++b) {
      const uint32_t character = CharacterOf(e, uint8_t(b));
      EXPECT_EQ(std::count(seen.begin(), seen.end(), character), 0) << EncodingName(e) << " " << b;
      seen.push_back(character);
      if (e == TextEncoding::Latin1) {
        EXPECT_EQ(character, uint32_t(b));
      }
    }
  }
}

TEST(TextEncodingTest, NamesAreTakenWhole) {
  for (const char* name : {"cp437", "cp850", "cp1252", "latin1", "utf-8"}) {
    TextEncoding e = TextEncoding::Stored;
    EXPECT_TRUE(EncodingFromName(name, e)) << name;
    EXPECT_STREQ(EncodingName(e), name);
  }
  for (const char* name : {"", "CP850", "utf8", "latin-1", "cp8500", "cp85", "iso-8859-1"}) {
    TextEncoding e = TextEncoding::Stored;
    EXPECT_FALSE(EncodingFromName(name, e)) << name;
  }
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  int64_t bad_at;  // -1: valid
};

const Utf8Case kUtf8Cases[] = {
    {"empty", "", -1},
    {"ascii", "plain text", -1},
    {"two_bytes", "S\xC3\xA3o", -1},
    {"three_bytes", "\xE2\x82\xAC", -1},
    {"four_bytes", "\xF0\x9D\x84\x9E", -1},
    {"highest", "\xF4\x8F\xBF\xBF", -1},
    {"nul_and_controls", std::string("a\0\x01\x7F", 4), -1},
    {"latin1_letter", "caf\xE9!", 3},
    {"lone_continuation", "ab\x80", 2},
    {"overlong_two", "\xC0\x80", 0},
    {"overlong_three", "x\xE0\x80\x80", 1},
    {"overlong_four", "\xF0\x80\x80\x80", 0},
    {"surrogate", "\xED\xA0\x80", 0},
    {"past_highest", "\xF4\x90\x80\x80", 0},
    {"cut_at_the_end", "abc\xE2\x82", 3},
    {"cut_by_ascii", "\xE2\x82x", 0},
    {"ff", "ok\xFF", 2},
};

// The same answer whole and cut into pieces at every place.
TEST(TextEncodingTest, Utf8IsCheckedWholeAndPieceByPiece) {
  for (const Utf8Case& c : kUtf8Cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      Utf8Conversion conversion;
      StartConversion(conversion, TextEncoding::Utf8);
      std::string text;
      const bool ok = ConvertPiece(conversion, bytes, cut, text) &&
                      ConvertPiece(conversion, bytes + cut, c.bytes.size() - cut, text) &&
                      EndConversion(conversion);
      EXPECT_EQ(ok, c.bad_at < 0) << c.name << " cut at " << cut;
      EXPECT_EQ(conversion.bad_at, c.bad_at) << c.name << " cut at " << cut;
      if (ok) {
        EXPECT_EQ(text, c.bytes) << c.name;
      }
    }
  }
}

TEST(TextEncodingTest, LikelyEncodingsFollowTheLetters) {
  struct Case {
    std::string bytes;
    const char* likely;
  };
  const Case cases[] = {
      {"Slav\xA1k, Jos\x82 Mar\xA1"
       "a",
       "cp850 or cp437"},                    // í, é in DOS
      {"Jo\xC6o Concei\x87\xC6o", "cp850"},  // ã: 850 only
      {"caf\xE9 cr\xE8me", "cp1252 or latin1"},
      {"\x93"
       "caf\xE9\x94 \x96 cr\xE8me",
       "cp1252"},  // quotes and a dash
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LikelyEncodings(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.likely)
        << c.bytes;
  }
}

}  // namespace
}  // namespace sonda
