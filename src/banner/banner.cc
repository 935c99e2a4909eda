#include "banner/banner.h"

#include "console/console.h"
#include "text/text_utils.h"

namespace sonda {

constexpr StoredText BannerTextA = ScrambleText("Programa: ", kBannerTextAKey);
constexpr StoredText BannerTextB = ScrambleText("Verificador - ", kBannerTextBKey);
constexpr StoredText MakerName = ScrambleText("Quimera Dados", kMakerNameKey);
constexpr StoredText BannerTextC = ScrambleText("Servicos de Documentacao", kBannerTextCKey);
constexpr StoredText BannerTextD = ScrambleText("Versao 1.0", kBannerTextDKey);

// The usage text's columns depend on these lengths.
static_assert(BannerTextA.length == 10);
static_assert(BannerTextB.length == 14);
static_assert(MakerName.length == 13);
static_assert(BannerTextC.length == 24);
static_assert(BannerTextD.length == 10);

ShortText UnscrambleText(StoredText stored, uint8_t key) {
  const int n = stored.length;
  ShortText plain;
  plain.length = stored.length;
  if (n == 0) return plain;
  uint8_t* codes = stored.chars;  // the copy taken by value
  for (int i = 0; i < n; ++i) codes[i] = uint8_t(codes[i] - key);
  const uint8_t first = codes[0];
  for (int i = 1; i < n; ++i) codes[i - 1] = uint8_t(codes[i] - key);
  codes[n - 1] = uint8_t(first - key);
  for (int i = 0; i < n; ++i) plain.chars[i] = char(codes[i]);
  return plain;
}

ShortText BannerLine1(ShortText title) {
  ShortText line = Spaces(10);
  line = Concat(line, UnscrambleText(BannerTextA, kBannerTextAKey));
  line = Concat(line, UnscrambleText(BannerTextB, kBannerTextBKey));
  return Concat(line, title);
}

ShortText BannerLine2() {
  ShortText line = Spaces(4);
  line = Concat(line, UnscrambleText(MakerName, kMakerNameKey));
  line = Concat(line, ", ");
  line = Concat(line, UnscrambleText(BannerTextC, kBannerTextCKey));
  line = Concat(line, " ");
  line = Concat(line, " - ");
  return Concat(line, UnscrambleText(BannerTextD, kBannerTextDKey));
}

void ShowBanner(ShortText title) {
  ConsoleWrite(BannerLine1(title));
  ConsoleWriteLn();
  ConsoleWrite(BannerLine2());
  ConsoleWriteLn();
}

}  // namespace sonda
