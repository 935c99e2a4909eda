#include "platform/fatal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sonda {
namespace {

constexpr int kMaxHooks = 8;
FlushHook g_hooks[kMaxHooks];
int g_hook_count = 0;
TerminalRestorer g_restorer = nullptr;
RuntimeErrorHook g_error_hook = nullptr;
char g_closing_note[kClosingNoteMax + 2];  // the note, then a line end
size_t g_closing_note_size = 0;

void RunFlushHooks() {
  // A hook may fail and call RuntimeError again; take each one off first so
  // that the second pass does not loop.
  while (g_hook_count > 0) {
    FlushHook hook = g_hooks[--g_hook_count];
    hook();
  }
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// True when the two descriptors lead to the same file (a terminal, a pipe,
// a log that both were sent to).
bool SameFile(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void WriteClosingNote() {
  if (g_closing_note_size == 0) return;
  if (::isatty(STDERR_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO)) {
    WriteAll(STDERR_FILENO, "\n", 1);
  }
  WriteAll(STDERR_FILENO, g_closing_note, g_closing_note_size);
}

}  // namespace

void SetClosingNote(std::string_view text) {
  const size_t n = text.size() < kClosingNoteMax ? text.size() : kClosingNoteMax;
  std::memcpy(g_closing_note, text.data(), n);
  g_closing_note[n] = '\n';
  g_closing_note_size = n == 0 ? 0 : n + 1;
}

void RegisterFlushHook(FlushHook hook) {
  if (g_hook_count < kMaxHooks) g_hooks[g_hook_count++] = hook;
}

void UnregisterFlushHook(FlushHook hook) {
  for (int i = 0; i < g_hook_count; ++i) {
    if (g_hooks[i] == hook) {
      for (int j = i + 1; j < g_hook_count; ++j) g_hooks[j - 1] = g_hooks[j];
      --g_hook_count;
      return;
    }
  }
}

void SetTerminalRestorer(TerminalRestorer restorer) { g_restorer = restorer; }

void SetRuntimeErrorHook(RuntimeErrorHook hook) { g_error_hook = hook; }

void FormatRuntimeError(int code, uint32_t place, char out[40]) {
  std::snprintf(out, 40, "Runtime error %03d at %04X:%04X.", code % 1000,
                unsigned(place >> 16), unsigned(place & 0xFFFF));
}

void ExitProgram(int code) {
  RunFlushHooks();
  if (g_restorer) g_restorer();
  std::fflush(stdout);
  WriteClosingNote();
  std::_Exit(code);
}

void RuntimeError(int code, uint32_t place) {
  if (g_error_hook) g_error_hook(code, place);
  RunFlushHooks();
  if (g_restorer) g_restorer();
  std::fflush(stdout);
  char line[48];
  FormatRuntimeError(code, place, line);
  size_t n = std::strlen(line);
  line[n++] = '\n';
  WriteAll(STDOUT_FILENO, line, n);
  std::_Exit(code);
}

}  // namespace sonda
