// console_probe: drives the console and the display as the program does, for
// the tests that run it with and without a terminal.
//
//   console_probe keys [n]  prints the cursor row, the video mode and its pid,
//                           then the code of each key read ("key 0 72"),
//                           until q or n keys
//   console_probe spin      polls KeyPressed as the check run does and
//                           prints each key it then reads, until q
//   console_probe run [n]   the check run's screen work: saves the screen,
//                           n progress lines, restores it, "OK" at the row
//                           where the cursor stood
//   console_probe draw      draws a framed box in colour on the display
//   console_probe redraw [n] draws the box, then a run over it: the box
//                           comes back when the screen is restored
//   console_probe fail      a run that ends with a runtime error midway
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/fatal.h"
#include "terminal/display.h"

namespace {

using sonda::ConsoleWrite;
using sonda::ConsoleWriteLn;

void Line(const std::string& text) {
  ConsoleWrite(sonda::MakeText(text));
  ConsoleWriteLn();
}

std::string KeyText() {
  const int code = sonda::ReadKey();
  if (code != 0) return "key " + std::to_string(code);
  return "key 0 " + std::to_string(sonda::ReadKey());
}

void Keys(int most) {
  Line("row=" + std::to_string(sonda::WhereY()));
  Line("mono=" + std::to_string(sonda::BiosVideoMode()));
  Line("pid=" + std::to_string(getpid()));
  Line("ready");
  for (int n = 0; n < most; ++n) {
    const std::string key = KeyText();
    Line(key);
    if (key == "key 113") break;
  }
  Line("bye");
}

void Spin() {
  Line("ready");
  sonda::FlushConsole();  // a test waits for this line before it interrupts
  for (;;) {
    if (!sonda::KeyPressed()) continue;
    const std::string key = KeyText();
    Line(key);
    if (key == "key 113") break;
  }
  Line("bye");
}

// What the check run does with the screen around its progress messages.
int SavedRun(int lines) {
  const uint8_t start_row = sonda::WhereY();
  const int token = sonda::DisplaySaved();
  for (int mfn = 1; mfn <= lines; ++mfn) {
    ConsoleWrite(sonda::MakeText("MFN: " + std::to_string(mfn) + "."));
    ConsoleWriteLn();
    if (!sonda::KeyPressed()) continue;
    sonda::ReadKey();
    ConsoleWriteLn();
    ConsoleWrite(sonda::MakeText("MFN: " + std::to_string(mfn + 1) + "   Continua... <s,n> "));
    const int answer = sonda::ReadKey();
    if (answer == 'n' || answer == 'N') break;
  }
  return token * 256 + start_row;
}

void EndSavedRun(int state) {
  sonda::DisplayRestored(state / 256);
  sonda::GotoXY(1, uint8_t(state % 256));
  ConsoleWrite(sonda::MakeText("OK"));
}

void DrawBox() {
  uint8_t* cells = sonda::DisplayMemory();
  const char* rows[] = {"\xc9\xcd\xcd\xcd\xcd\xbb", "\xba\x01OK\x02\xba",
                        "\xc8\xcd\xcd\xcd\xcd\xbc"};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 6; ++c) {
      uint8_t* cell = cells + ((r + 1) * sonda::kScreenColumns + c + 2) * 2;
      cell[0] = uint8_t(rows[r][c]);
      cell[1] = 0x1E;  // yellow on blue
    }
  }
}

void Draw() {
  DrawBox();
  sonda::SetCursorScanLines(0x20, 0x20);
  sonda::Delay(20);
  sonda::SetCursorScanLines(6, 7);
  sonda::GotoXY(1, 6);
  Line("drawn");
}

}  // namespace

int main(int argc, char** argv) {
  sonda::InitConsole();
  const std::string mode = argc > 1 ? argv[1] : "keys";
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  if (mode == "keys") {
    Keys(count);
  } else if (mode == "spin") {
    Spin();
  } else if (mode == "run") {
    EndSavedRun(SavedRun(count));
  } else if (mode == "draw") {
    Draw();
  } else if (mode == "redraw") {
    DrawBox();
    EndSavedRun(SavedRun(count));
  } else if (mode == "fail") {
    SavedRun(count);
    sonda::RuntimeError(162, sonda::Place(sonda::kModuleConsole, 0x99));
  } else {
    Line("usage: console_probe keys|spin|run|draw|redraw|fail [n]");
    sonda::ExitProgram(1);
  }
  sonda::ExitProgram(0);
}
