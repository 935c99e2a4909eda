// The hidden about screen: the about code as the first argument draws an
// animated window about the program's maker, with pauses, clicks and beeps,
// and ends the program with exit code 0 instead of a check run.
#pragma once

#include <cstdint>
#include <string_view>

#include "banner/banner.h"

namespace sonda {

// Start-up step, after the console, the attribute table and the text screen:
// when Arg(1) is the about code, letter case counting, shows the about screen
// (which does not return); otherwise returns.
void CheckAboutCode();

// Hides the cursor, draws the screen on the display, puts the cursor visible
// at column 1 of row 24 and ends the program with exit code 0. What it drew
// stays on the display.
[[noreturn]] void ShowAboutScreen();

// The drawing of ShowAboutScreen on `target`: the window with its opening,
// the texts, typed or at once, and the pauses and sounds between them.
void DrawAboutScreen(uint8_t* target);

// The console services the about screen paces itself with; a member left
// nullptr is the console's own. Tests record them instead of waiting.
struct AboutServices {
  void (*delay)(uint16_t ms) = nullptr;
  void (*sound)(uint16_t hz) = nullptr;
  void (*no_sound)() = nullptr;
};
void SetAboutServices(const AboutServices& services);

// The about code (3 characters) and the screen's stored texts, each with its
// own key byte.
extern const StoredText AboutCode;
extern const StoredText AboutText5a;   // 8 characters, row 5
extern const StoredText AboutText5b;   // 40, typed with clicks
extern const StoredText AboutText11a;  // 11, typed
extern const StoredText AboutText11b;  // 13
extern const StoredText AboutText12;   // 25
extern const StoredText AboutText13;   // 23
extern const StoredText AboutText15;   // 36
extern const StoredText AboutText16;   // 35
extern const StoredText AboutText20;   // 6, followed by BannerTextC
constexpr uint8_t kAboutCodeKey = 0xB3;
constexpr uint8_t kAboutText5aKey = 0x44;
constexpr uint8_t kAboutText5bKey = 0x6D;
constexpr uint8_t kAboutText11aKey = 0x12;
constexpr uint8_t kAboutText11bKey = 0xE5;
constexpr uint8_t kAboutText12Key = 0x58;
constexpr uint8_t kAboutText13Key = 0x2F;
constexpr uint8_t kAboutText15Key = 0xC1;
constexpr uint8_t kAboutText16Key = 0x7B;
constexpr uint8_t kAboutText20Key = 0x96;

// The maker's texts, kept plain.
constexpr std::string_view MakerDescription1 = " Uma pequena oficina que ";         // 25, row 7
constexpr std::string_view MakerDescription2 = "escreve programas de busca";        // 26, typed
constexpr std::string_view MakerFoundingLine = " Fundada em 1987, Vila Imaginada";  // 32
static_assert(MakerDescription1.size() == 25);
static_assert(MakerDescription2.size() == 26);
static_assert(MakerFoundingLine.size() == 32);

}  // namespace sonda
