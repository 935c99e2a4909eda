#include "platform/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signals.h"

namespace sonda {
namespace {

// Up to kStopCheckMs for room on `fd`; true when there is some, or when
// poll itself failed but for a signal (the write then says what is wrong).
bool RoomWithin(int fd) {
  struct pollfd out = {fd, POLLOUT, 0};
  const int ready = ::poll(&out, 1, kStopCheckMs);
  return ready > 0 || (ready < 0 && errno != EINTR);
}

// False when the write is to be given up: no room came, and a stop is
// pending that `rule` gives way to.
bool AwaitRoom(int fd, StopRule rule) {
  return RoomWithin(fd) || rule == StopRule::Wait || !StopPending();
}

// Waits until there is room, or until a stop is pending that `rule` gives
// way to (then false).
bool WaitForRoom(int fd, StopRule rule) {
  for (;;) {
    if (RoomWithin(fd)) return true;
    if (rule != StopRule::Wait && StopPending()) return false;
  }
}

}  // namespace

WriteOutcome WriteAll(int fd, const void* data, size_t size, StopRule rule) {
  const char* bytes = static_cast<const char*>(data);
  WriteOutcome outcome;
  while (size_t(outcome.bytes) < size) {
    size_t piece = size - size_t(outcome.bytes);
    // A descriptor that blocks would hold a stop up in the write itself: it
    // is written only once it has room, and no more than it then takes whole.
    if (rule == StopRule::Paced || (rule == StopRule::GiveUp && StopPending())) {
      if (!WaitForRoom(fd, rule)) {
        outcome.error = kWriteGivenUp;
        break;
      }
      if (piece > kAtomicPipeBytes) piece = kAtomicPipeBytes;
    }
    ++outcome.calls;
    const ssize_t n = ::write(fd, bytes + outcome.bytes, piece);
    if (n > 0) {
      outcome.bytes += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (AwaitRoom(fd, rule)) continue;
      outcome.error = kWriteGivenUp;
      break;
    } else {
      outcome.error = n < 0 ? errno : ENOSPC;  // a device that takes nothing more
      break;
    }
  }
  return outcome;
}

bool WriteAllSignalSafe(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && RoomWithin(fd)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace sonda
