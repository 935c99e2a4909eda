#include "files/dos_errors.h"

#include <cerrno>

namespace sonda {
namespace {

//   errno                          read side   write side
//   ENOENT                         2 (3 when the directory part is missing,
//                                     which the opener decides)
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

}  // namespace

std::span<const ErrnoRow> ErrnoTable() { return kErrnoTable; }

int DosError(int error, IoSide side) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.error == error) return side == IoSide::Read ? row.read_side : row.write_side;
  }
  return kErrGeneralFailure;
}

}  // namespace sonda
