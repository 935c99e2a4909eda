#include "engine/audit.h"
#include "files/files.h"

namespace sonda {

const char* DosErrorText(int error) {
  switch (error) {
    case kErrFileNotFound:
      return "no such file";
    case kErrPathNotFound:
      return "no such directory";
    case kErrTooManyOpenFiles:
      return "too many open files";
    case kErrAccessDenied:
      return "access denied";
    case kErrDiskRead:
      return "the file ended before its size said, or changed while it was read";
    case kErrDiskWrite:
      return "disk full";
    case kErrDeviceBase + 2:
      return "device not ready";
    case kErrDeviceBase + 6:
      return "seek error";
    case kErrDeviceBase + 10:
      return "write fault";
    case kErrDeviceBase + 11:
      return "read fault";
    case kErrHeapOverflow:
      return "out of memory";
    case kErrNotABase:
      return "not a CDS/ISIS base";
  }
  return "system error";
}

}  // namespace sonda
