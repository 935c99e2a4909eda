// The system's error codes -> DOS error numbers: the one table for each
// system where its codes become the numbers the program reports (errno on
// Linux, GetLastError's codes on Windows). For the file layer and its tests.
#pragma once

#include <cstdint>
#include <span>

#include "platform/runtime_errors.h"

namespace sonda {

// A read-side failure happens while opening, seeking or reading a file; a
// write-side one while creating, writing or closing the report.
enum class IoSide : uint8_t { Read, Write };

// One row: an errno value and the DOS error number it becomes on each side.
struct ErrnoRow {
  int error;
  int16_t read_side;
  int16_t write_side;
};

// Every errno the table names (the README's table is checked against it).
std::span<const ErrnoRow> ErrnoTable();

// The DOS error number of `error` (the system's code: an errno value, or
// on Windows GetLastError's) on `side`; kErrGeneralFailure for what the
// table does not name (and for a call on a file that is not open, which
// has no code).
int DosError(int error, IoSide side);

// The Windows table, built on every system so that its rows can be checked
// anywhere: the rows of ErrnoRow hold GetLastError's codes there.
std::span<const ErrnoRow> WindowsErrorTable();
// The DOS error number of the Windows code `error` on `side`, as DosError
// gives it on Windows.
int DosErrorOfWindowsCode(int error, IoSide side);

}  // namespace sonda
