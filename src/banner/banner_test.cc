// Stored texts and the title banner: UnscrambleText against its definition,
// every stored text of the program, and the two banner lines.
#include "banner/banner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "banner/about_screen.h"
#include "text/text_test_support.h"

namespace sonda {
namespace {

StoredText Stored(std::initializer_list<uint8_t> codes) {
  StoredText stored;
  for (uint8_t code : codes) stored.chars[stored.length++] = code;
  return stored;
}

std::string Plain(const StoredText& stored, uint8_t key) {
  return ToString(UnscrambleText(stored, key));
}

TEST(UnscrambleText, KnownPairs) {
  // "abc" turned right is "cab"; twice the key 10h raises each code by 20h.
  EXPECT_EQ(Plain(Stored({0x83, 0x81, 0x82}), 0x10), "abc");
  // Codes below twice the key wrap past 0: 01h - 4 = FDh, 02h - 4 = FEh.
  EXPECT_EQ(Plain(Stored({0x01, 0x02}), 0x02), "\xfe\xfd");
  // Twice 128 is 256: the text only turns left.
  EXPECT_EQ(Plain(Stored({'x', 'y', 'z'}), 128), "yzx");
  EXPECT_EQ(Plain(Stored({'x', 'y', 'z'}), 0), "yzx");
  EXPECT_EQ(Plain(Stored({0x50}), 0x08), "@");  // one character: only lowered
  EXPECT_EQ(Plain(StoredText{}, 0x33), "");
}

TEST(UnscrambleText, TurnsBackWhatScrambleTextStored) {
  std::string all_codes;
  for (int c = 1; c <= 255; ++c) all_codes += char(c);
  for (int key = 0; key <= 255; ++key) {
    StoredText stored = ScrambleText(all_codes, uint8_t(key));
    ASSERT_EQ(Plain(stored, uint8_t(key)), all_codes) << key;
  }
  const StoredText stored = ScrambleText("abc", 0x10);
  EXPECT_EQ(stored.length, 3);
  EXPECT_EQ(stored.chars[0], 0x83);  // the last character in front, raised by 20h
  EXPECT_EQ(stored.chars[1], 0x81);
}

struct StoredCase {
  const char* name;
  const StoredText* text;
  uint8_t key;
  int length;
};

const StoredCase kStoredTexts[] = {
    {"BannerProgramLabel", &kBannerProgramLabel, kBannerProgramLabelKey, 10},
    {"BannerProgramKind", &kBannerProgramKind, kBannerProgramKindKey, 14},
    {"MakerName", &kMakerName, kMakerNameKey, 13},
    {"MakerTrade", &kMakerTrade, kMakerTradeKey, 24},
    {"BannerVersion", &kBannerVersion, kBannerVersionKey, 10},
    {"AboutCode", &kAboutCode, kAboutCodeKey, 3},
    {"AboutTitle", &kAboutTitle, kAboutTitleKey, 8},
    {"AboutPurpose", &kAboutPurpose, kAboutPurposeKey, 40},
    {"AboutProgrammingHead", &kAboutProgrammingHead, kAboutProgrammingHeadKey, 11},
    {"AboutProgrammer", &kAboutProgrammer, kAboutProgrammerKey, 13},
    {"AboutReviewer", &kAboutReviewer, kAboutReviewerKey, 25},
    {"AboutTester", &kAboutTester, kAboutTesterKey, 23},
    {"AboutReadOnly", &kAboutReadOnly, kAboutReadOnlyKey, 36},
    {"AboutFreeUse", &kAboutFreeUse, kAboutFreeUseKey, 35},
    {"AboutFieldLabel", &kAboutFieldLabel, kAboutFieldLabelKey, 6},
};

TEST(StoredTexts, EachUnscramblesToAPrintableTextOfItsLength) {
  std::set<int> keys;
  for (const StoredCase& c : kStoredTexts) {
    std::string plain = Plain(*c.text, c.key);
    EXPECT_EQ(int(plain.size()), c.length) << c.name;
    for (char ch : plain) EXPECT_TRUE(ch >= 32 && ch <= 126) << c.name << ": " << plain;
    keys.insert(c.key);
  }
  EXPECT_EQ(keys.size(), std::size(kStoredTexts)) << "every stored text has a key of its own";
}

// The built program, not this test: an optimiser may fold the test's own
// calls of Plain into plain texts.
TEST(StoredTexts, PlainFormsAreNotInTheProgram) {
  std::ifstream exe(SONDA_BINARY, std::ios::binary);
  if (!exe) GTEST_SKIP() << "no " << SONDA_BINARY << " built";
  const std::string image((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
  for (const StoredCase& c : kStoredTexts) {
    if (c.length < 6) continue;  // a short text may turn up among any bytes
    EXPECT_EQ(image.find(Plain(*c.text, c.key)), std::string::npos) << c.name;
  }
}

TEST(Banner, FirstLineIsTenBlanksThenTheStoredTextsAndTheTitle) {
  const std::string expected = std::string(10, ' ') +
                               Plain(kBannerProgramLabel, kBannerProgramLabelKey) +
                               Plain(kBannerProgramKind, kBannerProgramKindKey) + "SONDAMF";
  EXPECT_EQ(ToString(BannerLine1(MakeText("SONDAMF"))), expected);
  EXPECT_EQ(ToString(BannerLine1(MakeText(" x"))), expected.substr(0, 34) + " x");
}

TEST(Banner, SecondLineIsTheMakerAndTheSeparators) {
  const std::string expected = "    " + Plain(kMakerName, kMakerNameKey) + ", " +
                               Plain(kMakerTrade, kMakerTradeKey) + "  - " +
                               Plain(kBannerVersion, kBannerVersionKey);
  EXPECT_EQ(ToString(BannerLine2()), expected);
  EXPECT_EQ(expected.size(), 57u);
}

}  // namespace
}  // namespace sonda
