#include "banner/about_screen.h"

#include "console/console.h"
#include "platform/args.h"
#include "platform/fatal.h"
#include "screen/video_screen.h"
#include "screen/windows.h"
#include "text/text_utils.h"

namespace sonda {

constexpr StoredText kAboutCode = ScrambleText("Zq8", kAboutCodeKey);
constexpr StoredText kAboutTitle = ScrambleText("SONDAMF:", kAboutTitleKey);
constexpr StoredText kAboutPurpose =
    ScrambleText("auditoria de bases CDS/ISIS, so leitura.", kAboutPurposeKey);
constexpr StoredText kAboutProgrammingHead = ScrambleText("Programacao", kAboutProgrammingHeadKey);
constexpr StoredText kAboutProgrammer = ScrambleText("Ana Inventada", kAboutProgrammerKey);
constexpr StoredText kAboutReviewer = ScrambleText("Revisoes: Caio Hipotetico", kAboutReviewerKey);
constexpr StoredText kAboutTester = ScrambleText("Ensaios: Dora Presumida", kAboutTesterKey);
constexpr StoredText kAboutReadOnly =
    ScrambleText("Nenhum arquivo da base e modificado.", kAboutReadOnlyKey);
constexpr StoredText kAboutFreeUse =
    ScrambleText("Uso livre em bibliotecas e acervos.", kAboutFreeUseKey);
constexpr StoredText kAboutFieldLabel = ScrambleText("Area: ", kAboutFieldLabelKey);

// The columns of the typed texts and of the texts after them depend on these.
static_assert(kAboutCode.length == 3);
static_assert(kAboutTitle.length == 8);
static_assert(kAboutPurpose.length == 40);
static_assert(kAboutProgrammingHead.length == 11);
static_assert(kAboutProgrammer.length == 13);
static_assert(kAboutReviewer.length == 25);
static_assert(kAboutTester.length == 23);
static_assert(kAboutReadOnly.length == 36);
static_assert(kAboutFreeUse.length == 35);
static_assert(kAboutFieldLabel.length == 6);

namespace {

// Attribute indices of the about screen's texts.
constexpr uint8_t kPlainText = 10;
constexpr uint8_t kFoundingText = 9;
constexpr uint8_t kCreditText = 12;
constexpr uint8_t kShadowLineText = 11;

void Wait(const AboutServices& services, uint16_t ms) { services.delay(ms); }

void Tone(const AboutServices& services, uint16_t hz, uint16_t ms) {
  services.sound(hz);
  Wait(services, ms);
  services.no_sound();
}

// One character after the other from `first_column` on, `pause_ms` after
// each; a click before the pause for every character but a blank when
// `clicks` is set.
void TypeText(int16_t row, int16_t first_column, ShortText text, uint8_t attribute_index,
              uint16_t pause_ms, bool clicks, const AboutServices& services, uint8_t* target) {
  for (int i = 1; i <= TextLength(text); ++i) {
    const char c = CharAt(text, i);
    WriteText(row, int16_t(first_column + i - 1), CharText(c), attribute_index, target);
    if (clicks && c != ' ') Tone(services, 500, 10);
    Wait(services, pause_ms);
  }
}

ShortText Plain(const StoredText& stored, uint8_t key) { return UnscrambleText(stored, key); }

}  // namespace

void DrawAboutScreen(uint8_t* target, const AboutServices& services) {
  const Window window{.top = 3,
                      .left = 2,
                      .bottom = 19,
                      .right = 61,
                      .frame_style = kSingleLine,
                      .shadow_side = kShadowRight,
                      .attribute_index = 7};
  OpenWindow(window, 10, target, services.delay);
  // The title in a field of 9 (its 8 characters and a blank): the purpose
  // is typed after it, from column 14.
  WriteText(5, 5, PadRight(Plain(kAboutTitle, kAboutTitleKey), ' ', 9), kPlainText, target);
  TypeText(5, 14, Plain(kAboutPurpose, kAboutPurposeKey), kPlainText, 100, true, services, target);
  WriteText(7, 5, MakeText(kMakerDescription), kPlainText, target);
  Wait(services, 200);
  TypeText(7, 30, MakeText(kMakerDescriptionTyped), kPlainText, 150, false, services, target);
  Tone(services, 1000, 50);
  WriteText(9, 5, MakeText(kMakerFounding), kFoundingText, target);
  TypeText(11, 5, Plain(kAboutProgrammingHead, kAboutProgrammingHeadKey), kCreditText, 180, false,
           services, target);
  Wait(services, 1200);
  Tone(services, 4000, 80);
  WriteText(11, 17, Plain(kAboutProgrammer, kAboutProgrammerKey), kPlainText, target);
  Wait(services, 1000);
  Tone(services, 4000, 80);
  WriteText(12, 17, Plain(kAboutReviewer, kAboutReviewerKey), kPlainText, target);
  Wait(services, 1000);
  Tone(services, 4000, 80);
  WriteText(13, 17, Plain(kAboutTester, kAboutTesterKey), kPlainText, target);
  Wait(services, 1000);
  Tone(services, 5000, 80);
  // The promise one blank in, under the texts of column 5.
  const ShortText read_only = Plain(kAboutReadOnly, kAboutReadOnlyKey);
  WriteText(15, 5, PadLeft(read_only, ' ', uint8_t(TextLength(read_only) + 1)), kPlainText, target);
  WriteText(16, 5, Plain(kAboutFreeUse, kAboutFreeUseKey), kPlainText, target);
  // Row 20 lies just below the window, on its shadow.
  WriteText(
      20, 30,
      Concat(Plain(kAboutFieldLabel, kAboutFieldLabelKey), Plain(kMakerTrade, kMakerTradeKey)),
      kShadowLineText, target);
  Tone(services, 5000, 80);
}

void ShowAboutScreen() {
  HideCursor();
  DrawAboutScreen(Video().cells, AboutServices{});
  GotoXY(1, 24);
  ShowCursor();
  ExitProgram(0);
}

void CheckAboutCode() {
  if (Arg(1) == UnscrambleText(kAboutCode, kAboutCodeKey)) ShowAboutScreen();
}

}  // namespace sonda
