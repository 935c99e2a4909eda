// errno -> DOS error number: the one table where the system's error codes
// become the numbers the program reports. For the file layer and its tests.
#pragma once

#include <cstdint>

#include "platform/fatal.h"

namespace sonda {

// A read-side failure happens while opening, seeking or reading a file; a
// write-side one while creating, writing or closing the report.
enum class IoSide : uint8_t { Read, Write };

// What the table does not name, and a call on a file that is not open.
constexpr int kGeneralFailure = kErrDeviceBase + 12;

// The DOS error number of `error` (an errno value) on `side`.
int DosError(int error, IoSide side);

}  // namespace sonda
