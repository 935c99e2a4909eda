// What the process is given: its processors, its standard streams, Ctrl-C.
#include <io.h>
#include <windows.h>

#include <bit>
#include <cwchar>
#include <string>

#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"
#include "platform/wide_text.h"

namespace sonda {
namespace {

std::atomic<bool>* g_interrupt_flag = nullptr;
std::atomic<bool> g_interrupted_once{false};

// Runs on a thread of its own. FALSE hands the event on to the system's
// handler, which ends the program.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (g_interrupted_once.exchange(true)) return FALSE;
  g_interrupt_flag->store(true);
  return TRUE;
}

}  // namespace

int ProcessorsAvailable() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(uint64_t(process));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

bool StreamIsTerminal(int stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(stream)), &mode) != 0;
}

void CatchFirstInterrupt(std::atomic<bool>* flag) {
  g_interrupt_flag = flag;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace sonda

namespace sonda {

// wcsftime: the zone's name as the system holds it, not in the code page.
std::string LocalTimeText(std::time_t when, const char* format) {
  struct tm local {};
  if (localtime_s(&local, &when) != 0) return "";
  std::wstring wide_format;
  for (const char* c = format; *c != '\0'; ++c)
    wide_format += wchar_t(static_cast<unsigned char>(*c));
  wchar_t text[128];
  const size_t n = wcsftime(text, 128, wide_format.c_str(), &local);
  if (n == 0) return "";
  return WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
}

}  // namespace sonda
