// The file layer over POSIX: descriptors, names and letter case, and the
// plain files: ATT.CFG's input file, plain, scratch and replacement files,
// directories.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
#include "files/files.h"
#include "files/files_internal.h"
#include "platform/fatal.h"
#include "platform/runtime_errors.h"
#include "platform/write_all.h"

namespace sonda {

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

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` the letter-case rule takes for `last` when no entry
// has exactly that name: the smallest in byte order of those that differ
// only in case, so the choice does not depend on the order in which the
// directory lists them.
std::string CaseMatch(const std::string& dir, const std::string& last) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (EqualIgnoringAsciiCase(candidate, last)) names.emplace_back(candidate);
  }
  ::closedir(d);
  return CaseMatchAmong(std::move(names), last);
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

void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Looked at before it is opened, so that a device is never opened at all,
// and again once it is open, in case the entry was replaced in between.
int OpenRegularFile(const std::string& path, int& fd, int64_t& size) {
  struct stat st;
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
  size = st.st_size;
  return error;
}

// The report is created without emptying it first: a second run that
// writes the same name at the same time must find the lock of the first
// before it destroys the first one's lines. The lock is advisory (flock);
// a file system without locks goes on without one. Only a regular file is
// locked: /dev/null or a pipe may well take the reports of several runs.
int CreateLockedOutput(const std::string& path, int& fd) {
  if (int error = OpenDescriptor(path, O_WRONLY | O_CREAT, 0666, fd); error != 0) {
    return OpenError(error, path, IoSide::Write);
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = FileError(errno, path, IoSide::Write);
  } else if (!S_ISREG(st.st_mode)) {
    return 0;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // The lock says only that some process holds it: another run of sonda,
    // or any program that locks the file (flock(1)).
    NoteFailure(kErrAccessDenied, path, "locked by another process");
    error = kErrAccessDenied;
  } else if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    error = FileError(errno, path, IoSide::Write);
  }
  if (error != 0) CloseQuietly(fd);
  return error;
}

IoResult ReadFullyAt(const IoRequest& r) {
  IoResult result;
  while (result.bytes < r.size) {
    ++result.calls;
    const ssize_t n = ::pread(r.fd, r.data + result.bytes, size_t(r.size - result.bytes),
                              r.offset + result.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    result.bytes += n;
  }
  return result;
}

std::string SlashedName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string ResolveName(std::string_view name) { return FindInAnyCase(SlashedName(name)); }

std::string FindInAnyCase(std::string_view name) {
  std::string path(name);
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
  int64_t size = 0;
  if (int error = OpenRegularFile(path, fd, size); error != 0) return error;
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
  if (last_a.empty() || !EqualIgnoringAsciiCase(last_a, last_b)) return false;
  std::string dir_a = DirectoryPart(path_a);
  std::string dir_b = DirectoryPart(path_b);
  if (::stat(dir_a.empty() ? "." : dir_a.c_str(), &st_a) != 0) return false;
  if (::stat(dir_b.empty() ? "." : dir_b.c_str(), &st_b) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = S_ISREG(st.st_mode);
  identity.device = uint64_t(st.st_dev);
  identity.number = uint64_t(st.st_ino);
  return identity;
}

}  // namespace

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

FileIdentity IdentityOfPath(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.number == b.number;
}

namespace {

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

// Gives the file its hidden name `name`, kept to be removed on every way out.
void NameReplacement(ReplacementFile& file, const std::string& name) {
  file.named = name;
  file.removal_ticket = KeepFileToRemove(name);
}

int OpenNamedReplacement(ReplacementFile& file) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = HiddenNameBeside(file.target, attempt);
    int fd = -1;
    const int error = OpenDescriptor(name, O_WRONLY | O_CREAT | O_EXCL, 0666, fd);
    if (error == EEXIST) continue;
    if (error != 0) return PlainOpenFailure(error, name, IoSide::Write);
    file.fd = fd;
    NameReplacement(file, name);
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
      NameReplacement(file, name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void ForgetName(ReplacementFile& file) {
  file.named.clear();
  ForgetFileToRemove(file.removal_ticket);
  file.removal_ticket = -1;
}

// A file that replaces another keeps what the other was: its owner and
// group where the system lets the program give them (root can; anyone
// can give a group of their own), then its mode, which a change of owner
// could have cleared bits of. A failure to keep the owner is no failure.
int KeepOwnerAndMode(int fd, const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const bool owner_kept =
      ::fchown(fd, st.st_uid, st.st_gid) == 0 || ::fchown(fd, uid_t(-1), st.st_gid) == 0;
  static_cast<void>(owner_kept);  // else it stays the program's, as a new file would be
  return ::fchmod(fd, st.st_mode & 07777) == 0 ? 0 : errno;
}

// A link that lives in /proc (/proc/self/fd/1, where /dev/stdout leads)
// names an open descriptor, not a file: its target may be a pipe, a
// terminal or a file someone else is writing.
bool InProcFileSystem(const std::string& dir) {
  struct statfs fs;
  return ::statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The text of the symbolic link `path`, or "" with errno set.
std::string ReadLink(const std::string& path) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return "";
    if (size_t(n) < text.size()) {
      text.resize(size_t(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// As the system follows links before it gives up (ELOOP).
constexpr int kLinksFollowed = 40;

}  // namespace

ReplacementTarget FindReplacementTarget(std::string_view name) {
  ReplacementTarget target;
  target.path = std::string(name);
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(target.path.c_str(), &st) != 0) {
      target.kind = errno == ENOENT ? TargetKind::Free : TargetKind::Unusable;
      target.system_error = errno == ENOENT ? 0 : errno;
      return target;
    }
    if (!S_ISLNK(st.st_mode)) {
      target.kind = S_ISREG(st.st_mode)   ? TargetKind::RegularFile
                    : S_ISDIR(st.st_mode) ? TargetKind::Directory
                                          : TargetKind::NotRegular;
      if (target.kind == TargetKind::RegularFile) target.identity = IdentityOf(st);
      return target;
    }
    const std::string dir = DirectoryPart(target.path);
    if (InProcFileSystem(dir)) {
      target.kind = TargetKind::DescriptorLink;
      return target;
    }
    const std::string text = links < kLinksFollowed ? ReadLink(target.path) : "";
    if (text.empty()) {
      target.kind = TargetKind::Unusable;
      target.system_error = links < kLinksFollowed ? errno : ELOOP;
      return target;
    }
    if (text[0] == '/' || dir.empty()) {
      target.path = text;
    } else {
      target.path = (dir == "/" ? dir : dir + "/") + text;
    }
  }
}

bool Replaceable(const ReplacementTarget& target) {
  return target.kind == TargetKind::Free || target.kind == TargetKind::RegularFile;
}

int OpenReplacement(std::string_view name, ReplacementFile& file) {
  const ReplacementTarget target = FindReplacementTarget(name);
  if (!Replaceable(target)) {
    const int system_error = target.kind == TargetKind::Directory ? EISDIR : target.system_error;
    return PlainFailure(kErrAccessDenied, system_error);
  }
  file.target = target.path;
  ForgetName(file);
  const std::string dir = DirectoryPart(file.target);
  int fd = -1;
  int error = OpenDescriptor(dir.empty() ? "." : dir, O_TMPFILE | O_WRONLY, 0666, fd);
  if (error == 0 && ::access(ProcPathOf(fd).c_str(), F_OK) == 0) {
    file.fd = fd;
  } else {
    if (fd >= 0) ::close(fd);
    // Kinds of failure that say only that the file system keeps no unnamed
    // files; anything else (no such directory, no permission) is the answer.
    if (error != 0 && error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      return PlainOpenFailure(error, file.target, IoSide::Write);
    }
    if (const int named = OpenNamedReplacement(file); named != 0) return named;
  }
  error = target.kind == TargetKind::RegularFile ? KeepOwnerAndMode(file.fd, file.target) : 0;
  if (error != 0) {
    AbandonReplacement(file);
    return PlainIoFailure(error, IoSide::Write);
  }
  return 0;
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
  ForgetName(file);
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
  ForgetName(file);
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

void OpenStreamWriter(int stream, StreamWriter& writer) {
  writer = StreamWriter{};
  writer.fd = stream;
  struct stat st;
  if (::fstat(stream, &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(stream, F_GETFL);
    const off_t at =
        (flags >= 0 && (flags & O_APPEND) != 0) ? st.st_size : ::lseek(stream, 0, SEEK_CUR);
    writer.regular = flags >= 0 && at >= 0;
    writer.start = int64_t(at);
    return;
  }
  // The stream's own description is shared with whoever started the
  // program: its blocking mode is theirs to keep. A pipe opened anew
  // through /proc is the same pipe with a description of our own.
  writer.paced = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  if (!S_ISFIFO(st.st_mode)) return;
  int fd = -1;
  if (OpenDescriptor(ProcPathOf(stream), O_WRONLY, 0, fd) != 0) return;
  struct stat own;
  if (::fstat(fd, &own) != 0 || own.st_dev != st.st_dev || own.st_ino != st.st_ino) {
    ::close(fd);
    return;
  }
  writer.fd = writer.own_fd = fd;
  writer.paced = false;
}

void CloseStreamWriter(StreamWriter& writer) {
  if (writer.own_fd >= 0) ::close(writer.own_fd);
  writer = StreamWriter{};
}

namespace {

// False when the file's bytes from `offset` on are not `bytes`. A stream
// opened for writing only is read through a descriptor opened anew for
// reading; where none can be had, the bytes are taken to be the ones the
// write left there.
bool HoldsBytes(int fd, off_t offset, const char* bytes, size_t size) {
  std::string there(size, '\0');
  IoRequest request{fd, reinterpret_cast<unsigned char*>(there.data()), int64_t(size),
                    int64_t(offset), false};
  IoResult read = DoIo(request);
  if (read.error == EBADF) {
    int reader = -1;
    if (OpenDescriptor(ProcPathOf(fd), O_RDONLY, 0, reader) != 0) return true;
    request.fd = reader;
    read = DoIo(request);
    ::close(reader);
  }
  return read.error == 0 && read.bytes == int64_t(size) &&
         std::memcmp(there.data(), bytes, size) == 0;
}

// Cuts the last `size` bytes the writer wrote, `bytes`, off its file again:
// only where they end the file and lie after the writer's start, and
// where the file still holds them. True when they are gone.
bool TakeBack(const StreamWriter& writer, const char* bytes, size_t size) {
  if (!writer.regular) return false;
  const off_t end = ::lseek(writer.fd, 0, SEEK_CUR);
  struct stat st;
  if (end < 0 || ::fstat(writer.fd, &st) != 0 || st.st_size != end) return false;
  const off_t cut = end - off_t(size);
  if (cut < writer.start || !HoldsBytes(writer.fd, cut, bytes, size)) return false;
  if (::ftruncate(writer.fd, cut) != 0) return false;
  ::lseek(writer.fd, cut, SEEK_SET);
  return true;
}

}  // namespace

StreamWrite WriteStream(StreamWriter& writer, const char* data, size_t size) {
  StreamWrite result;
  const WriteOutcome outcome =
      WriteAll(writer.fd, data, size, writer.paced ? StopRule::Paced : StopRule::GiveUp);
  if (outcome.error == 0) return result;
  result.system_error = outcome.error;
  result.error = outcome.error == EPIPE ? PlainFailure(kWriteReaderGone, EPIPE)
                                        : PlainIoFailure(outcome.error, IoSide::Write);
  const size_t written = size_t(outcome.bytes);
  const void* last_end = written > 0 ? ::memrchr(data, '\n', written) : nullptr;
  const size_t whole =
      last_end != nullptr ? size_t(static_cast<const char*>(last_end) - data) + 1 : 0;
  if (written == whole) return result;
  result.taken_back = TakeBack(writer, data + whole, written - whole);
  result.line_cut = !result.taken_back;
  return result;
}

size_t LastComponentStart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool IsSymbolicLink(std::string_view path) {
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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
