#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/end_by_signal.h"

namespace sonda {

// The signal's default action, so that the parent sees the signal itself.
void EndBySignal(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);  // a signal whose default is not to end the program
}

void RemoveFileOnTheWayOut(const char* path) {
  const int saved_errno = errno;
  ::unlink(path);
  errno = saved_errno;
}

}  // namespace sonda
