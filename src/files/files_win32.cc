// The file layer over Win32: handles behind the C library's descriptors,
// names in UTF-16, letter case as the file system keeps it, and the plain
// files: ATT.CFG's input file, plain, scratch and replacement files,
// directories.
//
// A descriptor here is one of the C library's (_open_osfhandle), so that
// the standard streams and the files opened here are numbered alike, as on
// Linux, and every call below works on its handle. Every read names its
// offset (ReadFile with an OVERLAPPED offset): the helper thread and the
// caller may read one file at once, and the handle's own position is never
// relied upon.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "files/files_internal.h"
#include "platform/fatal.h"
#include "platform/runtime_errors.h"
#include "platform/wide_text.h"
#include "platform/write_all.h"

namespace sonda {
namespace {

// The most one ReadFile or WriteFile is asked to move: its count is 32 bits.
constexpr int64_t kMostPerCall = int64_t(1) << 30;
// Below this many UTF-16 units a name goes to the system as it is; from it
// on in the \\?\ form, which lifts the limit of 260 (a directory's name
// must leave room for a name of 8.3 in it, hence 248).
constexpr size_t kLongNameUnits = 248;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int LastError() {
  const DWORD error = ::GetLastError();
  return error != 0 ? int(error) : ERROR_GEN_FAILURE;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && !IsSeparator(path[0]);
}

// The directory part of a path ("" for a bare name; "C:" for "C:name"; the
// root's separator kept: "C:\", "\") and its last component.
std::string DirectoryPart(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return HasDrive(path) ? path.substr(0, 2) : "";
  if (separator == 0 || (separator == 2 && HasDrive(path))) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

std::string LastComponent(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return HasDrive(path) ? path.substr(2) : path;
  return path.substr(separator + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (IsSeparator(dir.back()) || (dir.size() == 2 && HasDrive(dir))) return dir + name;
  return dir + "\\" + name;
}

// The longest name of one entry that Windows' file systems keep.
constexpr size_t kLongestComponent = 255;

bool ComponentTooLong(const std::u16string& wide) {
  size_t length = 0;
  for (const char16_t c : wide) {
    length = c == u'\\' || c == u'/' ? 0 : length + 1;
    if (length > kLongestComponent) return true;
  }
  return false;
}

// `path` as the system takes it: UTF-16, and a full path in the \\?\ form
// once it is too long for the plain one. 0, or the system's code for a
// name it could only be given changed: one that is no UTF-8, or that has a
// part too long for any file system (which some answer as a file not
// found).
int SystemPathError(const std::string& path, std::wstring& out) {
  std::u16string wide;
  if (!Utf8ToWide(path, wide)) return ERROR_INVALID_NAME;
  if (ComponentTooLong(wide)) return ERROR_FILENAME_EXCED_RANGE;
  out.assign(wide.begin(), wide.end());
  if (out.size() < kLongNameUnits || out.rfind(L"\\\\?\\", 0) == 0) return 0;
  const DWORD needed = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return 0;  // the system says why when the name is used
  std::wstring full(needed, L'\0');
  const DWORD got = ::GetFullPathNameW(out.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return 0;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) {
    out = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  } else {
    out = L"\\\\?\\" + full;
  }
  return 0;
}

bool SystemPath(const std::string& path, std::wstring& out) {
  return SystemPathError(path, out) == 0;
}

std::string Utf8Of(const wchar_t* wide) {
  return WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide)));
}

// Opens `path` as CreateFileW does; on a failure returns
// INVALID_HANDLE_VALUE with *error set. An empty name is a file not found,
// as on Linux (the system calls it a path not found).
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags, int* error) {
  std::wstring wide;
  if (path.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  if (const int refused = SystemPathError(path, wide); refused != 0) {
    *error = refused;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) *error = LastError();
  return handle;
}

DWORD AttributesOf(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !SystemPath(path, wide)) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(wide.c_str());
}

bool IsDirectory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The C library's descriptor for `handle`, which it then owns; on a
// failure the handle is closed and -1 returned. A descriptor is never one
// of the standard streams' numbers: the program reserves them at start-up
// (args_win32.cc), so a file never takes a closed stream's place.
int DescriptorOf(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

// What a file that is read must be: a file on a disk. Anything else is
// refused with "access denied" before a byte of it is read: a directory,
// a pipe, a device (NUL, CON, COM1). Returns 0 or the error, noted.
int DiskFileError(const std::string& path, HANDLE handle) {
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_DISK) return 0;
  NoteFailure(
      kErrAccessDenied, path,
      type == FILE_TYPE_PIPE ? "a named pipe, not a regular file" : "a device, not a regular file");
  return kErrAccessDenied;
}

int DirectoryError(const std::string& path) {
  NoteFailure(kErrAccessDenied, path, "a directory, not a file");
  return kErrAccessDenied;
}

// The file's identity: its volume and its index there, as the inode and
// device on Linux; a regular file is a file on a disk that is no directory.
bool IdentityOfHandle(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
      !::GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  identity->known = true;
  identity->regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity->device = info.dwVolumeSerialNumber;
  identity->number = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// A directory's too (FILE_FLAG_BACKUP_SEMANTICS); nothing is read or
// written, and nobody's open is in the way.
bool IdentityOfName(const std::string& path, FileIdentity* identity) {
  int error = 0;
  const HANDLE handle = OpenHandle(path.empty() ? "." : path, 0, kShareAll, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, &error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOfHandle(handle, identity);
  ::CloseHandle(handle);
  return known;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) { return SameFile(a, b); }

// The names of the entries of `dir` (not "." and ".."), in the order the
// system lists them. False when the directory cannot be listed; *error then
// says why.
template <typename Visit>
bool VisitDirectory(const std::string& dir, Visit visit, int* error) {
  std::wstring pattern;
  if (!SystemPath(JoinPath(dir.empty() ? "." : dir, "*"), pattern)) {
    *error = ERROR_INVALID_NAME;
    return false;
  }
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    *error = LastError();
    // A drive's root has no "." entry: empty, it lists nothing at all.
    return *error == ERROR_FILE_NOT_FOUND && IsDirectory(AttributesOf(dir.empty() ? "." : dir));
  }
  *error = 0;
  do {
    if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) {
      continue;
    }
    visit(entry);
  } while (::FindNextFileW(find, &entry));
  const DWORD end = ::GetLastError();
  ::FindClose(find);
  if (end != ERROR_NO_MORE_FILES) *error = int(end);
  return *error == 0;
}

// The entry of `dir` whose name equals `last` ignoring a-z case, the
// smallest in byte order when several do: a directory that tells letter
// case apart (as Windows lets a folder do) is matched as on Linux.
std::string CaseMatch(const std::string& dir, const std::string& last) {
  std::vector<std::string> names;
  int error = 0;
  VisitDirectory(
      dir,
      [&](const WIN32_FIND_DATAW& entry) {
        std::string candidate = Utf8Of(entry.cFileName);
        if (EqualIgnoringAsciiCase(candidate, last)) names.push_back(std::move(candidate));
      },
      &error);
  return CaseMatchAmong(std::move(names), last);
}

// True for an entry that is a symbolic link or a junction (a directory's
// link), whatever it points at.
bool IsLinkEntry(const WIN32_FIND_DATAW& entry) {
  const bool reparse = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return reparse && (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                     entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// The entry's name as the file system keeps it, found by the system's own
// match of `path` (which ignores letter case on most Windows file
// systems, and also finds a short 8.3 name's entry); empty when none.
std::string StoredName(const std::string& path) {
  const std::string last = LastComponent(path);
  if (last.empty() || last.find_first_of("*?") != std::string::npos) return "";
  std::wstring wide;
  if (!SystemPath(path, wide)) return "";
  WIN32_FIND_DATAW entry;
  const HANDLE find =
      ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return "";
  ::FindClose(find);
  return Utf8Of(entry.cFileName);
}

int OpenErrorCode(int error, IoSide side) { return DosError(error, side); }

int ReadHandleAt(HANDLE handle, unsigned char* data, int64_t size, int64_t offset,
                 IoResult& result) {
  while (result.bytes < size) {
    const int64_t left = size - result.bytes;
    const DWORD piece = DWORD(left < kMostPerCall ? left : kMostPerCall);
    const uint64_t at = uint64_t(offset + result.bytes);
    OVERLAPPED where{};
    where.Offset = DWORD(at & 0xFFFFFFFFu);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD got = 0;
    ++result.calls;
    if (!::ReadFile(handle, data + result.bytes, piece, &got, &where)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;  // a read that starts at the end
      result.error = int(error);
      break;
    }
    if (got == 0) break;
    result.bytes += got;
  }
  return result.error;
}

// Every byte of `data` at `offset` on, whatever the handle's position.
int WriteHandleAt(HANDLE handle, const void* data, size_t size, int64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
    const DWORD piece = DWORD(left < size_t(kMostPerCall) ? left : size_t(kMostPerCall));
    const uint64_t at = uint64_t(offset) + done;
    OVERLAPPED where{};
    where.Offset = DWORD(at & 0xFFFFFFFFu);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes + done, piece, &written, &where)) return LastError();
    if (written == 0) return ERROR_DISK_FULL;
    done += written;
  }
  return 0;
}

}  // namespace

int OpenError(int error, const std::string& path, IoSide side) {
  return NoteFileFailure(OpenErrorCode(error, side), error, path);
}

void CloseQuietly(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

int CloseDescriptor(int& fd, const std::string& path, IoSide side) {
  if (fd < 0) return 0;
  const HANDLE handle = HandleOf(fd);
  const bool closed = ::_close(fd) == 0;
  fd = -1;
  if (!closed)
    return FileError(handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : LastError(), path,
                     side);
  return 0;
}

// A directory is refused before anything is opened; a device or a pipe
// opens without a byte of it being read, and is then refused.
int OpenRegularFile(const std::string& path, int& fd, int64_t& size) {
  if (IsDirectory(AttributesOf(path))) return DirectoryError(path);
  int error = 0;
  const HANDLE handle =
      OpenHandle(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &error);
  if (handle == INVALID_HANDLE_VALUE) return OpenError(error, path, IoSide::Read);
  LARGE_INTEGER bytes{};
  if (int refused = DiskFileError(path, handle); refused != 0) {
    ::CloseHandle(handle);
    return refused;
  }
  if (!::GetFileSizeEx(handle, &bytes)) {
    error = LastError();
    ::CloseHandle(handle);
    return FileError(error, path, IoSide::Read);
  }
  fd = DescriptorOf(handle, _O_RDONLY);
  if (fd < 0) return FileError(ERROR_TOO_MANY_OPEN_FILES, path, IoSide::Read);
  size = bytes.QuadPart;
  return 0;
}

// Opened so that others may read the report as it grows but nobody else
// may write it: a second run, or another program, that opens it for
// writing meanwhile is refused by the system (a sharing violation) before
// it empties it. A device (NUL) or a pipe is never emptied.
int CreateLockedOutput(const std::string& path, int& fd) {
  int error = 0;
  const HANDLE handle =
      OpenHandle(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, &error);
  if (handle == INVALID_HANDLE_VALUE) return OpenError(error, path, IoSide::Write);
  if (::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle)) {
    error = LastError();
    ::CloseHandle(handle);
    return FileError(error, path, IoSide::Write);
  }
  fd = DescriptorOf(handle, _O_WRONLY);
  if (fd < 0) return FileError(ERROR_TOO_MANY_OPEN_FILES, path, IoSide::Write);
  return 0;
}

IoResult ReadFullyAt(const IoRequest& r) {
  IoResult result;
  const HANDLE handle = HandleOf(r.fd);
  if (handle == INVALID_HANDLE_VALUE) {
    result.error = ERROR_INVALID_HANDLE;
    return result;
  }
  ReadHandleAt(handle, r.data, r.size, r.offset, result);
  return result;
}

std::string SlashedName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string ResolveName(std::string_view name) { return FindInAnyCase(SlashedName(name)); }

std::string FindInAnyCase(std::string_view name) {
  std::string path(name);
  if (path.empty()) return path;
  const std::string dir = DirectoryPart(path);
  std::string stored = StoredName(path);
  if (stored.empty()) {
    const std::string last = LastComponent(path);
    if (last.empty()) return path;
    stored = CaseMatch(dir, last);
  }
  return stored.empty() ? path : JoinPath(dir, stored);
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
    CloseQuietly(fd);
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
    DWORD got = 0;
    if (!::ReadFile(HandleOf(file.fd), file.buffer, DWORD(kInputBufferBytes), &got, nullptr)) {
      const int error = LastError();
      if (error != ERROR_HANDLE_EOF) return FileError(error, file.path, IoSide::Read);
      got = 0;
    }
    file.fill = got;
    file.next = 0;
    if (got == 0) return 0;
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

// Only a file on a disk that is not marked read-only counts: the rights of
// its access list are the system's to tell when it is opened.
bool FileExists(std::string_view name) {
  const std::string path = ResolveName(name);
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || IsDirectory(attributes)) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  int error = 0;
  const HANDLE handle = OpenHandle(path, 0, kShareAll, OPEN_EXISTING, 0, &error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool on_disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  return on_disk;
}

bool DescriptorIsFile(int fd, std::string_view name) {
  FileIdentity open_file, named;
  return IdentityOfHandle(HandleOf(fd), &open_file) && IdentityOfName(ResolveName(name), &named) &&
         SameIdentity(open_file, named);
}

bool SameFileEntry(std::string_view a, std::string_view b) {
  const std::string path_a = ResolveName(a);
  const std::string path_b = ResolveName(b);
  FileIdentity id_a, id_b;
  if (IdentityOfName(path_a, &id_a) && IdentityOfName(path_b, &id_b)) {
    return SameIdentity(id_a, id_b);
  }
  // A file not created yet has no identity: compare the entries instead,
  // without letter case as the file system compares them.
  std::u16string last_a, last_b;
  if (!Utf8ToWide(LastComponent(path_a), last_a) || !Utf8ToWide(LastComponent(path_b), last_b)) {
    return false;
  }
  if (last_a.empty() ||
      ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(last_a.c_str()), int(last_a.size()),
                             reinterpret_cast<const wchar_t*>(last_b.c_str()), int(last_b.size()),
                             TRUE) != CSTR_EQUAL) {
    return false;
  }
  return IdentityOfName(DirectoryPart(path_a), &id_a) &&
         IdentityOfName(DirectoryPart(path_b), &id_b) && SameIdentity(id_a, id_b);
}

FileIdentity IdentityOfDescriptor(int fd) {
  FileIdentity identity;
  return fd >= 0 && IdentityOfHandle(HandleOf(fd), &identity) ? identity : FileIdentity{};
}

FileIdentity IdentityOfPath(std::string_view path) {
  FileIdentity identity;
  return IdentityOfName(std::string(path), &identity) ? identity : FileIdentity{};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.number == b.number;
}

namespace {

// CloseDescriptor without its note.
int ClosePlainDescriptor(int& fd, IoSide side) {
  if (fd < 0) return 0;
  const bool closed = ::_close(fd) == 0;
  fd = -1;
  return closed ? 0 : PlainIoFailure(LastError(), side);
}

}  // namespace

int OpenPlainFile(std::string_view path, PlainFile& file) {
  const std::string name(path);
  if (IsDirectory(AttributesOf(name))) return PlainIoFailure(ERROR_ACCESS_DENIED, IoSide::Read);
  int error = 0;
  const HANDLE handle =
      OpenHandle(name, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &error);
  if (handle == INVALID_HANDLE_VALUE) return PlainIoFailure(error, IoSide::Read);
  // A pipe or device has no size: nothing of it is read, so it never blocks.
  LARGE_INTEGER bytes{};
  if (::GetFileType(handle) == FILE_TYPE_DISK && !::GetFileSizeEx(handle, &bytes)) {
    error = LastError();
    ::CloseHandle(handle);
    return PlainIoFailure(error, IoSide::Read);
  }
  const int fd = DescriptorOf(handle, _O_RDONLY);
  if (fd < 0) return PlainIoFailure(ERROR_TOO_MANY_OPEN_FILES, IoSide::Read);
  file.fd = fd;
  file.size = bytes.QuadPart;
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

// The file system's allocated ranges (FSCTL_QUERY_ALLOCATED_RANGES) for a
// sparse file; any other file, or a file system that does not answer, has
// no holes to tell.
int64_t NextDataAt(const PlainFile& file, int64_t offset) {
  if (file.fd < 0 || offset < 0 || offset >= file.size) return offset;
  const HANDLE handle = HandleOf(file.fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0) {
    return offset;
  }
  FILE_ALLOCATED_RANGE_BUFFER asked{};
  asked.FileOffset.QuadPart = offset;
  asked.Length.QuadPart = file.size - offset;
  FILE_ALLOCATED_RANGE_BUFFER first{};
  DWORD returned = 0;
  const BOOL answered = ::DeviceIoControl(handle, FSCTL_QUERY_ALLOCATED_RANGES, &asked,
                                          sizeof asked, &first, sizeof first, &returned, nullptr);
  if (!answered && ::GetLastError() != ERROR_MORE_DATA) return offset;
  if (returned < sizeof first) return file.size;  // only a hole follows
  const int64_t data = first.FileOffset.QuadPart;
  if (data <= offset) return offset;
  return data < file.size ? data : file.size;
}

int ClosePlainFile(PlainFile& file) {
  file.size = 0;
  return ClosePlainDescriptor(file.fd, IoSide::Read);
}

namespace {

// A name nothing holds yet is found by trying: from the process, the clock
// and a counter.
std::string UnusedName(const std::string& dir, const char* prefix, const char* suffix,
                       unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  uint64_t mix = uint64_t(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15u ^ uint64_t(now.QuadPart) ^
                 (uint64_t(counter.fetch_add(1) + attempt) << 32);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = prefix;
  for (int i = 0; i < 6; ++i) {
    name += kLetters[mix % 36];
    mix /= 36;
  }
  return JoinPath(dir, name + suffix);
}

constexpr unsigned kNameAttempts = 100;

// Creates a new file of a name from UnusedName; 0 or the system's code.
int CreateUnusedFile(const std::string& dir, const char* prefix, const char* suffix, DWORD access,
                     DWORD share, DWORD flags, std::string* name, int* fd) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    *name = UnusedName(dir, prefix, suffix, attempt);
    int error = 0;
    const HANDLE handle = OpenHandle(*name, access, share, CREATE_NEW, flags, &error);
    if (handle == INVALID_HANDLE_VALUE) {
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    *fd = DescriptorOf(handle, access == GENERIC_WRITE ? _O_WRONLY : _O_RDWR);
    return *fd < 0 ? ERROR_TOO_MANY_OPEN_FILES : 0;
  }
  return ERROR_FILE_EXISTS;
}

// The system's folder for temporary files (%TMP%, %TEMP%, ...).
std::string TemporaryFolder() {
  wchar_t folder[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  return n == 0 || n > MAX_PATH ? std::string(".") : Utf8Of(folder);
}

}  // namespace

// Named, since Windows keeps no unnamed files, and gone when closed or
// when the program ends in any way (FILE_FLAG_DELETE_ON_CLOSE).
int OpenScratchFile(ScratchFile& file) {
  std::string name;
  int fd = -1;
  const int error =
      CreateUnusedFile(TemporaryFolder(), "sonda-", ".tmp", GENERIC_READ | GENERIC_WRITE, 0,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &name, &fd);
  if (error != 0) return PlainIoFailure(error, IoSide::Write);
  file.fd = fd;
  file.size = 0;
  return 0;
}

// At the size so far: a read at an offset moves the handle's position.
int AppendScratch(ScratchFile& file, const void* data, size_t size) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  const int error = WriteHandleAt(HandleOf(file.fd), data, size, file.size);
  if (error != 0) return PlainIoFailure(error, IoSide::Write);
  file.size += int64_t(size);
  return 0;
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

// The path a link (or a junction) `handle` was opened through ends at,
// without the \\?\ the system puts before it.
std::string FinalPath(HANDLE handle, const std::string& name) {
  static thread_local wchar_t path[32768];
  const DWORD n = ::GetFinalPathNameByHandleW(handle, path, 32767, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32767) return name;
  std::string final_path = Utf8Of(path);
  if (final_path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + final_path.substr(7);
  if (final_path.rfind("\\\\?\\", 0) == 0) return final_path.substr(4);
  return final_path;
}

// What `name` is: a link (a reparse point) is opened, which follows it,
// and the file it ends at is what the name is.
ReplacementTarget TargetThrough(const std::string& name) {
  ReplacementTarget target;
  target.path = name;
  const DWORD attributes = AttributesOf(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = LastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    target.kind = missing ? TargetKind::Free : TargetKind::Unusable;
    target.system_error = missing ? 0 : error;
    return target;
  }
  int error = 0;
  const HANDLE handle =
      OpenHandle(name, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &error);
  if (handle == INVALID_HANDLE_VALUE) {
    // A link whose end is not there: the name the end would take is not
    // known here, and nothing is made through it.
    target.kind = TargetKind::Unusable;
    target.system_error = error;
    return target;
  }
  FileIdentity identity;
  const bool known = IdentityOfHandle(handle, &identity);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) target.path = FinalPath(handle, name);
  ::CloseHandle(handle);
  if (IsDirectory(attributes)) {
    target.kind = TargetKind::Directory;
  } else if (known && identity.regular) {
    target.kind = TargetKind::RegularFile;
    target.identity = identity;
  } else {
    target.kind = TargetKind::NotRegular;  // NUL, CON, a pipe
  }
  return target;
}

void ForgetName(ReplacementFile& file) {
  file.named.clear();
  ForgetFileToRemove(file.removal_ticket);
  file.removal_ticket = -1;
}

}  // namespace

ReplacementTarget FindReplacementTarget(std::string_view name) {
  return TargetThrough(std::string(name));
}

bool Replaceable(const ReplacementTarget& target) {
  return target.kind == TargetKind::Free || target.kind == TargetKind::RegularFile;
}

// Windows keeps no unnamed files: the new file always has its hidden
// name (".sonda-XXXXXX") beside the target until the commit, kept to be
// removed on every way out. Others may read it (a copy is checked through
// ReplacementReadPath before its commit), nobody else write it.
int OpenReplacement(std::string_view name, ReplacementFile& file) {
  const ReplacementTarget target = FindReplacementTarget(name);
  if (!Replaceable(target)) return PlainFailure(kErrAccessDenied, target.system_error);
  file.target = target.path;
  ForgetName(file);
  int fd = -1;
  std::string hidden;
  const int error = CreateUnusedFile(DirectoryPart(file.target), ".sonda-", "", GENERIC_WRITE,
                                     FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL, &hidden, &fd);
  if (error != 0) return PlainIoFailure(error, IoSide::Write);
  file.fd = fd;
  file.named = hidden;
  file.removal_ticket = KeepFileToRemove(hidden);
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
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  if (!::SetFilePointerEx(HandleOf(file.fd), at, nullptr, FILE_BEGIN)) {
    return PlainIoFailure(LastError(), IoSide::Write);
  }
  return AppendReplacement(file, data, size);
}

namespace {

// Puts the closed file `named` at `target`: over an existing target by
// ReplaceFileW, which keeps the target's attributes, owner and access
// list as the file had them; else by a move that returns only once it is
// on the disk. 0 or the system's code.
int MoveIntoPlace(const std::string& named, const std::string& target) {
  std::wstring from, to;
  if (!SystemPath(named, from) || !SystemPath(target, to)) return ERROR_INVALID_NAME;
  const DWORD kept = ::GetFileAttributesW(to.c_str());
  if (kept != INVALID_FILE_ATTRIBUTES) {
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr)) {
      // Not every ReplaceFileW keeps them (wine's does not).
      if (::GetFileAttributesW(to.c_str()) != kept) ::SetFileAttributesW(to.c_str(), kept);
      return 0;
    }
    const int error = LastError();
    if (error != ERROR_FILE_NOT_FOUND) return error;  // not: the target went meanwhile
  }
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return LastError();
}

}  // namespace

int CommitReplacement(ReplacementFile& file) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  CloseBehind(file);
  if (file.behind_error != 0) {
    const int behind = file.behind_error;
    AbandonReplacement(file);
    return behind;
  }
  int error = ::FlushFileBuffers(HandleOf(file.fd)) ? 0 : LastError();
  // A file still open could not be moved: it is closed first.
  if (error == 0 && ::_close(file.fd) != 0) error = LastError();
  if (error == 0) file.fd = -1;
  if (error == 0) error = MoveIntoPlace(file.named, file.target);
  if (error != 0) {
    AbandonReplacement(file);
    return PlainIoFailure(error, IoSide::Write);
  }
  ForgetName(file);
  return 0;
}

void AbandonReplacement(ReplacementFile& file) {
  CloseBehind(file);
  file.behind_error = 0;
  CloseQuietly(file.fd);
  std::wstring named;
  if (!file.named.empty() && SystemPath(file.named, named)) ::DeleteFileW(named.c_str());
  ForgetName(file);
}

int SyncReplacement(ReplacementFile& file) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (const int error = SettleReplacement(file); error != 0) return error;
  return ::FlushFileBuffers(HandleOf(file.fd)) ? 0 : PlainIoFailure(LastError(), IoSide::Write);
}

// Windows has no call that starts the writing without waiting for it: the
// sync that follows does it all.
int StartSyncReplacement(ReplacementFile& file) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  return SettleReplacement(file);
}

std::string ReplacementReadPath(const ReplacementFile& file) { return file.named; }

int RemoveFile(std::string_view path) {
  std::wstring wide;
  if (!SystemPath(std::string(path), wide))
    return PlainIoFailure(ERROR_INVALID_NAME, IoSide::Write);
  return ::DeleteFileW(wide.c_str()) ? 0 : PlainIoFailure(LastError(), IoSide::Write);
}

int WriteToDescriptor(int fd, const char* data, size_t size) {
  const WriteOutcome outcome = WriteAll(fd, data, size);
  if (outcome.error == ERROR_BROKEN_PIPE || outcome.error == ERROR_NO_DATA) {
    return PlainFailure(kWriteReaderGone, outcome.error);
  }
  return outcome.error != 0 ? PlainIoFailure(outcome.error, IoSide::Write) : 0;
}

// A console, a pipe or a device is written as it is: a pipe here cannot
// be asked for room, and one whose reader has stalled is left to the
// stop's watchdog.
void OpenStreamWriter(int stream, StreamWriter& writer) {
  writer = StreamWriter{};
  writer.fd = stream;
  const HANDLE handle = HandleOf(stream);
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return;
  LARGE_INTEGER at{};
  writer.regular = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT) != 0;
  writer.start = at.QuadPart;
}

void CloseStreamWriter(StreamWriter& writer) { writer = StreamWriter{}; }

namespace {

// Cuts the last `size` bytes the writer wrote off its file again: only
// where they end the file and lie after the writer's start.
bool TakeBack(const StreamWriter& writer, size_t size) {
  if (!writer.regular) return false;
  const HANDLE handle = HandleOf(writer.fd);
  LARGE_INTEGER end{}, length{};
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_CURRENT) ||
      !::GetFileSizeEx(handle, &length) || end.QuadPart != length.QuadPart) {
    return false;
  }
  LARGE_INTEGER cut{};
  cut.QuadPart = end.QuadPart - int64_t(size);
  if (cut.QuadPart < writer.start) return false;
  return ::SetFilePointerEx(handle, cut, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

}  // namespace

StreamWrite WriteStream(StreamWriter& writer, const char* data, size_t size) {
  StreamWrite result;
  const WriteOutcome outcome = WriteAll(writer.fd, data, size, StopRule::GiveUp);
  if (outcome.error == 0) return result;
  result.system_error = outcome.error;
  const bool reader_gone = outcome.error == ERROR_BROKEN_PIPE || outcome.error == ERROR_NO_DATA;
  result.error = reader_gone ? PlainFailure(kWriteReaderGone, outcome.error)
                             : PlainIoFailure(outcome.error, IoSide::Write);
  const std::string_view written(data, size_t(outcome.bytes));
  const size_t last_end = written.rfind('\n');
  const size_t whole = last_end == std::string_view::npos ? 0 : last_end + 1;
  if (written.size() == whole) return result;
  result.taken_back = TakeBack(writer, written.size() - whole);
  result.line_cut = !result.taken_back;
  return result;
}

size_t LastComponentStart(std::string_view path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' && !IsSeparator(path[0]) ? 2 : 0;
}

bool IsSymbolicLink(std::string_view path) {
  const std::string name(path);
  const std::string last = LastComponent(name);
  if (last.empty() || last.find_first_of("*?") != std::string::npos) return false;
  std::wstring wide;
  if (!SystemPath(name, wide)) return false;
  WIN32_FIND_DATAW entry;
  const HANDLE find =
      ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return IsLinkEntry(entry);
}

PathKind KindOfPath(std::string_view path) {
  const std::string name(path);
  const DWORD attributes = AttributesOf(name);
  if (IsDirectory(attributes)) return PathKind::Directory;
  int error = 0;
  const HANDLE handle = OpenHandle(name, 0, kShareAll, OPEN_EXISTING, 0, &error);
  if (handle == INVALID_HANDLE_VALUE) {
    return attributes == INVALID_FILE_ATTRIBUTES ? PathKind::Missing : PathKind::File;
  }
  const bool on_disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  return on_disk ? PathKind::File : PathKind::Other;
}

int ListDirectory(std::string_view path, std::vector<DirectoryItem>& items) {
  items.clear();
  const std::string dir(path.empty() ? "." : path);
  int error = 0;
  const bool listed = VisitDirectory(
      dir,
      [&](const WIN32_FIND_DATAW& entry) {
        DirectoryItem item;
        item.name = Utf8Of(entry.cFileName);
        item.is_link = IsLinkEntry(entry);
        if (item.is_link) {
          item.kind = KindOfPath(JoinPath(dir, item.name));  // followed, as on Linux
        } else {
          item.kind = IsDirectory(entry.dwFileAttributes) ? PathKind::Directory : PathKind::File;
        }
        items.push_back(std::move(item));
      },
      &error);
  if (!listed) {
    items.clear();
    return PlainIoFailure(error, IoSide::Read);
  }
  std::sort(items.begin(), items.end(),
            [](const DirectoryItem& a, const DirectoryItem& b) { return a.name < b.name; });
  return 0;
}

}  // namespace sonda
