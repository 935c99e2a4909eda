// The runtime errors of both programs: the DOS error numbers that sonda
// ends with ("Runtime error NNN at MMMM:OOOO.") and that sonda-scan's
// messages name, each with its words. One table: sonda's line on standard
// error and sonda-scan's messages give the same words for the same error,
// and the README's table of causes is checked against it.
#pragma once

#include <cstddef>
#include <span>

namespace sonda {

// Runtime error numbers.
enum : int {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrSharingViolation = 32,  // Windows: the share modes of another program's open
  kErrLockViolation = 33,     // Windows: a byte range another program has locked
  kErrDiskRead = 100,
  kErrDiskWrite = 101,
  kErrInvalidNumber = 106,
  kErrDeviceBase = 150,  // 150 + the device's error code
  kErrDriveNotReady = kErrDeviceBase + 2,
  kErrSeek = kErrDeviceBase + 6,
  kErrWriteFault = kErrDeviceBase + 10,
  kErrReadFault = kErrDeviceBase + 11,
  kErrGeneralFailure = kErrDeviceBase + 12,  // what no other number names
  kErrHeapOverflow = 203,
  kErrOverflow = 215,
};

// One row: the number, the words a message gives for it ("file not
// found": sonda's line on standard error when no file is to blame,
// sonda-scan's "cannot open ...: file not found"), and what causes it, as
// the README's table says it.
struct RuntimeErrorRow {
  int number;
  const char* words;
  const char* cause;
};

// Every runtime error, by number.
std::span<const RuntimeErrorRow> RuntimeErrorTable();

// The table's words for `number`; a number it does not hold gives the words
// of kErrGeneralFailure.
const char* RuntimeErrorWords(int number);

// The system's own words for its error code `system_error` (an errno
// value; on Windows a code of GetLastError): "No space left on device",
// "File too large". Safe on any thread. REQUIRES: system_error != 0.
const char* SystemErrorWords(int system_error);

// The words of a failure: the system's when it gave an error code (so that
// a full disk and a file past its size limit stay apart though both are
// 101), the table's for `number` otherwise (system_error 0).
const char* FailureWords(int number, int system_error);

}  // namespace sonda
