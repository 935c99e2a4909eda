#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/background_io.h"
#include "platform/fatal.h"

namespace sonda {
namespace {

// errno -> DOS error number. This is the one place where the system's error
// codes become the numbers the program reports. A read-side failure happens
// while opening, seeking or reading a file; a write-side one while creating,
// writing or closing the report.
//
//   errno                          read side   write side
//   ENOENT                         2 (3 when the directory part is missing)
//   ENOTDIR (path through a file)  3           3
//   ENAMETOOLONG                   3           3
//   EMFILE, ENFILE                 4           4
//   EACCES, EPERM, EROFS, EISDIR,  5           5
//   ETXTBSY
//   ENOSPC, EDQUOT, EFBIG          101         101   (disk full)
//   EIO                            161         160   (150 + device read/write fault)
//   ENXIO, ENODEV                  152         152   (150 + drive not ready)
//   ESPIPE                         156         156   (150 + seek error)
//   anything else                  162         162   (150 + general failure)
struct ErrnoRow {
  int error;
  int16_t read_side;
  int16_t write_side;
};

constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kErrFileNotFound, kErrFileNotFound},
    {ENOTDIR, kErrPathNotFound, kErrPathNotFound},
    {ENAMETOOLONG, kErrPathNotFound, kErrPathNotFound},
    {EMFILE, kErrTooManyOpenFiles, kErrTooManyOpenFiles},
    {ENFILE, kErrTooManyOpenFiles, kErrTooManyOpenFiles},
    {EACCES, kErrAccessDenied, kErrAccessDenied},
    {EPERM, kErrAccessDenied, kErrAccessDenied},
    {EROFS, kErrAccessDenied, kErrAccessDenied},
    {EISDIR, kErrAccessDenied, kErrAccessDenied},
    {ETXTBSY, kErrAccessDenied, kErrAccessDenied},
    {ENOSPC, kErrDiskWrite, kErrDiskWrite},
    {EDQUOT, kErrDiskWrite, kErrDiskWrite},
    {EFBIG, kErrDiskWrite, kErrDiskWrite},
    {EIO, kErrDeviceBase + 11, kErrDeviceBase + 10},
    {ENXIO, kErrDeviceBase + 2, kErrDeviceBase + 2},
    {ENODEV, kErrDeviceBase + 2, kErrDeviceBase + 2},
    {ESPIPE, kErrDeviceBase + 6, kErrDeviceBase + 6},
};
constexpr int kGeneralFailure = kErrDeviceBase + 12;

enum class Side { Read, Write };

constexpr int64_t kKeptBytes = 2 * kRecordSize;
constexpr int64_t kJumpReadBytes = 8 * kRecordSize;

int DosError(int error, Side side) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.error == error) return side == Side::Read ? row.read_side : row.write_side;
  }
  return kGeneralFailure;
}

// Notes the file's name and the system's words for `error`, for the runtime
// error `code` that follows. Returns `code`.
int NoteFileFailure(int code, int error, const std::string& path) {
  NoteFailure(code, path.empty() ? "\"\"" : path, std::strerror(error));
  return code;
}

// DosError, noted.
int FileError(int error, const std::string& path, Side side) {
  return NoteFileFailure(DosError(error, side), error, path);
}

// A read that found fewer bytes than the records asked for.
int ShortReadError(const std::string& path) {
  NoteFailure(kErrDiskRead, path, "fewer than 512 bytes where a block should be");
  return kErrDiskRead;
}

int OutOfMemory() {
  NoteFailure(kErrHeapOverflow, "", "out of memory for the buffers of a file");
  return kErrHeapOverflow;
}

// Buffers that the kernel copies file bytes into or out of start on a page.
// The copy is a string move, and when the buffer lies a few bytes off the
// page offset of the file's bytes it runs several times slower on some
// processors: reading a master file out of the cache into a buffer 16 bytes
// past a page start, as an allocator's header leaves it, took 4.5 times as
// long here as into one on the page or a whole line past it.
constexpr std::align_val_t kIoBufferAlignment{4096};

unsigned char* NewIoBuffer(size_t size) {
  return static_cast<unsigned char*>(::operator new[](size, kIoBufferAlignment, std::nothrow));
}

void FreeIoBuffer(unsigned char*& buffer) {
  if (buffer != nullptr) ::operator delete[](buffer, kIoBufferAlignment);
  buffer = nullptr;
}

// The directory part of a resolved path ("" for a bare name) and its last
// component.
std::string DirectoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool DirectoryExists(const std::string& dir) {
  struct stat st;
  return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error for a failed open of `path`: a missing file in a missing
// directory is "path not found", as DOS reports it.
int OpenError(int error, const std::string& path, Side side) {
  if (error == ENOENT && !DirectoryExists(DirectoryPart(path))) {
    return NoteFileFailure(kErrPathNotFound, error, path);
  }
  return FileError(error, path, side);
}

// What a file that is read must be: a regular file. Anything else is refused
// with "access denied" before a byte of it is read: a directory, a named pipe
// (reading it would wait for a writer, or find an empty base), a device
// (/dev/zero would be an endless base) or a socket. Returns 0 or the error,
// noted.
int RegularFileError(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return 0;
  const char* what = S_ISDIR(mode)    ? "a directory, not a file"
                     : S_ISFIFO(mode) ? "a named pipe, not a regular file"
                     : S_ISSOCK(mode) ? "a socket, not a regular file"
                                      : "a device, not a regular file";
  NoteFailure(kErrAccessDenied, path, what);
  return kErrAccessDenied;
}

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `last` ignoring a-z case. When several
// do, the smallest name in byte order is taken, so the choice does not depend
// on the order in which the directory lists them.
std::string CaseMatch(const std::string& dir, const std::string& last) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (!EqualIgnoringCase(candidate, last)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(d);
  return best;
}

// True when `path` may be written (the file is not opened for it): the
// write permission, and not a read-only file system.
bool Writable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Opens without blocking on a FIFO and without taking a terminal as the
// controlling one. A descriptor for reading is then put back into blocking
// mode; one for writing stays as it is, so that a write to a pipe or
// terminal that has no room can be waited on with the stop in view (DoIo).
int OpenDescriptor(const std::string& path, int flags, mode_t mode, int& fd) {
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // Started with standard output closed (sonda ... >&-), the report would
  // take its number, and console text would land in the report: a file
  // never takes the place of a standard stream.
  if (fd <= STDERR_FILENO) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    fd = moved;
    if (fd < 0) return error;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return 0;
}

int CloseDescriptor(int& fd, const std::string& path, Side side) {
  if (fd < 0) return 0;
  int result = ::close(fd);
  fd = -1;
  // After EINTR the descriptor is gone on Linux; nothing is lost for a file
  // we only read, and the report has been flushed before.
  if (result != 0 && errno != EINTR) return FileError(errno, path, side);
  return 0;
}

// Opens an existing file of `path` for reading, refusing anything but a
// regular file: looked at before it is opened, so that a device is never
// opened at all, and again once it is open, in case the entry was replaced
// in between. `st` is then what the open file is.
int OpenRegularFile(const std::string& path, int& fd, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) {
    if (int error = RegularFileError(path, st.st_mode); error != 0) return error;
  }
  if (int error = OpenDescriptor(path, O_RDONLY, 0, fd); error != 0) {
    return OpenError(error, path, Side::Read);
  }
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = FileError(errno, path, Side::Read);
  } else {
    error = RegularFileError(path, st.st_mode);
  }
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

// The report is created without emptying it first: a second run that
// writes the same name at the same time must find the lock of the first
// before it destroys the first one's lines. The lock is advisory (flock);
// a file system without locks goes on without one. Only a regular file is
// locked: /dev/null or a pipe may well take the reports of several runs.
int LockAndEmpty(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return FileError(errno, path, Side::Write);
  if (!S_ISREG(st.st_mode)) return 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    NoteFailure(kErrAccessDenied, path, "being written by another run of sonda");
    return kErrAccessDenied;
  }
  if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) return FileError(errno, path, Side::Write);
  return 0;
}

// The bytes a read from `offset` asks for: up to `most`, no further than the
// end of the file as it was at open. Past that end one record is still asked
// for, and finding nothing there is the caller's error.
int64_t WantedBytes(const RecordFile& file, int64_t offset, int64_t most) {
  if (offset >= file.size) return kRecordSize;
  return file.size - offset < most ? file.size - offset : most;
}

// The stretch that a fill continuing at `offset` will ask for, read in the
// background into the spare buffer behind room for the records kept in
// front. Without a helper thread nothing is read ahead.
void ReadStretchAhead(RecordFile& file, int64_t offset) {
  if (!file.read_in_background || offset >= file.size) return;
  if (file.background == nullptr) file.background = OpenIoChannel();
  if (file.background == nullptr) return;
  if (file.spare == nullptr) file.spare = NewIoBuffer(kReadAheadBytes);
  if (file.spare == nullptr) return;
  const int64_t size = WantedBytes(file, offset, int64_t(kReadAheadBytes) - kKeptBytes);
  DropIo(*file.background);  // a stretch of the stream before it started again
  AskIo(*file.background, IoRequest{file.fd, file.spare + kKeptBytes, size, offset, false});
}

// True when the background is reading, or has read, exactly the `wanted`
// bytes from `offset` on: its result is taken, the kept records are put in
// front of them, and the two buffers change places.
bool TakeStretchAhead(RecordFile& file, int64_t offset, int64_t wanted, int64_t keep,
                      IoResult& result) {
  IoRequest asked;
  if (file.background == nullptr || !PendingIo(*file.background, asked)) return false;
  if (keep != kKeptBytes || asked.offset != offset || asked.size != wanted) return false;
  result = AwaitIo(*file.background);
  std::memcpy(file.spare, file.buffer + file.buffer_fill - keep, size_t(keep));
  std::swap(file.buffer, file.spare);
  return true;
}

// Fills the read-ahead from `offset` on: as much as it holds, or up to the
// end of the file as it was at open, so that a run to the end costs no extra
// call that only finds the end.
//
// A fill that continues where the read-ahead ends keeps its last two records
// in front: the master window steps back one block after every move, and
// without them each refill would be followed by a read back of nearly the
// same bytes. A whole fill has the stretch after it read in the background,
// so that a file read straight on mostly finds its next stretch there.
int FillReadAhead(RecordFile& file, int64_t offset) {
  const bool keeps =
      offset == file.buffer_start + file.buffer_fill && file.buffer_fill >= kKeptBytes;
  const int64_t keep = keeps ? kKeptBytes : 0;
  const int64_t wanted = WantedBytes(file, offset, int64_t(kReadAheadBytes) - keep);
  IoResult result;
  if (!TakeStretchAhead(file, offset, wanted, keep, result)) {
    if (keep > 0) std::memmove(file.buffer, file.buffer + file.buffer_fill - keep, size_t(keep));
    result = DoIo(IoRequest{file.fd, file.buffer + keep, wanted, offset, false});
  }
  file.stats.reads += result.calls;
  file.stats.bytes += result.bytes;
  file.buffer_start = offset - keep;
  file.buffer_fill = keep + result.bytes;
  if (result.error != 0) return FileError(result.error, file.path, Side::Read);
  if (result.bytes == wanted) ReadStretchAhead(file, offset + result.bytes);
  return 0;
}

// A few records where a jump landed (a cross-reference entry aimed far from
// the record before), read into a buffer of their own: the walk mostly jumps
// back at once, and finds the read-ahead and the stretch being read after it
// as they were.
int ReadJumpRecords(RecordFile& file, int64_t offset) {
  ++file.stats.jumps;
  const int64_t wanted = WantedBytes(file, offset, kJumpReadBytes);
  const IoResult result = DoIo(IoRequest{file.fd, file.jump_buffer, wanted, offset, false});
  file.stats.reads += result.calls;
  file.stats.bytes += result.bytes;
  file.jump_start = offset;
  file.jump_fill = result.bytes;
  return result.error != 0 ? FileError(result.error, file.path, Side::Read) : 0;
}

// True when the `bytes` from `offset` on all lie in [start, start + fill).
bool Holds(int64_t start, int64_t fill, int64_t offset, int64_t bytes) {
  return offset >= start && offset - start <= fill - bytes;
}

// True when records asked for from `offset` on go straight on from the
// stretch [start, start + fill): they begin in its last two records or
// right after it.
bool GoesOnFrom(int64_t start, int64_t fill, int64_t offset) {
  const int64_t end = start + fill;
  return offset >= start && offset <= end && end - offset <= kKeptBytes;
}

// Where the `bytes` (at most two records) from `offset` on lie in memory,
// read first when neither the read-ahead nor the jump's records hold them.
// Reading on from where a jump landed starts the read-ahead again there.
int FetchRecords(RecordFile& file, int64_t offset, int64_t bytes, const unsigned char** where) {
  const bool held = Holds(file.buffer_start, file.buffer_fill, offset, bytes) ||
                    Holds(file.jump_start, file.jump_fill, offset, bytes);
  if (!held) {
    int error;
    if (GoesOnFrom(file.buffer_start, file.buffer_fill, offset)) {
      error = FillReadAhead(file, file.buffer_start + file.buffer_fill);
    } else if (file.jump_fill > 0 && GoesOnFrom(file.jump_start, file.jump_fill, offset)) {
      error = FillReadAhead(file, offset);
    } else {
      error = ReadJumpRecords(file, offset);
    }
    if (error != 0) return error;
  }
  if (Holds(file.buffer_start, file.buffer_fill, offset, bytes)) {
    *where = file.buffer + (offset - file.buffer_start);
  } else if (Holds(file.jump_start, file.jump_fill, offset, bytes)) {
    *where = file.jump_buffer + (offset - file.jump_start);
  } else {
    return ShortReadError(file.path);  // fewer bytes there
  }
  return 0;
}

int WriteAllBytes(const OutputFile& file, unsigned char* data, size_t size) {
  const IoResult result = DoIo(IoRequest{file.fd, data, int64_t(size), 0, true});
  return result.error != 0 ? FileError(result.error, file.path, Side::Write) : 0;
}

void FreeBuffersBehind(OutputFile& file) {
  for (unsigned char*& buffer : file.behind) FreeIoBuffer(buffer);
}

// The buffers and the channel for writing behind the caller, taken when the
// first buffer fills; false when any cannot be had.
bool StartWritingBehind(OutputFile& file) {
  if (file.behind[kOutputBuffers - 2] != nullptr) return true;
  if (file.background == nullptr) file.background = OpenIoChannel();
  if (file.background == nullptr) return false;
  for (unsigned char*& buffer : file.behind) {
    if (buffer == nullptr) buffer = NewIoBuffer(kOutputBufferBytes);
    if (buffer == nullptr) return false;
  }
  return true;
}

// Waits for the write in the background; returns its error.
int FinishWrites(OutputFile& file) {
  if (file.background == nullptr) return 0;
  const IoResult last = AwaitIo(*file.background);
  return last.error != 0 ? FileError(last.error, file.path, Side::Write) : 0;
}

// The full buffer handed to the helper to write; the caller goes on in the
// oldest one behind. Without a helper it is written here.
int WriteBehind(OutputFile& file) {
  if (!StartWritingBehind(file)) {
    const int error = WriteAllBytes(file, file.buffer, file.fill);
    file.fill = 0;
    return error;
  }
  const int error = FinishWrites(file);
  const size_t full_size = file.fill;
  file.fill = 0;
  if (error != 0) return error;
  unsigned char* full = file.buffer;
  file.buffer = file.behind[file.oldest_behind];
  file.behind[file.oldest_behind] = full;
  file.oldest_behind = (file.oldest_behind + 1) % (kOutputBuffers - 1);
  AskIo(*file.background, IoRequest{file.fd, full, int64_t(full_size), 0, true});
  return 0;
}

}  // namespace

std::string SlashedName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string ResolveName(std::string_view name) {
  std::string path = SlashedName(name);
  if (path.empty() || EntryExists(path)) return path;
  std::string dir = DirectoryPart(path);
  std::string last = LastComponent(path);
  if (last.empty()) return path;
  std::string match = CaseMatch(dir, last);
  if (match.empty()) return path;
  if (dir.empty()) return match;
  return dir == "/" ? "/" + match : dir + "/" + match;
}

int OpenRecordFile(std::string_view name, RecordFile& file) {
  std::string path = ResolveName(name);
  int fd = -1;
  struct stat st;
  if (int error = OpenRegularFile(path, fd, st); error != 0) return error;
  int error = 0;
  unsigned char* buffer = nullptr;
  unsigned char* jump_buffer = nullptr;
  if (error == 0) {
    buffer = NewIoBuffer(kReadAheadBytes);
    jump_buffer = NewIoBuffer(kJumpReadBytes);
    if (buffer == nullptr || jump_buffer == nullptr) error = OutOfMemory();
  }
  if (error != 0) {
    FreeIoBuffer(buffer);
    FreeIoBuffer(jump_buffer);
    ::close(fd);
    return error;
  }
  file = RecordFile{};
  file.fd = fd;
  file.path = std::move(path);
  file.size = st.st_size;
  file.buffer = buffer;
  file.jump_buffer = jump_buffer;
  return 0;
}

int ReadRecordsFilling(RecordFile& file, int count, const unsigned char** records) {
  if (file.fd < 0 || count < 1 || count > 2) return kGeneralFailure;
  const int64_t offset = file.position * kRecordSize;
  // The file ends where its size said when it was opened. A device such as
  // /dev/zero has no size yet hands out bytes for ever: a walk that asked it
  // for a block past the end would never meet one that is missing.
  if (!RecordsAhead(file, count)) return ShortReadError(file.path);
  if (int error = FetchRecords(file, offset, int64_t(count) * kRecordSize, records); error != 0) {
    return error;
  }
  file.position += count;
  file.stats.blocks_read += count;
  return 0;
}

int ReadOneRecord(RecordFile& file, unsigned char out[kRecordSize]) {
  const unsigned char* record = nullptr;
  if (int error = ReadRecordsInPlace(file, 1, &record); error != 0) return error;
  // memmove, not memcpy: GCC expands a memcpy of known size into a string
  // instruction that is slower than the library routine at this size.
  std::memmove(out, record, kRecordSize);
  return 0;
}

size_t PeekBytes(RecordFile& file, int64_t offset, unsigned char* out, size_t count) {
  if (file.fd < 0 || offset < 0 || offset >= file.size) return 0;
  if (int64_t(count) > file.size - offset) count = size_t(file.size - offset);
  if (Holds(file.buffer_start, file.buffer_fill, offset, int64_t(count))) {
    std::memcpy(out, file.buffer + (offset - file.buffer_start), count);
    return count;
  }
  size_t done = 0;
  while (done < count) {
    ++file.stats.peeks;
    const ssize_t n = ::pread(file.fd, out + done, count - done, offset + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += size_t(n);
  }
  return done;
}

int CloseRecordFile(RecordFile& file) {
  CloseIoChannel(file.background);  // before its buffer and descriptor go
  file.background = nullptr;
  int error = CloseDescriptor(file.fd, file.path, Side::Read);
  FreeIoBuffer(file.buffer);
  FreeIoBuffer(file.spare);
  FreeIoBuffer(file.jump_buffer);
  file.buffer_fill = file.jump_fill = 0;
  return error;
}

int CreateOutputFile(std::string_view name, OutputFile& file) {
  std::string path = SlashedName(name);
  int fd = -1;
  if (int error = OpenDescriptor(path, O_WRONLY | O_CREAT, 0666, fd); error != 0) {
    return OpenError(error, path, Side::Write);
  }
  if (int error = LockAndEmpty(fd, path); error != 0) {
    ::close(fd);
    return error;
  }
  unsigned char* buffer = NewIoBuffer(kOutputBufferBytes);
  if (buffer == nullptr) {
    ::close(fd);
    return OutOfMemory();
  }
  file.fd = fd;
  file.path = std::move(path);
  file.fill = 0;
  file.buffer = buffer;
  return 0;
}

int FlushOutput(OutputFile& file) {
  if (file.fd < 0) return 0;
  // What could not be written is dropped: the caller ends the program, and a
  // flush hook running after it must not write the same bytes twice.
  int error = FinishWrites(file);
  if (error == 0 && file.fill > 0) error = WriteAllBytes(file, file.buffer, file.fill);
  file.fill = 0;
  return error;
}

int WriteOutput(OutputFile& file, const char* data, size_t size) {
  if (file.fd < 0) return kGeneralFailure;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  while (size > 0) {
    if (file.fill == 0 && size >= kOutputBufferBytes) {
      if (int error = FinishWrites(file); error != 0) return error;
      return WriteAllBytes(file, const_cast<unsigned char*>(bytes), size);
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

int ReserveOutputFlushing(OutputFile& file, size_t size, char** room) {
  if (file.fd < 0 || size > kOutputBufferBytes) return kGeneralFailure;
  if (size > kOutputBufferBytes - file.fill) {
    if (int error = WriteBehind(file); error != 0) return error;
  }
  *room = reinterpret_cast<char*>(file.buffer + file.fill);
  return 0;
}

int CloseOutputFile(OutputFile& file) {
  if (file.fd < 0) return 0;
  int error = FlushOutput(file);
  CloseIoChannel(file.background);
  file.background = nullptr;
  int close_error = CloseDescriptor(file.fd, file.path, Side::Write);
  FreeIoBuffer(file.buffer);
  FreeBuffersBehind(file);
  return error != 0 ? error : close_error;
}

namespace {
constexpr size_t kInputBufferBytes = 4096;
}

int OpenInputFile(std::string_view name, InputFile& file) {
  std::string path = ResolveName(name);
  int fd = -1;
  struct stat st;
  if (int error = OpenRegularFile(path, fd, st); error != 0) return error;
  unsigned char* buffer = NewIoBuffer(kInputBufferBytes);
  if (buffer == nullptr) {
    ::close(fd);
    return OutOfMemory();
  }
  file.fd = fd;
  file.path = std::move(path);
  file.fill = 0;
  file.next = 0;
  file.buffer = buffer;
  return 0;
}

int ReadInputByte(InputFile& file, int& byte) {
  byte = -1;
  if (file.fd < 0) return kGeneralFailure;
  if (file.next == file.fill) {
    ssize_t n;
    do {
      n = ::read(file.fd, file.buffer, kInputBufferBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FileError(errno, file.path, Side::Read);
    file.fill = size_t(n);
    file.next = 0;
    if (n == 0) return 0;
  }
  byte = file.buffer[file.next++];
  return 0;
}

int CloseInputFile(InputFile& file) {
  int error = CloseDescriptor(file.fd, file.path, Side::Read);
  FreeIoBuffer(file.buffer);
  file.fill = file.next = 0;
  return error;
}

bool FileExists(std::string_view name) {
  std::string path = ResolveName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return false;
  return Writable(path);
}

bool DescriptorIsFile(int fd, std::string_view name) {
  const std::string path = ResolveName(name);
  struct stat open_file, named;
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool SameFileEntry(std::string_view a, std::string_view b) {
  std::string path_a = ResolveName(a);
  std::string path_b = ResolveName(b);
  struct stat st_a, st_b;
  if (::stat(path_a.c_str(), &st_a) == 0 && ::stat(path_b.c_str(), &st_b) == 0 &&
      st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino) {
    return true;
  }
  // A file not created yet has no inode: compare the entries instead.
  std::string last_a = LastComponent(path_a);
  std::string last_b = LastComponent(path_b);
  if (last_a.empty() || !EqualIgnoringCase(last_a, last_b)) return false;
  std::string dir_a = DirectoryPart(path_a);
  std::string dir_b = DirectoryPart(path_b);
  if (::stat(dir_a.empty() ? "." : dir_a.c_str(), &st_a) != 0) return false;
  if (::stat(dir_b.empty() ? "." : dir_b.c_str(), &st_b) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

int OpenPlainFile(std::string_view path, PlainFile& file) {
  const std::string name(path);
  int fd = -1;
  if (int error = OpenDescriptor(name, O_RDONLY, 0, fd); error != 0) {
    return OpenError(error, name, Side::Read);
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = DosError(errno, Side::Read);
  } else if (S_ISDIR(st.st_mode)) {
    error = kErrAccessDenied;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  file.fd = fd;
  // A pipe or device has no size: nothing of it is read, so it never blocks.
  file.size = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ? int64_t(st.st_size) : 0;
  return 0;
}

int ReadPlainAt(const PlainFile& file, int64_t offset, unsigned char* out, int64_t size,
                int64_t* got) {
  *got = 0;
  if (file.fd < 0 || offset < 0 || size < 0) return kGeneralFailure;
  if (offset >= file.size) return 0;
  const int64_t wanted = file.size - offset < size ? file.size - offset : size;
  const IoResult result = DoIo(IoRequest{file.fd, out, wanted, offset, false});
  *got = result.bytes;
  if (result.error != 0) return DosError(result.error, Side::Read);
  return result.bytes < wanted ? kErrDiskRead : 0;
}

int64_t NextDataAt(const PlainFile& file, int64_t offset) {
  if (file.fd < 0 || offset < 0 || offset >= file.size) return offset;
  const off_t data = ::lseek(file.fd, off_t(offset), SEEK_DATA);
  // ENXIO: only a hole follows; any other failure: no word on holes.
  if (data < 0) return errno == ENXIO ? file.size : offset;
  return int64_t(data) < file.size ? int64_t(data) : file.size;
}

int ClosePlainFile(PlainFile& file) {
  file.size = 0;
  return CloseDescriptor(file.fd, "", Side::Read);
}

int OpenScratchFile(ScratchFile& file) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  int fd = -1;
  do {
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A file system without unnamed files: a named one, removed at once.
    std::string pattern = dir + "/sonda-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return OpenError(errno, pattern, Side::Write);
    ::unlink(pattern.c_str());
  }
  file.fd = fd;
  file.size = 0;
  return 0;
}

int AppendScratch(ScratchFile& file, const void* data, size_t size) {
  if (file.fd < 0) return kGeneralFailure;
  const IoResult result = DoIo(IoRequest{file.fd, static_cast<unsigned char*>(const_cast<void*>(data)),
                                         int64_t(size), 0, true});
  file.size += result.bytes;
  return result.error != 0 ? DosError(result.error, Side::Write) : 0;
}

int ReadScratchAt(const ScratchFile& file, int64_t offset, void* out, size_t size, size_t* got) {
  *got = 0;
  if (file.fd < 0 || offset < 0) return kGeneralFailure;
  const IoResult result =
      DoIo(IoRequest{file.fd, static_cast<unsigned char*>(out), int64_t(size), offset, false});
  *got = size_t(result.bytes);
  return result.error != 0 ? DosError(result.error, Side::Read) : 0;
}

int CloseScratchFile(ScratchFile& file) {
  file.size = 0;
  return CloseDescriptor(file.fd, "", Side::Write);
}

namespace {

// A name beside `target` that nothing holds yet is found by trying: a hidden
// name from the process, the clock and a counter, in the target's directory.
std::string HiddenNameBeside(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t mix = uint64_t(::getpid()) * 0x9E3779B97F4A7C15u ^ uint64_t(now.tv_nsec) ^
                 (uint64_t(counter.fetch_add(1) + attempt) << 32);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".sonda-";
  for (int i = 0; i < 6; ++i) {
    name += kLetters[mix % 36];
    mix /= 36;
  }
  const std::string dir = DirectoryPart(target);
  return dir.empty() ? name : (dir == "/" ? "/" : dir + "/") + name;
}

constexpr unsigned kNameAttempts = 100;

// The unnamed file's path under /proc, through which it gets a name.
std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int OpenNamedReplacement(ReplacementFile& file) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = HiddenNameBeside(file.target, attempt);
    int fd = -1;
    const int error = OpenDescriptor(name, O_WRONLY | O_CREAT | O_EXCL, 0666, fd);
    if (error == EEXIST) continue;
    if (error != 0) return OpenError(error, name, Side::Write);
    file.fd = fd;
    file.named = name;
    return 0;
  }
  return FileError(EEXIST, file.target, Side::Write);
}

// Makes the directory entry of a rename last, as far as the file system
// lets it; a failure here loses nothing that is not already in place.
void SyncDirectoryOf(const std::string& path) {
  const std::string dir = DirectoryPart(path);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the unnamed file a hidden name beside the target; 0 or errno.
int LinkUnnamed(ReplacementFile& file) {
  const std::string from = ProcPathOf(file.fd);
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = HiddenNameBeside(file.target, attempt);
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.named = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

int OpenReplacement(std::string_view target, ReplacementFile& file) {
  file.target = std::string(target);
  file.named.clear();
  const std::string dir = DirectoryPart(file.target);
  int fd = -1;
  const int error = OpenDescriptor(dir.empty() ? "." : dir, O_TMPFILE | O_WRONLY, 0666, fd);
  if (error == 0 && ::access(ProcPathOf(fd).c_str(), F_OK) == 0) {
    file.fd = fd;
    return 0;
  }
  if (fd >= 0) ::close(fd);
  // Kinds of failure that say only that the file system keeps no unnamed
  // files; anything else (no such directory, no permission) is the answer.
  if (error != 0 && error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    return OpenError(error, file.target, Side::Write);
  }
  return OpenNamedReplacement(file);
}

int AppendReplacement(ReplacementFile& file, const char* data, size_t size) {
  if (file.fd < 0) return kGeneralFailure;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
  const IoResult result = DoIo(IoRequest{file.fd, bytes, int64_t(size), 0, true});
  return result.error != 0 ? FileError(result.error, file.target, Side::Write) : 0;
}

int CommitReplacement(ReplacementFile& file) {
  if (file.fd < 0) return kGeneralFailure;
  int error = ::fsync(file.fd) == 0 ? 0 : errno;
  if (error == 0 && file.named.empty()) error = LinkUnnamed(file);
  if (error == 0 && ::rename(file.named.c_str(), file.target.c_str()) != 0) error = errno;
  if (error != 0) {
    AbandonReplacement(file);
    return FileError(error, file.target, Side::Write);
  }
  file.named.clear();
  const int close_error = CloseDescriptor(file.fd, file.target, Side::Write);
  SyncDirectoryOf(file.target);
  return close_error;
}

void AbandonReplacement(ReplacementFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.named.empty()) ::unlink(file.named.c_str());
  file.named.clear();
}

int WriteToDescriptor(int fd, const char* data, size_t size) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
  const IoResult result = DoIo(IoRequest{fd, bytes, int64_t(size), 0, true});
  if (result.error == EPIPE) return kWriteReaderGone;
  return result.error != 0 ? DosError(result.error, Side::Write) : 0;
}

PathKind KindOfPath(std::string_view path) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

int ListDirectory(std::string_view path, std::vector<DirectoryItem>& items) {
  items.clear();
  const std::string dir(path.empty() ? "." : path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return OpenError(errno, dir + "/", Side::Read);
  int error = 0;
  for (;;) {
    errno = 0;  // readdir tells the end from a failure only by errno
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    DirectoryItem item;
    item.name = std::string(name);
    const std::string full = dir + "/" + item.name;
    struct stat st;
    item.is_link = ::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    item.kind = KindOfPath(full);
    items.push_back(std::move(item));
  }
  ::closedir(d);
  if (error != 0) return DosError(error, Side::Read);
  std::sort(items.begin(), items.end(),
            [](const DirectoryItem& a, const DirectoryItem& b) { return a.name < b.name; });
  return 0;
}

}  // namespace sonda
