// Names between UTF-16 and UTF-8: known pairs both ways, lone surrogates
// kept, and what is no name of the system's refused.
#include "platform/wide_text.h"

#include <gtest/gtest.h>

namespace sonda {
namespace {

TEST(WideTextTest, KnownPairsBothWays) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"CDS.MST", "CDS.MST"},
      {u"bases\\Acervo Geral\\CDS", "bases\\Acervo Geral\\CDS"},
      {u"Bibliot\u00e9ca",
       "Bibliot\xc3\xa9"
       "ca"},                                                           // two bytes
      {u"\u30d9\u30fc\u30b9", "\xe3\x83\x99\xe3\x83\xbc\xe3\x82\xb9"},  // three
      {u"\U0001F4DA", "\xf0\x9f\x93\x9a"},                              // a pair: four
      {u"\u007f\u0080\u07ff\u0800\uffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
      // Lone surrogates, as a Windows name may hold them: each unit's own value.
      {std::u16string(1, char16_t(0xD800)), "\xed\xa0\x80"},
      {std::u16string(1, char16_t(0xDFFF)) + u"x", "\xed\xbf\xbfx"},
      {u"a" + std::u16string(1, char16_t(0xDC00)) + std::u16string(1, char16_t(0xD800)),
       "a\xed\xb0\x80\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    std::u16string back;
    ASSERT_TRUE(Utf8ToWide(c.utf8, back));
    EXPECT_EQ(back, c.wide);
  }
}

TEST(WideTextTest, RefusesWhatIsNoName) {
  const std::string refused[] = {
      "\x80",              // a continuation alone
      "ab\xc3",            // cut short
      "\xc0\xaf",          // overlong
      "\xe0\x80\xaf",      // overlong
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xff",
      "\xc3(",
      "\xed\xa0\x80\xed\xb0\x80",  // a pair as two halves
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::u16string wide;
    EXPECT_FALSE(Utf8ToWide(text, wide));
  }
}

}  // namespace
}  // namespace sonda
