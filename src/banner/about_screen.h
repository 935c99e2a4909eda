// The hidden about screen: the about code as the first argument draws an
// animated window about the program's maker, with pauses, clicks and beeps,
// and ends the program with exit code 0 instead of a check run.
#pragma once

#include <cstdint>
#include <string_view>

#include "banner/banner.h"
#include "console/console.h"

namespace sonda {

// Start-up step, after the console, the attribute table and the text screen:
// when Arg(1) is the about code, letter case counting, shows the about screen
// (which does not return); otherwise returns.
void CheckAboutCode();

// Hides the cursor, draws the screen on the display, puts the cursor visible
// at column 1 of row 24 and ends the program with exit code 0. What it drew
// stays on the display.
[[noreturn]] void ShowAboutScreen();

// The console services the about screen paces itself with: the console's
// own, or what a test records instead of waiting.
struct AboutServices {
  void (*delay)(uint16_t ms) = Delay;  // the window's opening steps too
  void (*sound)(uint16_t hz) = Sound;
  void (*no_sound)() = NoSound;
};

// The drawing of ShowAboutScreen on `target`: the window with its opening,
// the texts, typed or at once, and the pauses and sounds between them.
void DrawAboutScreen(uint8_t* target, const AboutServices& services);

// The about code (3 characters) and the screen's stored texts, each with its
// own key byte: the program's title (8), what it is for (40, typed with
// clicks), the head of the credits (11, typed), the programmer (13), the
// reviewer (25), the tester (23), the promise that the base is only read
// (36), the terms of use (35), and the label of the maker's field (6,
// followed by kMakerTrade).
extern const StoredText kAboutCode;
extern const StoredText kAboutTitle;
extern const StoredText kAboutPurpose;
extern const StoredText kAboutProgrammingHead;
extern const StoredText kAboutProgrammer;
extern const StoredText kAboutReviewer;
extern const StoredText kAboutTester;
extern const StoredText kAboutReadOnly;
extern const StoredText kAboutFreeUse;
extern const StoredText kAboutFieldLabel;
constexpr uint8_t kAboutCodeKey = 0xB3;
constexpr uint8_t kAboutTitleKey = 0x44;
constexpr uint8_t kAboutPurposeKey = 0x6D;
constexpr uint8_t kAboutProgrammingHeadKey = 0x12;
constexpr uint8_t kAboutProgrammerKey = 0xE5;
constexpr uint8_t kAboutReviewerKey = 0x58;
constexpr uint8_t kAboutTesterKey = 0x2F;
constexpr uint8_t kAboutReadOnlyKey = 0xC1;
constexpr uint8_t kAboutFreeUseKey = 0x7B;
constexpr uint8_t kAboutFieldLabelKey = 0x96;

// The maker's texts, kept plain: what the maker is, written at once (25)
// and then typed (26), and when and where it was founded (32).
constexpr std::string_view kMakerDescription = " Uma pequena oficina que ";
constexpr std::string_view kMakerDescriptionTyped = "escreve programas de busca";
constexpr std::string_view kMakerFounding = " Fundada em 1987, Vila Imaginada";
static_assert(kMakerDescription.size() == 25);
static_assert(kMakerDescriptionTyped.size() == 26);
static_assert(kMakerFounding.size() == 32);

}  // namespace sonda
