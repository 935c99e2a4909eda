// The report's file: created under its lock, written through a buffer, full
// buffers written behind the caller on the helper thread.
#include <cstring>
#include <new>
#include <utility>

#include "files/files_internal.h"

namespace sonda {
namespace {

// The bytes written on the caller's thread, not behind it; the error noted.
int WriteHereAndNow(const OutputFile& file, unsigned char* data, size_t size) {
  const IoResult result = DoIo(IoRequest{file.fd, data, int64_t(size), 0, true});
  return result.error != 0 ? FileError(result.error, file.state->path, IoSide::Write) : 0;
}

// The buffers and the channel for writing behind the caller, taken when the
// first buffer fills; false when any cannot be had.
bool StartWritingBehind(OutputFile& file) {
  OutputFileState& s = *file.state;
  if (s.behind[kOutputBuffers - 2] != nullptr) return true;
  if (s.background == nullptr) s.background = OpenIoChannel();
  if (s.background == nullptr) return false;
  for (unsigned char*& buffer : s.behind) {
    if (buffer == nullptr) buffer = NewIoBuffer(kOutputBufferBytes);
    if (buffer == nullptr) return false;
  }
  return true;
}

// Waits for the write in the background; returns its error.
int FinishWrites(OutputFile& file) {
  if (file.state->background == nullptr) return 0;
  const IoResult last = AwaitIo(*file.state->background);
  return last.error != 0 ? FileError(last.error, file.state->path, IoSide::Write) : 0;
}

// The full buffer handed to the helper to write; the caller goes on in the
// oldest one behind. Without a helper it is written here.
int WriteBehind(OutputFile& file) {
  if (!StartWritingBehind(file)) {
    const int error = WriteHereAndNow(file, file.buffer, file.fill);
    file.fill = 0;
    return error;
  }
  const int error = FinishWrites(file);
  const size_t full_size = file.fill;
  file.fill = 0;
  if (error != 0) return error;
  OutputFileState& s = *file.state;
  unsigned char* full = file.buffer;
  file.buffer = s.behind[s.oldest_behind];
  s.behind[s.oldest_behind] = full;
  s.oldest_behind = (s.oldest_behind + 1) % (kOutputBuffers - 1);
  AskIo(*s.background, IoRequest{file.fd, full, int64_t(full_size), 0, true});
  return 0;
}

// ReserveOutput when the buffer has less room than asked for.
int ReserveOutputFlushing(OutputFile& file, size_t size, char** room) {
  if (file.fd < 0 || size > kOutputBufferBytes) return kErrGeneralFailure;
  if (size > kOutputBufferBytes - file.fill) {
    if (int error = WriteBehind(file); error != 0) return error;
  }
  *room = reinterpret_cast<char*>(file.buffer + file.fill);
  return 0;
}

}  // namespace

int CreateOutputFile(std::string_view name, OutputFile& file) {
  std::string path = SlashedName(name);
  int fd = -1;
  if (int error = CreateLockedOutput(path, fd); error != 0) return error;
  OutputFileState* state = new (std::nothrow) OutputFileState();
  unsigned char* buffer = NewIoBuffer(kOutputBufferBytes);
  if (state == nullptr || buffer == nullptr) {
    delete state;
    FreeIoBuffer(buffer);
    CloseQuietly(fd);
    return OutOfMemory();
  }
  state->path = std::move(path);
  file.fd = fd;
  file.fill = 0;
  file.buffer = buffer;
  file.state = state;
  return 0;
}

int FlushOutput(OutputFile& file) {
  if (file.fd < 0) return 0;
  // What could not be written is dropped: the caller ends the program, and a
  // flush hook running after it must not write the same bytes twice.
  int error = FinishWrites(file);
  if (error == 0 && file.fill > 0) error = WriteHereAndNow(file, file.buffer, file.fill);
  file.fill = 0;
  return error;
}

int WriteOutput(OutputFile& file, const char* data, size_t size) {
  if (file.fd < 0) return kErrGeneralFailure;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  while (size > 0) {
    if (file.fill == 0 && size >= kOutputBufferBytes) {
      if (int error = FinishWrites(file); error != 0) return error;
      return WriteHereAndNow(file, const_cast<unsigned char*>(bytes), size);
    }
    size_t room = kOutputBufferBytes - file.fill;
    size_t part = size < room ? size : room;
    std::memcpy(file.buffer + file.fill, bytes, part);
    file.fill += part;
    bytes += part;
    size -= part;
    if (file.fill == kOutputBufferBytes) {
      if (int error = WriteBehind(file); error != 0) return error;
    }
  }
  return 0;
}

int ReserveOutput(OutputFile& file, size_t size, char** room) {
  if (file.buffer == nullptr || size > kOutputBufferBytes - file.fill) {
    return ReserveOutputFlushing(file, size, room);
  }
  *room = reinterpret_cast<char*>(file.buffer + file.fill);
  return 0;
}

void CommitOutput(OutputFile& file, size_t size) { file.fill += size; }

int CloseOutputFile(OutputFile& file) {
  if (file.fd < 0) return 0;
  int error = FlushOutput(file);
  CloseIoChannel(file.state->background);
  file.state->background = nullptr;
  int close_error = CloseDescriptor(file.fd, file.state->path, IoSide::Write);
  FreeIoBuffer(file.buffer);
  for (unsigned char*& buffer : file.state->behind) FreeIoBuffer(buffer);
  delete file.state;
  file.state = nullptr;
  return error != 0 ? error : close_error;
}

}  // namespace sonda
