#include "banner/about_screen.h"

#include "console/console.h"
#include "platform/args.h"
#include "platform/fatal.h"
#include "screen/video_screen.h"
#include "screen/windows.h"

namespace sonda {

constexpr StoredText AboutCode = ScrambleText("Zq8", kAboutCodeKey);
constexpr StoredText AboutText5a = ScrambleText("SONDAMF:", kAboutText5aKey);
constexpr StoredText AboutText5b =
    ScrambleText("auditoria de bases CDS/ISIS, so leitura.", kAboutText5bKey);
constexpr StoredText AboutText11a = ScrambleText("Programacao", kAboutText11aKey);
constexpr StoredText AboutText11b = ScrambleText("Ana Inventada", kAboutText11bKey);
constexpr StoredText AboutText12 = ScrambleText("Revisoes: Caio Hipotetico", kAboutText12Key);
constexpr StoredText AboutText13 = ScrambleText("Ensaios: Dora Presumida", kAboutText13Key);
constexpr StoredText AboutText15 =
    ScrambleText("Nenhum arquivo da base e modificado.", kAboutText15Key);
constexpr StoredText AboutText16 =
    ScrambleText("Uso livre em bibliotecas e acervos.", kAboutText16Key);
constexpr StoredText AboutText20 = ScrambleText("Area: ", kAboutText20Key);

// The columns of the typed texts and of the texts after them depend on these.
static_assert(AboutCode.length == 3);
static_assert(AboutText5a.length == 8);
static_assert(AboutText5b.length == 40);
static_assert(AboutText11a.length == 11);
static_assert(AboutText11b.length == 13);
static_assert(AboutText12.length == 25);
static_assert(AboutText13.length == 23);
static_assert(AboutText15.length == 36);
static_assert(AboutText16.length == 35);
static_assert(AboutText20.length == 6);

namespace {

// Attribute indices of the about screen's texts.
constexpr uint8_t kPlainText = 10;
constexpr uint8_t kFoundingText = 9;
constexpr uint8_t kCreditText = 12;
constexpr uint8_t kShadowLineText = 11;

AboutServices g_services;

void Wait(uint16_t ms) { (g_services.delay != nullptr ? g_services.delay : Delay)(ms); }

void Tone(uint16_t hz, uint16_t ms) {
  (g_services.sound != nullptr ? g_services.sound : Sound)(hz);
  Wait(ms);
  (g_services.no_sound != nullptr ? g_services.no_sound : NoSound)();
}

// One character after the other from `first_column` on, `pause_ms` after
// each; a click before the pause for every character but a blank when
// `clicks` is set.
void TypeText(int16_t row, int16_t first_column, ShortText text, uint8_t attribute_index,
              uint16_t pause_ms, bool clicks, uint8_t* target) {
  for (int i = 1; i <= text.length; ++i) {
    const char c = CharAt(text, i);
    WriteText(row, int16_t(first_column + i - 1), CharText(c), attribute_index, target);
    if (clicks && c != ' ') Tone(500, 10);
    Wait(pause_ms);
  }
}

ShortText Plain(const StoredText& stored, uint8_t key) { return UnscrambleText(stored, key); }

}  // namespace

void SetAboutServices(const AboutServices& services) { g_services = services; }

void DrawAboutScreen(uint8_t* target) {
  OpenWindow(3, 2, 19, 61, SingleLine, ShadowRight, 7, 10, target);
  WriteText(5, 5, Concat(Plain(AboutText5a, kAboutText5aKey), " "), kPlainText, target);
  TypeText(5, 14, Plain(AboutText5b, kAboutText5bKey), kPlainText, 100, true, target);
  WriteText(7, 5, MakeText(MakerDescription1), kPlainText, target);
  Wait(200);
  TypeText(7, 30, MakeText(MakerDescription2), kPlainText, 150, false, target);
  Tone(1000, 50);
  WriteText(9, 5, MakeText(MakerFoundingLine), kFoundingText, target);
  TypeText(11, 5, Plain(AboutText11a, kAboutText11aKey), kCreditText, 180, false, target);
  Wait(1200);
  Tone(4000, 80);
  WriteText(11, 17, Plain(AboutText11b, kAboutText11bKey), kPlainText, target);
  Wait(1000);
  Tone(4000, 80);
  WriteText(12, 17, Plain(AboutText12, kAboutText12Key), kPlainText, target);
  Wait(1000);
  Tone(4000, 80);
  WriteText(13, 17, Plain(AboutText13, kAboutText13Key), kPlainText, target);
  Wait(1000);
  Tone(5000, 80);
  WriteText(15, 5, Concat(MakeText(" "), Plain(AboutText15, kAboutText15Key)), kPlainText, target);
  WriteText(16, 5, Plain(AboutText16, kAboutText16Key), kPlainText, target);
  // Row 20 lies just below the window, on its shadow.
  WriteText(20, 30,
            Concat(Plain(AboutText20, kAboutText20Key), Plain(BannerTextC, kBannerTextCKey)),
            kShadowLineText, target);
  Tone(5000, 80);
}

void ShowAboutScreen() {
  HideCursor();
  DrawAboutScreen(Video().cells);
  GotoXY(1, 24);
  ShowCursor();
  ExitProgram(0);
}

void CheckAboutCode() {
  if (Arg(1) == UnscrambleText(AboutCode, kAboutCodeKey)) ShowAboutScreen();
}

}  // namespace sonda
