// The about screen: its final picture against one drawn here from the texts
// and their places, the order of its pauses and sounds, and the about code.
#include "banner/about_screen.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/args.h"
#include "platform/fatal.h"
#include "screen/attributes.h"
#include "screen/video_screen.h"
#include "screen/windows.h"
#include "terminal/display.h"
#include "text/text_test_support.h"

namespace sonda {
namespace {

// The about code. It is written nowhere a user would read it.
constexpr char kAboutCodePlain[] = "Zq8";

// Entry i holds 0xA0 + i, so every cell tells which index coloured it.
uint8_t Entry(int index) { return uint8_t(0xA0 + index); }

void UseTestColours() {
  for (int i = 1; i <= 17; ++i) Attributes().entry[i] = Entry(i);
}

std::string Plain(const StoredText& stored, uint8_t key) {
  return ToString(UnscrambleText(stored, key));
}

struct Picture {
  uint8_t cells[4000];

  void Put(int row, int column, char c, uint8_t attribute) {
    cells[(row - 1) * 160 + (column - 1) * 2] = uint8_t(c);
    cells[(row - 1) * 160 + (column - 1) * 2 + 1] = attribute;
  }
  void Paint(int row, int column, uint8_t attribute) {
    cells[(row - 1) * 160 + (column - 1) * 2 + 1] = attribute;
  }
  void Text(int row, int column, const std::string& text, int entry) {
    for (size_t i = 0; i < text.size(); ++i) Put(row, column + int(i), text[i], Entry(entry));
  }
  std::string Chars(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(cells[(row - 1) * 160 + c * 2]);
    return s;
  }
  std::vector<int> Attrs(int row) const {
    std::vector<int> a;
    for (int c = 0; c < 80; ++c) a.push_back(cells[(row - 1) * 160 + c * 2 + 1]);
    return a;
  }
};

Picture Filled(char c, uint8_t attribute) {
  Picture p;
  for (int i = 0; i < 4000; i += 2) {
    p.cells[i] = uint8_t(c);
    p.cells[i + 1] = attribute;
  }
  return p;
}

// The screen as it must look at the end, drawn over `p`.
Picture ExpectedAboutScreen(Picture p) {
  // The window, rows 3 to 19 and columns 2 to 61: blank inside, a single line around.
  for (int r = 4; r <= 18; ++r) {
    for (int c = 3; c <= 60; ++c) p.Put(r, c, ' ', Entry(7));
  }
  for (int c = 3; c <= 60; ++c) {
    p.Put(3, c, char(0xC4), Entry(17));
    p.Put(19, c, char(0xC4), Entry(17));
  }
  for (int r = 4; r <= 18; ++r) {
    p.Put(r, 2, char(0xB3), Entry(17));
    p.Put(r, 61, char(0xB3), Entry(17));
  }
  p.Put(3, 2, char(0xDA), Entry(17));
  p.Put(3, 61, char(0xBF), Entry(17));
  p.Put(19, 2, char(0xC0), Entry(17));
  p.Put(19, 61, char(0xD9), Entry(17));
  // The shadow: two columns right of the window from row 4, two rows below it from column 3.
  for (int r = 4; r <= 21; ++r) {
    p.Paint(r, 62, Entry(6));
    p.Paint(r, 63, Entry(6));
  }
  for (int c = 3; c <= 63; ++c) {
    p.Paint(20, c, Entry(6));
    p.Paint(21, c, Entry(6));
  }

  p.Text(5, 5, Plain(kAboutTitle, kAboutTitleKey) + " ", 10);
  p.Text(5, 14, Plain(kAboutPurpose, kAboutPurposeKey), 10);
  p.Text(7, 5, std::string(kMakerDescription), 10);
  p.Text(7, 30, std::string(kMakerDescriptionTyped), 10);
  p.Text(9, 5, std::string(kMakerFounding), 9);
  p.Text(11, 5, Plain(kAboutProgrammingHead, kAboutProgrammingHeadKey), 12);
  p.Text(11, 17, Plain(kAboutProgrammer, kAboutProgrammerKey), 10);
  p.Text(12, 17, Plain(kAboutReviewer, kAboutReviewerKey), 10);
  p.Text(13, 17, Plain(kAboutTester, kAboutTesterKey), 10);
  p.Text(15, 5, std::string(1, ' ').append(Plain(kAboutReadOnly, kAboutReadOnlyKey)), 10);
  p.Text(16, 5, Plain(kAboutFreeUse, kAboutFreeUseKey), 10);
  p.Text(20, 30, Plain(kAboutFieldLabel, kAboutFieldLabelKey) + Plain(kMakerTrade, kMakerTradeKey),
         11);
  return p;
}

// What the about screen asks of the console, in order, with the rows the
// typed texts go on as they were at each wait.
struct Event {
  char kind;  // 'D' delay, 'S' sound, 'N' no sound
  int value;
  std::string row5, row7, row11;
  bool operator==(const Event& o) const { return kind == o.kind && value == o.value; }
};
std::ostream& operator<<(std::ostream& out, const Event& e) { return out << e.kind << e.value; }

std::vector<Event> g_events;
Picture* g_watched = nullptr;

void RecordDelay(uint16_t ms) {
  Event e{'D', ms, "", "", ""};
  if (g_watched != nullptr) {
    e.row5 = g_watched->Chars(5);
    e.row7 = g_watched->Chars(7);
    e.row11 = g_watched->Chars(11);
  }
  g_events.push_back(e);
}
void RecordSound(uint16_t hz) { g_events.push_back({'S', hz, "", "", ""}); }
void RecordNoSound() { g_events.push_back({'N', 0, "", "", ""}); }

// The console services, recorded instead of waited on.
constexpr AboutServices kRecorded{RecordDelay, RecordSound, RecordNoSound};

std::vector<Event> ExpectedEvents() {
  std::vector<Event> e;
  auto tone = [&](int hz, int ms) {
    e.push_back({'S', hz, "", "", ""});
    e.push_back({'D', ms, "", "", ""});
    e.push_back({'N', 0, "", "", ""});
  };
  auto wait = [&](int ms) { e.push_back({'D', ms, "", "", ""}); };
  for (int i = 0; i < 30; ++i) wait(10);
  for (char c : Plain(kAboutPurpose, kAboutPurposeKey)) {
    if (c != ' ') tone(500, 10);
    wait(100);
  }
  wait(200);
  for (size_t i = 0; i < kMakerDescriptionTyped.size(); ++i) wait(150);
  tone(1000, 50);
  for (int i = 0; i < 11; ++i) wait(180);
  wait(1200);
  tone(4000, 80);
  wait(1000);
  tone(4000, 80);
  wait(1000);
  tone(4000, 80);
  wait(1000);
  tone(5000, 80);
  tone(5000, 80);
  return e;
}

class AboutScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestColours();
    g_events.clear();
  }
  void TearDown() override { g_watched = nullptr; }
};

TEST_F(AboutScreen, FinalPictureMatchesTheTextsAndTheirPlaces) {
  Picture screen = Filled('.', 0x01);
  DrawAboutScreen(screen.cells, kRecorded);
  const Picture expected = ExpectedAboutScreen(Filled('.', 0x01));
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(screen.Chars(r), expected.Chars(r)) << "row " << r;
    EXPECT_EQ(screen.Attrs(r), expected.Attrs(r)) << "row " << r;
  }
}

TEST_F(AboutScreen, PausesAndSoundsComeInTheirOrder) {
  Picture screen = Filled('.', 0x01);
  DrawAboutScreen(screen.cells, kRecorded);
  EXPECT_EQ(g_events, ExpectedEvents());
}

// Checks that at the n-th wait of `ms` the first n characters of `text` stand
// from `column` on and the rest of its place is still blank.
void ExpectTyped(int ms, std::string Event::*row, int column, const std::string& text) {
  size_t typed = 0;
  for (const Event& e : g_events) {
    if (e.kind != 'D' || e.value != ms) continue;
    ++typed;
    ASSERT_LE(typed, text.size());
    std::string expected = text.substr(0, typed) + std::string(text.size() - typed, ' ');
    EXPECT_EQ((e.*row).substr(size_t(column - 1), text.size()), expected) << ms << " ms, " << typed;
  }
  EXPECT_EQ(typed, text.size()) << ms << " ms";
}

TEST_F(AboutScreen, TypedTextsAppearOneCharacterPerPause) {
  Picture screen = Filled('.', 0x01);
  g_watched = &screen;
  DrawAboutScreen(screen.cells, kRecorded);
  ExpectTyped(100, &Event::row5, 14, Plain(kAboutPurpose, kAboutPurposeKey));
  ExpectTyped(150, &Event::row7, 30, std::string(kMakerDescriptionTyped));
  ExpectTyped(180, &Event::row11, 5, Plain(kAboutProgrammingHead, kAboutProgrammingHeadKey));
}

TEST(AboutCode, IsTheThreeCharacterCode) {
  EXPECT_EQ(Plain(kAboutCode, kAboutCodeKey), kAboutCodePlain);
}

void SetCommandLine(std::vector<std::string> words) {
  static std::vector<std::string> storage;
  static std::vector<char*> argv;
  storage = std::move(words);
  argv.clear();
  for (std::string& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  SetArguments(int(storage.size()), argv.data());
}

TEST(AboutCode, OtherFirstArgumentsGoOnToTheRun) {
  const std::vector<std::vector<std::string>> lines = {
      {"sonda"},       {"sonda", "zq8"},  {"sonda", "ZQ8"},         {"sonda", "Zq8 "},
      {"sonda", "Zq"}, {"sonda", "xZq8"}, {"sonda", "base", "Zq8"}, {"sonda", ""},
  };
  for (const auto& line : lines) {
    SetCommandLine(line);
    CheckAboutCode();  // would end the test program if it showed the screen
  }
  SUCCEED();
}

// In the child of the death test: the display must show the about screen
// when the program ends, or the exit code tells.
void CheckDisplayAtExit() {
  static const Picture expected = ExpectedAboutScreen(Filled('\0', 0));
  if (std::memcmp(DisplayMemory(), expected.cells, 4000) != 0) std::_Exit(3);
}

TEST(AboutCode, ShowsTheAboutScreenAndEndsWithExitCodeZero) {
  EXPECT_EXIT(
      {
        UseTestColours();
        InitTextScreen();  // no console opened: its pauses return at once
        std::memset(DisplayMemory(), 0, 4000);
        SetCommandLine({"sonda", kAboutCodePlain, "BASE", "REPORT.TXT", "INI=x"});
        RegisterFlushHook(CheckDisplayAtExit);
        CheckAboutCode();
        std::_Exit(4);  // CheckAboutCode returned
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AboutCode, ProgramWithoutTerminalEndsAtOnceWithExitCodeZero) {
  const std::filesystem::path binary = SONDA_BINARY;
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "sonda is not built: " << binary;
  if (std::system("command -v setsid > /dev/null") != 0) GTEST_SKIP() << "no setsid";
  char pattern[] = "/tmp/sonda-about-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // setsid leaves the program without a controlling terminal.
  const std::string command = "cd " + dir.string() + " && setsid -w " + binary.string() + " " +
                              kAboutCodePlain + " BASE REPORT.TXT < /dev/null > out.txt 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "REPORT.TXT"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sonda
