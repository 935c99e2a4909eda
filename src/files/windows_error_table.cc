// GetLastError's codes -> DOS error numbers. Windows' own codes below 100
// are the DOS numbers themselves, so most keep their number; those that
// say what a Linux errno says become what that errno becomes.
#include "files/dos_errors.h"

namespace sonda {
namespace {

// The codes by value, as winerror.h names them: this table is built and
// checked on Linux too, where there is no winerror.h.
enum : int {
  kFileNotFound = 2,          // ERROR_FILE_NOT_FOUND
  kPathNotFound = 3,          // ERROR_PATH_NOT_FOUND
  kTooManyOpenFiles = 4,      // ERROR_TOO_MANY_OPEN_FILES
  kAccessDenied = 5,          // ERROR_ACCESS_DENIED
  kInvalidDrive = 15,         // ERROR_INVALID_DRIVE
  kWriteProtect = 19,         // ERROR_WRITE_PROTECT
  kNotReady = 21,             // ERROR_NOT_READY
  kCrc = 23,                  // ERROR_CRC
  kSeek = 25,                 // ERROR_SEEK
  kSectorNotFound = 27,       // ERROR_SECTOR_NOT_FOUND
  kWriteFault = 29,           // ERROR_WRITE_FAULT
  kReadFault = 30,            // ERROR_READ_FAULT
  kSharingViolation = 32,     // ERROR_SHARING_VIOLATION
  kLockViolation = 33,        // ERROR_LOCK_VIOLATION
  kHandleDiskFull = 39,       // ERROR_HANDLE_DISK_FULL
  kBadNetPath = 53,           // ERROR_BAD_NETPATH
  kDevNotExist = 55,          // ERROR_DEV_NOT_EXIST
  kBadNetName = 67,           // ERROR_BAD_NET_NAME
  kDiskFull = 112,            // ERROR_DISK_FULL
  kInvalidName = 123,         // ERROR_INVALID_NAME
  kNegativeSeek = 131,        // ERROR_NEGATIVE_SEEK
  kBadPathName = 161,         // ERROR_BAD_PATHNAME
  kFilenameTooLong = 206,     // ERROR_FILENAME_EXCED_RANGE
  kFileTooLarge = 223,        // ERROR_FILE_TOO_LARGE
  kDirectoryName = 267,       // ERROR_DIRECTORY
  kIoDevice = 1117,           // ERROR_IO_DEVICE
  kDiskQuotaExceeded = 1295,  // ERROR_DISK_QUOTA_EXCEEDED
};

//   Windows code                               read side  write side
//   FILE_NOT_FOUND                             2          2
//   PATH_NOT_FOUND, INVALID_DRIVE, BAD_NETPATH, 3          3   (as ENOENT in a missing
//   BAD_NET_NAME, INVALID_NAME, BAD_PATHNAME,                   directory, ENOTDIR and
//   DIRECTORY, FILENAME_EXCED_RANGE                             ENAMETOOLONG)
//   TOO_MANY_OPEN_FILES                        4          4
//   ACCESS_DENIED, WRITE_PROTECT               5          5
//   SHARING_VIOLATION                          32         32
//   LOCK_VIOLATION                             33         33
//   HANDLE_DISK_FULL, DISK_FULL, FILE_TOO_LARGE, 101      101
//   DISK_QUOTA_EXCEEDED
//   CRC, SECTOR_NOT_FOUND, IO_DEVICE           161        160  (as EIO)
//   READ_FAULT                                 161        161
//   WRITE_FAULT                                160        160
//   NOT_READY, DEV_NOT_EXIST                   152        152
//   SEEK, NEGATIVE_SEEK                        156        156
//   anything else                              162        162
constexpr ErrnoRow kWindowsTable[] = {
    {kFileNotFound, kErrFileNotFound, kErrFileNotFound},
    {kPathNotFound, kErrPathNotFound, kErrPathNotFound},
    {kInvalidDrive, kErrPathNotFound, kErrPathNotFound},
    {kBadNetPath, kErrPathNotFound, kErrPathNotFound},
    {kBadNetName, kErrPathNotFound, kErrPathNotFound},
    {kInvalidName, kErrPathNotFound, kErrPathNotFound},
    {kBadPathName, kErrPathNotFound, kErrPathNotFound},
    {kDirectoryName, kErrPathNotFound, kErrPathNotFound},
    {kFilenameTooLong, kErrPathNotFound, kErrPathNotFound},
    {kTooManyOpenFiles, kErrTooManyOpenFiles, kErrTooManyOpenFiles},
    {kAccessDenied, kErrAccessDenied, kErrAccessDenied},
    {kWriteProtect, kErrAccessDenied, kErrAccessDenied},
    {kSharingViolation, kErrSharingViolation, kErrSharingViolation},
    {kLockViolation, kErrLockViolation, kErrLockViolation},
    {kHandleDiskFull, kErrDiskWrite, kErrDiskWrite},
    {kDiskFull, kErrDiskWrite, kErrDiskWrite},
    {kFileTooLarge, kErrDiskWrite, kErrDiskWrite},
    {kDiskQuotaExceeded, kErrDiskWrite, kErrDiskWrite},
    {kCrc, kErrReadFault, kErrWriteFault},
    {kSectorNotFound, kErrReadFault, kErrWriteFault},
    {kIoDevice, kErrReadFault, kErrWriteFault},
    {kReadFault, kErrReadFault, kErrReadFault},
    {kWriteFault, kErrWriteFault, kErrWriteFault},
    {kNotReady, kErrDriveNotReady, kErrDriveNotReady},
    {kDevNotExist, kErrDriveNotReady, kErrDriveNotReady},
    {kSeek, kErrSeek, kErrSeek},
    {kNegativeSeek, kErrSeek, kErrSeek},
};

}  // namespace

std::span<const ErrnoRow> WindowsErrorTable() { return kWindowsTable; }

int DosErrorOfWindowsCode(int error, IoSide side) {
  for (const ErrnoRow& row : kWindowsTable) {
    if (row.error == error) return side == IoSide::Read ? row.read_side : row.write_side;
  }
  return kErrGeneralFailure;
}

}  // namespace sonda
