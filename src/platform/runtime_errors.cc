/*
 * Turns error numbers into words through one constant table, searched from the top. A caller
 * holding a system error code gets the system's words for it, and the table is consulted only when
 * that code is 0. A number without a row falls back to the general failure text, so a lookup here
 * yields words even for an unlisted number. The same rows are also handed out whole, so both uses
 * draw on one source.
 */
#include "platform/runtime_errors.h"

namespace sonda {
namespace {

// The general failure row must stay: without it, a lookup of an unlisted number would return a
// null pointer.
constexpr RuntimeErrorRow kRuntimeErrors[] = {
    {kErrFileNotFound, "file not found", "a base file not found"},
    {kErrPathNotFound, "path not found",
     "a directory of the path not found, a path through a plain file, or a name too long for "
     "the system"},
    {kErrTooManyOpenFiles, "too many open files", "too many open files"},
    {kErrAccessDenied, "access denied",
     "access denied: a base file that may not be read, a base file that is not a regular file "
     "(directory, named pipe, device, socket), a report name that names a base file, a report "
     "locked by another process, standard output or error that is a base file"},
    {kErrSharingViolation, "sharing violation: another program holds the file",
     "sharing violation (Windows): another program holds a base file open without letting it "
     "be read, or the report open without letting it be written"},
    {kErrLockViolation, "lock violation: another program has locked part of the file",
     "lock violation (Windows): a read of a part of a base file that another program has "
     "locked"},
    {kErrDiskRead, "a read found fewer bytes than the file should hold",
     "a read of a partial block: a file whose length is not a multiple of 512, or a "
     "cross-reference block past its end"},
    {kErrDiskWrite, "the disk is full",
     "a write the disk cannot take: the disk full, a quota reached, or the file size limit"},
    {kErrInvalidNumber, "a number that is not a valid integer",
     "a number in ATT.CFG that is not a valid integer"},
    {kErrDriveNotReady, "drive not ready", "a device failure: drive not ready (ENXIO, ENODEV)"},
    {kErrSeek, "seek error: a position outside what a file can hold",
     "a device failure: seek error (ESPIPE, or a position past what a file can hold)"},
    {kErrWriteFault, "device write fault", "a device failure: write fault (EIO on write)"},
    {kErrReadFault, "device read fault", "a device failure: read fault (EIO on read)"},
    {kErrGeneralFailure, "general failure",
     "a device failure: general failure (any other system error)"},
    {kErrHeapOverflow, "out of memory", "out of memory"},
    {kErrOverflow, "arithmetic overflow on values read from the base",
     "arithmetic overflow on values read from the base (a field count outside -5461 to 5458 in "
     "a base of 18-byte leaders, block or MFN arithmetic past 32 bits)"},
};

}  // namespace

// The span views storage that lasts as long as the program, so callers may keep it without copying
// the rows.
std::span<const RuntimeErrorRow> RuntimeErrorTable() { return kRuntimeErrors; }

const char* RuntimeErrorWords(int number) {
  const char* general = nullptr;
  for (const RuntimeErrorRow& row : kRuntimeErrors) {
    if (row.number == number) return row.words;
    // Remembered rather than returned, because a match may still follow: the out of memory and
    // arithmetic overflow rows stand after this one, and stopping here would report both as a
    // general failure.
    if (row.number == kErrGeneralFailure) general = row.words;
  }
  return general;
}

// A nonzero `system_error` wins and `number` is then ignored, so pass 0 to get the table's words.
const char* FailureWords(int number, int system_error) {
  return system_error != 0 ? SystemErrorWords(system_error) : RuntimeErrorWords(number);
}

}  // namespace sonda
