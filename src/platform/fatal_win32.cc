#include <windows.h>

#include "platform/end_by_signal.h"

namespace sonda {

// Windows ends a console program that does not handle Ctrl-Break, or
// whose console is closed, with this status: a script that runs sonda
// sees what it would see of any other program stopped so.
void EndBySignal(int signal_number) {
  (void)signal_number;
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace sonda
