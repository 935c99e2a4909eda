// The file layer's common steps, names and letter case, and the plain files:
// ATT.CFG's input file, plain and scratch files, descriptors, directories.
#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "files/background_io.h"
#include "files/files_internal.h"
#include "platform/runtime_errors.h"
#include "platform/write_all.h"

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

}  // namespace

int OpenErrorCode(int error, const std::string& path, IoSide side) {
  if (error == ENOENT && !DirectoryExists(DirectoryPart(path))) return kErrPathNotFound;
  return DosError(error, side);
}

int OpenError(int error, const std::string& path, IoSide side) {
  return NoteFileFailure(OpenErrorCode(error, path, side), error, path);
}

namespace {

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

}  // namespace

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

int CloseDescriptor(int& fd, const std::string& path, IoSide side) {
  if (fd < 0) return 0;
  int result = ::close(fd);
  fd = -1;
  // After EINTR the descriptor is gone on Linux; nothing is lost for a file
  // we only read, and the report has been flushed before.
  if (result != 0 && errno != EINTR) return FileError(errno, path, side);
  return 0;
}

// Looked at before it is opened, so that a device is never opened at all,
// and again once it is open, in case the entry was replaced in between.
int OpenRegularFile(const std::string& path, int& fd, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) {
    if (int error = RegularFileError(path, st.st_mode); error != 0) return error;
  }
  if (int error = OpenDescriptor(path, O_RDONLY, 0, fd); error != 0) {
    return OpenError(error, path, IoSide::Read);
  }
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = FileError(errno, path, IoSide::Read);
  } else {
    error = RegularFileError(path, st.st_mode);
  }
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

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
  if (file.fd < 0) return kErrGeneralFailure;
  if (file.next == file.fill) {
    ssize_t n;
    do {
      n = ::read(file.fd, file.buffer, kInputBufferBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FileError(errno, file.path, IoSide::Read);
    file.fill = size_t(n);
    file.next = 0;
    if (n == 0) return 0;
  }
  byte = file.buffer[file.next++];
  return 0;
}

int CloseInputFile(InputFile& file) {
  int error = CloseDescriptor(file.fd, file.path, IoSide::Read);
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

namespace {

// The system's code behind the last failure of a plain-file call on each
// thread. These calls run on any thread, so they note no failure for the
// line of a runtime error (NoteFailure keeps one note for the program).
thread_local int t_system_error = 0;

// A plain-file call's failure `code`; `system_error` is the errno behind
// it, 0 when the layer itself found the fault.
int PlainFailure(int code, int system_error) {
  t_system_error = system_error;
  return code;
}

int PlainIoFailure(int system_error, IoSide side) {
  return PlainFailure(DosError(system_error, side), system_error);
}

// A failed open of `path`, as OpenErrorCode tells it.
int PlainOpenFailure(int system_error, const std::string& path, IoSide side) {
  return PlainFailure(OpenErrorCode(system_error, path, side), system_error);
}

// CloseDescriptor without its note.
int ClosePlainDescriptor(int& fd, IoSide side) {
  if (fd < 0) return 0;
  const int result = ::close(fd);
  fd = -1;
  if (result != 0 && errno != EINTR) return PlainIoFailure(errno, side);
  return 0;
}

}  // namespace

int LastSystemError() { return t_system_error; }

int OpenPlainFile(std::string_view path, PlainFile& file) {
  const std::string name(path);
  int fd = -1;
  if (int error = OpenDescriptor(name, O_RDONLY, 0, fd); error != 0) {
    return PlainOpenFailure(error, name, IoSide::Read);
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = PlainIoFailure(errno, IoSide::Read);
  } else if (S_ISDIR(st.st_mode)) {
    error = PlainIoFailure(EISDIR, IoSide::Read);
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
  if (file.fd < 0 || offset < 0 || size < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (offset >= file.size) return 0;
  const int64_t wanted = file.size - offset < size ? file.size - offset : size;
  const IoResult result = DoIo(IoRequest{file.fd, out, wanted, offset, false});
  *got = result.bytes;
  if (result.error != 0) return PlainIoFailure(result.error, IoSide::Read);
  return result.bytes < wanted ? PlainFailure(kErrDiskRead, 0) : 0;
}

void StartPlainRead(const PlainFile& file, int64_t offset, unsigned char* out, int64_t size,
                    PlainRead& read) {
  read.file = &file;
  read.out = out;
  read.offset = offset;
  read.size = size;
  read.pending = true;
  const bool inside = file.fd >= 0 && offset >= 0 && size > 0 && offset < file.size;
  if (!inside) return;
  if (read.channel == nullptr) read.channel = OpenIoChannel();
  if (read.channel == nullptr) return;
  const int64_t wanted = std::min(size, file.size - offset);
  AskIo(*read.channel, IoRequest{file.fd, out, wanted, offset, false});
}

int FinishPlainRead(PlainRead& read, int64_t* got) {
  *got = 0;
  if (!read.pending) return PlainFailure(kErrGeneralFailure, 0);
  read.pending = false;
  IoRequest asked;
  if (read.channel == nullptr || !PendingIo(*read.channel, asked)) {
    return ReadPlainAt(*read.file, read.offset, read.out, read.size, got);
  }
  const IoResult result = AwaitIo(*read.channel);
  *got = result.bytes;
  if (result.error != 0) return PlainIoFailure(result.error, IoSide::Read);
  return result.bytes < asked.size ? PlainFailure(kErrDiskRead, 0) : 0;
}

void EndPlainReads(PlainRead& read) {
  if (read.channel != nullptr) {
    DropIo(*read.channel);
    CloseIoChannel(read.channel);
  }
  read.channel = nullptr;
  read.pending = false;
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
  return ClosePlainDescriptor(file.fd, IoSide::Read);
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
    if (fd < 0) return PlainOpenFailure(errno, pattern, IoSide::Write);
    ::unlink(pattern.c_str());
  }
  file.fd = fd;
  file.size = 0;
  return 0;
}

int AppendScratch(ScratchFile& file, const void* data, size_t size) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  const WriteOutcome outcome = WriteAll(file.fd, data, size);
  file.size += outcome.bytes;
  return outcome.error != 0 ? PlainIoFailure(outcome.error, IoSide::Write) : 0;
}

int ReadScratchAt(const ScratchFile& file, int64_t offset, void* out, size_t size, size_t* got) {
  *got = 0;
  if (file.fd < 0 || offset < 0) return PlainFailure(kErrGeneralFailure, 0);
  const IoResult result =
      DoIo(IoRequest{file.fd, static_cast<unsigned char*>(out), int64_t(size), offset, false});
  *got = size_t(result.bytes);
  return result.error != 0 ? PlainIoFailure(result.error, IoSide::Read) : 0;
}

int CloseScratchFile(ScratchFile& file) {
  file.size = 0;
  return ClosePlainDescriptor(file.fd, IoSide::Write);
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
    if (error != 0) return PlainOpenFailure(error, name, IoSide::Write);
    file.fd = fd;
    file.named = name;
    return 0;
  }
  return PlainIoFailure(EEXIST, IoSide::Write);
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
    return PlainOpenFailure(error, file.target, IoSide::Write);
  }
  return OpenNamedReplacement(file);
}

int SettleReplacement(ReplacementFile& file) {
  if (file.channel == nullptr) return file.behind_error;
  const IoResult result = AwaitIo(*file.channel);
  if (result.error != 0 && file.behind_error == 0) {
    file.behind_error = PlainIoFailure(result.error, IoSide::Write);
  }
  return file.behind_error;
}

int AppendReplacementBehind(ReplacementFile& file, const char* data, size_t size) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (const int error = SettleReplacement(file); error != 0) return error;
  if (file.channel == nullptr) file.channel = OpenIoChannel();
  if (file.channel == nullptr) return AppendReplacement(file, data, size);
  AskIo(*file.channel,
        IoRequest{file.fd, reinterpret_cast<unsigned char*>(const_cast<char*>(data)),
                  int64_t(size), 0, true});
  return 0;
}

// The file's helper channel given back, its write waited for.
void CloseBehind(ReplacementFile& file) {
  SettleReplacement(file);
  CloseIoChannel(file.channel);
  file.channel = nullptr;
}

int AppendReplacement(ReplacementFile& file, const char* data, size_t size) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (const int error = SettleReplacement(file); error != 0) return error;
  const WriteOutcome outcome = WriteAll(file.fd, data, size);
  return outcome.error != 0 ? PlainIoFailure(outcome.error, IoSide::Write) : 0;
}

int WriteReplacementAt(ReplacementFile& file, int64_t offset, const char* data, size_t size) {
  if (file.fd < 0 || offset < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (const int error = SettleReplacement(file); error != 0) return error;
  if (::lseek(file.fd, off_t(offset), SEEK_SET) < 0) return PlainIoFailure(errno, IoSide::Write);
  return AppendReplacement(file, data, size);
}

int CommitReplacement(ReplacementFile& file) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  CloseBehind(file);
  if (file.behind_error != 0) {
    const int behind = file.behind_error;
    AbandonReplacement(file);
    return behind;
  }
  int error = ::fsync(file.fd) == 0 ? 0 : errno;
  if (error == 0 && file.named.empty()) error = LinkUnnamed(file);
  if (error == 0 && ::rename(file.named.c_str(), file.target.c_str()) != 0) error = errno;
  if (error != 0) {
    AbandonReplacement(file);
    return PlainIoFailure(error, IoSide::Write);
  }
  file.named.clear();
  const int close_error = ClosePlainDescriptor(file.fd, IoSide::Write);
  SyncDirectoryOf(file.target);
  return close_error;
}

void AbandonReplacement(ReplacementFile& file) {
  CloseBehind(file);
  file.behind_error = 0;
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.named.empty()) ::unlink(file.named.c_str());
  file.named.clear();
}

int SyncReplacement(ReplacementFile& file) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (const int error = SettleReplacement(file); error != 0) return error;
  return ::fsync(file.fd) == 0 ? 0 : PlainIoFailure(errno, IoSide::Write);
}

int StartSyncReplacement(ReplacementFile& file) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (const int error = SettleReplacement(file); error != 0) return error;
  // Where the system cannot start the writing alone, the sync later does it.
  ::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return 0;
}

std::string ReplacementReadPath(const ReplacementFile& file) {
  return file.named.empty() ? ProcPathOf(file.fd) : file.named;
}

int RemoveFile(std::string_view path) {
  return ::unlink(std::string(path).c_str()) == 0 ? 0 : PlainIoFailure(errno, IoSide::Write);
}

int WriteToDescriptor(int fd, const char* data, size_t size) {
  const WriteOutcome outcome = WriteAll(fd, data, size);
  if (outcome.error == EPIPE) return PlainFailure(kWriteReaderGone, EPIPE);
  return outcome.error != 0 ? PlainIoFailure(outcome.error, IoSide::Write) : 0;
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
  if (d == nullptr) return PlainOpenFailure(errno, dir + "/", IoSide::Read);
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
  if (error != 0) return PlainIoFailure(error, IoSide::Read);
  std::sort(items.begin(), items.end(),
            [](const DirectoryItem& a, const DirectoryItem& b) { return a.name < b.name; });
  return 0;
}

}  // namespace sonda
