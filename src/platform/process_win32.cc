// What the process is given: its processors, its standard streams, the
// stop signals (the console's events).
#include <io.h>
#include <windows.h>

#include <bit>
#include <csignal>
#include <cwchar>
#include <string>

#include "platform/fatal.h"
#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "platform/processors.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"
#include "platform/wide_text.h"

namespace sonda {
namespace {

std::atomic<std::atomic<bool>*> g_stop_flag{nullptr};

// Taken shared by the console's handler while it acts on an event, and
// exclusive by HoldStopSignals: an event that comes during a hold waits
// for the release. A handler that ends the program keeps its share, so a
// hold after it never starts.
SRWLOCK g_hold = SRWLOCK_INIT;

// The signal a console event stands for: Ctrl-C and Ctrl-Break ask the
// program to stop, a console closed, a user logged off or a system shut
// down end it as SIGTERM would; 0 for an event that is no stop.
int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return SIGINT;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

// Runs on a thread of its own for each event. FALSE hands the event on to
// the system's handler, which ends the program. The first stop waits here,
// as the watchdog, for the program to end.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal_number = SignalOf(event);
  if (signal_number == 0) return FALSE;
  ::AcquireSRWLockShared(&g_hold);
  if (StopPending()) {
    RemoveKeptFiles();
    return FALSE;
  }
  NoteStop(signal_number);
  std::atomic<bool>* flag = g_stop_flag.load();
  if (flag != nullptr) flag->store(true);
  ::ReleaseSRWLockShared(&g_hold);
  ::Sleep(DWORD(kStopWatchdogSeconds) * 1000);
  ::AcquireSRWLockShared(&g_hold);
  RemoveKeptFiles();
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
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

void CatchStopSignals(std::atomic<bool>* flag) {
  g_stop_flag.store(flag);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void HoldStopSignals() { ::AcquireSRWLockExclusive(&g_hold); }

void ReleaseStopSignals() { ::ReleaseSRWLockExclusive(&g_hold); }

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
