// errno -> DOS error number: the one table where the system's error codes
// become the numbers the program reports. For the file layer and its tests.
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

// The DOS error number of `error` (an errno value) on `side`;
// kErrGeneralFailure for what the table does not name (and for a call on a
// file that is not open, which has no errno).
int DosError(int error, IoSide side);

}  // namespace sonda
