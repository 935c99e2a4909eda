// Writing every byte through a descriptor's handle: WriteFile for files
// and pipes, WriteConsoleW for a console.
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/stop_signals.h"
#include "platform/write_all.h"

namespace sonda {
namespace {

// The most one WriteFile is asked to take: its count is 32 bits.
constexpr size_t kMostPerCall = size_t(1) << 30;
// A console takes text in pieces of this many UTF-16 units.
constexpr size_t kConsoleUnits = 8192;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// The bytes at the end of `data` that start a UTF-8 character the next
// write must finish: 0 to 3.
size_t UnfinishedTail(const char* data, size_t size) {
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char c = static_cast<unsigned char>(data[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// What was cut off the end of the last console write, per standard
// stream: each has at most one writer at a time.
struct ConsoleCarry {
  char bytes[4] = {};
  size_t size = 0;
};
ConsoleCarry g_carry[3];

bool WriteWide(HANDLE console, const std::u16string& text, WriteOutcome& outcome) {
  size_t done = 0;
  while (done < text.size()) {
    const size_t piece = text.size() - done < kConsoleUnits ? text.size() - done : kConsoleUnits;
    DWORD written = 0;
    ++outcome.calls;
    if (!::WriteConsoleW(console, text.data() + done, DWORD(piece), &written, nullptr)) {
      outcome.error = int(::GetLastError());
      return false;
    }
    if (written == 0) {
      outcome.error = ERROR_WRITE_FAULT;
      return false;
    }
    done += written;
  }
  return true;
}

// UTF-8 as the console's text; a byte that starts no character shows as
// U+FFFD, as the system shows it.
std::u16string ConsoleText(const char* data, size_t size) {
  std::u16string text;
  if (size == 0) return text;
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, data, int(size), nullptr, 0);
  text.resize(size_t(units));
  ::MultiByteToWideChar(CP_UTF8, 0, data, int(size), reinterpret_cast<wchar_t*>(text.data()),
                        units);
  return text;
}

WriteOutcome WriteConsoleBytes(int fd, HANDLE console, const char* data, size_t size) {
  WriteOutcome outcome;
  ConsoleCarry none;
  ConsoleCarry& carry = fd >= 0 && fd <= 2 ? g_carry[fd] : none;
  std::string bytes(carry.bytes, carry.size);
  bytes.append(data, size);
  const size_t tail = UnfinishedTail(bytes.data(), bytes.size());
  carry.size = tail;
  for (size_t i = 0; i < tail; ++i) carry.bytes[i] = bytes[bytes.size() - tail + i];
  bytes.resize(bytes.size() - tail);
  if (WriteWide(console, ConsoleText(bytes.data(), bytes.size()), outcome)) {
    outcome.bytes = int64_t(size);
  }
  return outcome;
}

WriteOutcome WriteHandle(HANDLE handle, const char* data, size_t size, StopRule rule) {
  WriteOutcome outcome;
  while (size_t(outcome.bytes) < size) {
    size_t piece = size - size_t(outcome.bytes);
    if (piece > kMostPerCall) piece = kMostPerCall;
    if (rule != StopRule::Wait && StopPending() && piece > kAtomicPipeBytes) {
      piece = kAtomicPipeBytes;
    }
    DWORD written = 0;
    ++outcome.calls;
    if (!::WriteFile(handle, data + outcome.bytes, DWORD(piece), &written, nullptr)) {
      outcome.error = int(::GetLastError());
      break;
    }
    if (written == 0) {
      outcome.error = ERROR_DISK_FULL;  // a device that takes nothing more
      break;
    }
    outcome.bytes += written;
  }
  return outcome;
}

}  // namespace

WriteOutcome WriteAll(int fd, const void* data, size_t size, StopRule rule) {
  const char* bytes = static_cast<const char*>(data);
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    WriteOutcome outcome;
    outcome.error = ERROR_INVALID_HANDLE;
    return outcome;
  }
  if (IsConsole(handle)) return WriteConsoleBytes(fd, handle, bytes, size);
  return WriteHandle(handle, bytes, size, rule);
}

// A console's handler runs on a thread of its own, not in a signal: the
// same calls serve.
bool WriteAllSignalSafe(int fd, const void* data, size_t size) {
  return WriteAll(fd, data, size, StopRule::Wait).error == 0;
}

}  // namespace sonda
