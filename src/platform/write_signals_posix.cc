/*
 * Ignores both signals for the whole process, so a failing write() returns EPIPE or EFBIG.
 */
#include "platform/write_signals.h"

#include <csignal>

namespace sonda {

void TurnWriteSignalsIntoErrors() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace sonda
