// The two-line title banner over the usage text, and the stored texts it is
// made of. The program keeps these texts scrambled and makes them plain only
// when it writes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_text.h"

namespace sonda {

// A text in scrambled form, laid out like a ShortText: the length (not
// scrambled), then the scrambled characters.
struct StoredText {
  uint8_t length = 0;
  uint8_t chars[255] = {};
};

// The stored form of `plain` (at most 255 characters): turned one place to the
// right, its last character to the front, then every code raised by twice
// the key, modulo 256. For building the program's texts at compile time.
constexpr StoredText ScrambleText(std::string_view plain, uint8_t key) {
  StoredText stored;
  const size_t n = plain.size() < 255 ? plain.size() : 255;
  stored.length = uint8_t(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t from = i == 0 ? n - 1 : i - 1;
    stored.chars[i] = uint8_t(uint8_t(plain[from]) + 2 * key);
  }
  return stored;
}

// The plain form of `stored`: every code lowered by twice the key, modulo
// 256, and the text turned one place to the left. `stored` is not changed.
ShortText UnscrambleText(StoredText stored, uint8_t key);

// Writes the two banner lines on the console, `title` right behind the first
// line's stored texts.
void ShowBanner(ShortText title);

// The banner's lines, as ShowBanner writes them.
ShortText BannerLine1(ShortText title);
ShortText BannerLine2();

// The banner's stored texts, each with its own key byte: the label in
// front of the program's name (10 characters), what kind of program it is
// (14), the maker's name (13), the maker's trade (24; also on the about
// screen) and the version (10).
extern const StoredText kBannerProgramLabel;
extern const StoredText kBannerProgramKind;
extern const StoredText kMakerName;
extern const StoredText kMakerTrade;
extern const StoredText kBannerVersion;
constexpr uint8_t kBannerProgramLabelKey = 0x3C;
constexpr uint8_t kBannerProgramKindKey = 0x71;
constexpr uint8_t kMakerNameKey = 0x5E;
constexpr uint8_t kMakerTradeKey = 0x27;
constexpr uint8_t kBannerVersionKey = 0x9A;

}  // namespace sonda
