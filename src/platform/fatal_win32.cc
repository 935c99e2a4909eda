#include <windows.h>

#include "platform/end_by_signal.h"
#include "platform/wide_text.h"

namespace sonda {

// Windows ends a console program that does not handle Ctrl-Break, or
// whose console is closed, with this status: a script that runs sonda
// sees what it would see of any other program stopped so.
void EndBySignal(int signal_number) {
  (void)signal_number;
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A console's handler runs on a thread of its own, not in a signal: the
// name may be made wide here.
void RemoveFileOnTheWayOut(const char* path) {
  std::u16string wide;
  if (Utf8ToWide(path, wide)) ::DeleteFileW(reinterpret_cast<const wchar_t*>(wide.c_str()));
}

}  // namespace sonda
