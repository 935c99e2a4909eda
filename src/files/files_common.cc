// What the file layer does alike on every system: the notes and numbers of
// its failures, its buffers, letter case.
#include <new>

#include "files/files_internal.h"
#include "platform/runtime_errors.h"

namespace sonda {

int NoteFileFailure(int code, int error, const std::string& path) {
  NoteFailure(code, path.empty() ? "\"\"" : path, SystemErrorWords(error));
  return code;
}

int FileError(int error, const std::string& path, IoSide side) {
  return NoteFileFailure(DosError(error, side), error, path);
}

int ShortReadError(const std::string& path) {
  NoteFailure(kErrDiskRead, path, "fewer than 512 bytes where a block should be");
  return kErrDiskRead;
}

int OutOfMemory() {
  NoteFailure(kErrHeapOverflow, "", "out of memory for the buffers of a file");
  return kErrHeapOverflow;
}

namespace {
// A page: see NewIoBuffer.
constexpr std::align_val_t kIoBufferAlignment{4096};
}  // namespace

unsigned char* NewIoBuffer(size_t size) {
  return static_cast<unsigned char*>(::operator new[](size, kIoBufferAlignment, std::nothrow));
}

void FreeIoBuffer(unsigned char*& buffer) {
  if (buffer != nullptr) ::operator delete[](buffer, kIoBufferAlignment);
  buffer = nullptr;
}

namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The system's code behind the last failure of a plain-file call on each
// thread. These calls run on any thread, so they note no failure for the
// line of a runtime error (NoteFailure keeps one note for the program).
thread_local int t_system_error = 0;

}  // namespace

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

int PlainFailure(int code, int system_error) {
  t_system_error = system_error;
  return code;
}

int PlainIoFailure(int system_error, IoSide side) {
  return PlainFailure(DosError(system_error, side), system_error);
}

int LastSystemError() { return t_system_error; }

}  // namespace sonda
