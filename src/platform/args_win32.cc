#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/system_arguments.h"
#include "platform/wide_text.h"

namespace sonda {
namespace {

// Kept for the whole run: ArgumentVector points into them.
std::vector<std::string> g_texts;
std::vector<char*> g_pointers;

// The standard streams in binary mode: a report or JSON line written
// through the C library gets "\n", not "\r\n", as on Linux, and a byte 26
// does not end what is read.
void StreamsInBinaryMode() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// A standard stream the program was started without (no handle) gets
// the null device: a file opened later must never take its number, or
// console text would land in the report.
void ReserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    const int null_fd = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null_fd < 0) continue;
    if (null_fd != fd) {
      ::_dup2(null_fd, fd);
      ::_close(null_fd);
    }
  }
}

}  // namespace

void TakeSystemArguments(int& argc, char**& argv) {
  ReserveStandardStreams();
  StreamsInBinaryMode();
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return;  // main's own, from the code page, are all there is
  g_texts.clear();
  for (int i = 0; i < count; ++i) {
    g_texts.push_back(WideToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
  }
  ::LocalFree(wide);
  g_pointers.clear();
  for (std::string& text : g_texts) g_pointers.push_back(text.data());
  g_pointers.push_back(nullptr);
  argc = count;
  argv = g_pointers.data();
}

}  // namespace sonda
