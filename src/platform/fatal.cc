#include "platform/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/end_by_signal.h"
#include "platform/standard_streams.h"
#include "platform/write_all.h"

namespace sonda {
namespace {

constexpr int kMaxHooks = 8;
FlushHook g_hooks[kMaxHooks];
int g_hook_count = 0;
TerminalRestorer g_restorer = nullptr;
RuntimeErrorHook g_error_hook = nullptr;
PendingStopHandler g_stop_handler = nullptr;
bool g_withheld[3] = {};

// The last failure noted. A path may be as long as the system allows
// (4096 bytes); what is longer is shown cut, with "..." after it.
struct FailureNote {
  int code = 0;
  char subject[4200] = {};
  char reason[200] = {};
};
FailureNote g_note;

char g_closing_note[kClosingNoteMax + 2];  // the note, then a line end
size_t g_closing_note_size = 0;

// The files to remove on every way out. A place is claimed, its path
// written while `version` is odd, then marked kept; the remover copies a
// path out only between two equal even versions, so that a place being
// reused under it is passed over rather than read half-written.
constexpr int kKeptFiles = 4;
constexpr size_t kKeptPathBytes = 4097;  // a path as long as the system allows, and its NUL
struct KeptFile {
  std::atomic<bool> claimed{false};
  std::atomic<bool> kept{false};
  std::atomic<unsigned> version{0};
  char path[kKeptPathBytes] = {};
};
KeptFile g_kept[kKeptFiles];
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

void RunFlushHooks() {
  // A hook may fail and call RuntimeError again; take each one off first so
  // that the second pass does not loop.
  while (g_hook_count > 0) {
    FlushHook hook = g_hooks[--g_hook_count];
    hook();
  }
}

// The program's last words (a runtime error's two lines, the closing note):
// written whole whatever stop is pending, since the program ends right
// after them (the stop's watchdog ends a write that never does). A standard
// stream that is a base file gets none.
void WriteLastWords(int fd, const char* data, size_t size) {
  if (fd >= 0 && fd <= 2 && g_withheld[fd]) return;
  WriteAllSignalSafe(fd, data, size);
}

void CopyCut(std::string_view text, char* out, size_t size) {
  if (text.size() < size) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return;
  }
  std::memcpy(out, text.data(), size - 4);
  std::memcpy(out + size - 4, "...", 4);
}

// The console has ended its last line by now (the terminal's restore, or
// the plain console's flush hook), so the note starts a line of its own.
void WriteClosingNote() {
  if (g_closing_note_size == 0) return;
  WriteLastWords(kStandardError, g_closing_note, g_closing_note_size);
}

}  // namespace

int KeepFileToRemove(std::string_view path) {
  if (path.empty() || path.size() >= kKeptPathBytes) return -1;
  for (int i = 0; i < kKeptFiles; ++i) {
    KeptFile& place = g_kept[i];
    bool free_place = false;
    if (!place.claimed.compare_exchange_strong(free_place, true)) continue;
    place.version.fetch_add(1);
    std::memcpy(place.path, path.data(), path.size());
    place.path[path.size()] = '\0';
    place.version.fetch_add(1);
    place.kept.store(true);
    return i;
  }
  return -1;
}

void ForgetFileToRemove(int ticket) {
  if (ticket < 0 || ticket >= kKeptFiles) return;
  g_kept[ticket].kept.store(false);
  g_kept[ticket].claimed.store(false);
}

void RemoveKeptFiles() {
  for (KeptFile& place : g_kept) {
    const unsigned version = place.version.load();
    if (version % 2 != 0 || !place.kept.load()) continue;
    char path[kKeptPathBytes];
    std::memcpy(path, place.path, sizeof path);
    path[sizeof path - 1] = '\0';
    if (place.version.load() != version || !place.kept.load()) continue;
    RemoveFileOnTheWayOut(path);
  }
}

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

void SetPendingStopHandler(PendingStopHandler handler) { g_stop_handler = handler; }

void WithholdStandardStream(int fd) {
  if (fd >= 1 && fd <= 2) g_withheld[fd] = true;
}

void NoteFailure(int code, std::string_view subject, std::string_view reason) {
  g_note.code = code;
  CopyCut(subject, g_note.subject, sizeof g_note.subject);
  CopyCut(reason, g_note.reason, sizeof g_note.reason);
}

void FormatRuntimeError(int code, uint32_t place, char out[40]) {
  std::snprintf(out, 40, "Runtime error %03d at %04X:%04X.", code % 1000,
                unsigned(place >> 16), unsigned(place & 0xFFFF));
}

void FormatFailureWords(int code, char* out, size_t size) {
  if (g_note.code != code || g_note.code == 0) {
    std::snprintf(out, size, "sonda: %s", RuntimeErrorWords(code));
  } else if (g_note.subject[0] == '\0') {
    std::snprintf(out, size, "sonda: %s", g_note.reason);
  } else {
    std::snprintf(out, size, "sonda: %s: %s", g_note.subject, g_note.reason);
  }
}

void ExitProgram(int code) {
  RunFlushHooks();
  RemoveKeptFiles();
  if (g_restorer) g_restorer();
  std::fflush(stdout);
  WriteClosingNote();
  std::_Exit(code);
}

void ExitBySignal(int signal_number) {
  RunFlushHooks();
  RemoveKeptFiles();
  if (g_restorer) g_restorer();
  std::fflush(stdout);
  EndBySignal(signal_number);
}

void RuntimeError(int code, uint32_t place) {
  if (g_error_hook) g_error_hook(code, place);
  if (g_stop_handler) g_stop_handler();
  RunFlushHooks();
  RemoveKeptFiles();
  if (g_restorer) g_restorer();
  std::fflush(stdout);
  char line[48];
  FormatRuntimeError(code, place, line);
  size_t n = std::strlen(line);
  line[n++] = '\n';
  WriteLastWords(kStandardOutput, line, n);
  static char words[sizeof g_note.subject + sizeof g_note.reason + 16];
  FormatFailureWords(code, words, sizeof words - 1);
  n = std::strlen(words);
  words[n++] = '\n';
  WriteLastWords(kStandardError, words, n);
  std::_Exit(code);
}

}  // namespace sonda
