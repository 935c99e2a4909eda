#include "banner/banner.h"

#include "console/console.h"
#include "text/text_utils.h"

namespace sonda {

constexpr StoredText kBannerProgramLabel = ScrambleText("Programa: ", kBannerProgramLabelKey);
constexpr StoredText kBannerProgramKind = ScrambleText("Verificador - ", kBannerProgramKindKey);
constexpr StoredText kMakerName = ScrambleText("Quimera Dados", kMakerNameKey);
constexpr StoredText kMakerTrade = ScrambleText("Servicos de Documentacao", kMakerTradeKey);
constexpr StoredText kBannerVersion = ScrambleText("Versao 1.0", kBannerVersionKey);

// The usage text's columns depend on these lengths.
static_assert(kBannerProgramLabel.length == 10);
static_assert(kBannerProgramKind.length == 14);
static_assert(kMakerName.length == 13);
static_assert(kMakerTrade.length == 24);
static_assert(kBannerVersion.length == 10);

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
  line = Concat(line, UnscrambleText(kBannerProgramLabel, kBannerProgramLabelKey));
  line = Concat(line, UnscrambleText(kBannerProgramKind, kBannerProgramKindKey));
  return Concat(line, title);
}

ShortText BannerLine2() {
  ShortText line = Spaces(4);
  line = Concat(line, UnscrambleText(kMakerName, kMakerNameKey));
  line = Concat(line, ", ");
  line = Concat(line, UnscrambleText(kMakerTrade, kMakerTradeKey));
  line = Concat(line, " ");
  line = Concat(line, " - ");
  return Concat(line, UnscrambleText(kBannerVersion, kBannerVersionKey));
}

void ShowBanner(ShortText title) {
  ConsoleWrite(BannerLine1(title));
  ConsoleWriteLn();
  ConsoleWrite(BannerLine2());
  ConsoleWriteLn();
}

}  // namespace sonda
