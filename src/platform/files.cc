#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  if (error == ENOENT && !DirectoryExists(DirectoryPart(path))) return kErrPathNotFound;
  return DosError(error, side);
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

// The original opened every file for reading and writing; we only ever read,
// so the write permission is asked for without opening for writing. Also
// reports a read-only file system (EROFS). Returns 0 or a DOS error.
int WritableError(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return DosError(errno, Side::Read);
}

// Opens without blocking on a FIFO, then puts the descriptor back into
// blocking mode for reading and writing.
int OpenDescriptor(const std::string& path, int flags, mode_t mode, int& fd) {
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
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
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return 0;
}

int CloseDescriptor(int& fd, Side side) {
  if (fd < 0) return 0;
  int result = ::close(fd);
  fd = -1;
  // After EINTR the descriptor is gone on Linux; nothing is lost for a file
  // we only read, and the report has been flushed before.
  if (result != 0 && errno != EINTR) return DosError(errno, side);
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
  if (result.error != 0) return DosError(result.error, Side::Read);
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
  return result.error != 0 ? DosError(result.error, Side::Read) : 0;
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
    return kErrDiskRead;  // fewer bytes there
  }
  return 0;
}

int WriteAllBytes(int fd, unsigned char* data, size_t size) {
  const IoResult result = DoIo(IoRequest{fd, data, int64_t(size), 0, true});
  return result.error != 0 ? DosError(result.error, Side::Write) : 0;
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
  return last.error != 0 ? DosError(last.error, Side::Write) : 0;
}

// The full buffer handed to the helper to write; the caller goes on in the
// oldest one behind. Without a helper it is written here.
int WriteBehind(OutputFile& file) {
  if (!StartWritingBehind(file)) {
    const int error = WriteAllBytes(file.fd, file.buffer, file.fill);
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

std::string ResolveName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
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
  if (int error = OpenDescriptor(path, O_RDONLY, 0, fd); error != 0) {
    return OpenError(error, path, Side::Read);
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = DosError(errno, Side::Read);
  } else if (S_ISDIR(st.st_mode)) {
    error = kErrAccessDenied;
  } else {
    error = WritableError(path);
  }
  unsigned char* buffer = nullptr;
  unsigned char* jump_buffer = nullptr;
  if (error == 0) {
    buffer = NewIoBuffer(kReadAheadBytes);
    jump_buffer = NewIoBuffer(kJumpReadBytes);
    if (buffer == nullptr || jump_buffer == nullptr) error = kErrHeapOverflow;
  }
  if (error != 0) {
    FreeIoBuffer(buffer);
    FreeIoBuffer(jump_buffer);
    ::close(fd);
    return error;
  }
  file = RecordFile{};
  file.fd = fd;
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
  if (!RecordsAhead(file, count)) return kErrDiskRead;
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
  int error = CloseDescriptor(file.fd, Side::Read);
  FreeIoBuffer(file.buffer);
  FreeIoBuffer(file.spare);
  FreeIoBuffer(file.jump_buffer);
  file.buffer_fill = file.jump_fill = 0;
  return error;
}

int CreateOutputFile(std::string_view name, OutputFile& file) {
  std::string path = ResolveName(name);
  int fd = -1;
  if (int error = OpenDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, fd); error != 0) {
    return OpenError(error, path, Side::Write);
  }
  unsigned char* buffer = NewIoBuffer(kOutputBufferBytes);
  if (buffer == nullptr) {
    ::close(fd);
    return kErrHeapOverflow;
  }
  file.fd = fd;
  file.fill = 0;
  file.buffer = buffer;
  return 0;
}

int FlushOutput(OutputFile& file) {
  if (file.fd < 0) return 0;
  // What could not be written is dropped: the caller ends the program, and a
  // flush hook running after it must not write the same bytes twice.
  int error = FinishWrites(file);
  if (error == 0 && file.fill > 0) error = WriteAllBytes(file.fd, file.buffer, file.fill);
  file.fill = 0;
  return error;
}

int WriteOutput(OutputFile& file, const char* data, size_t size) {
  if (file.fd < 0) return kGeneralFailure;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  while (size > 0) {
    if (file.fill == 0 && size >= kOutputBufferBytes) {
      if (int error = FinishWrites(file); error != 0) return error;
      return WriteAllBytes(file.fd, const_cast<unsigned char*>(bytes), size);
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
  int close_error = CloseDescriptor(file.fd, Side::Write);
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
  if (int error = OpenDescriptor(path, O_RDONLY, 0, fd); error != 0) {
    return OpenError(error, path, Side::Read);
  }
  unsigned char* buffer = NewIoBuffer(kInputBufferBytes);
  if (buffer == nullptr) {
    ::close(fd);
    return kErrHeapOverflow;
  }
  file.fd = fd;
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
    if (n < 0) return DosError(errno, Side::Read);
    file.fill = size_t(n);
    file.next = 0;
    if (n == 0) return 0;
  }
  byte = file.buffer[file.next++];
  return 0;
}

int CloseInputFile(InputFile& file) {
  int error = CloseDescriptor(file.fd, Side::Read);
  FreeIoBuffer(file.buffer);
  file.fill = file.next = 0;
  return error;
}

bool FileExists(std::string_view name) {
  std::string path = ResolveName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return false;
  return WritableError(path) == 0;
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

}  // namespace sonda
