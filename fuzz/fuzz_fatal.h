// Fatal errors inside a fuzz target: RuntimeError would end the process,
// which libFuzzer takes for a crash. A failure of the code under test is one
// of its ordinary outcomes, so the hook jumps back to the target instead.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "platform/fatal.h"

namespace sonda_fuzz {

struct FatalCatch {
  std::jmp_buf back;
  int code = 0;
  uint32_t place = 0;
};

inline FatalCatch g_fatal;

inline void JumpBack(int code, uint32_t place) {
  g_fatal.code = code;
  g_fatal.place = place;
  std::longjmp(g_fatal.back, 1);
}

// Runtime error numbers the code under test may end with; anything else is
// a finding.
inline bool KnownRuntimeError(int code) {
  switch (code) {
    case sonda::kErrFileNotFound:
    case sonda::kErrPathNotFound:
    case sonda::kErrTooManyOpenFiles:
    case sonda::kErrAccessDenied:
    case sonda::kErrDiskRead:
    case sonda::kErrDiskWrite:
    case sonda::kErrInvalidNumber:
    case sonda::kErrHeapOverflow:
    case sonda::kErrOverflow:
      return true;
    default:
      return code > sonda::kErrDeviceBase && code <= sonda::kErrDeviceBase + 12;
  }
}

}  // namespace sonda_fuzz
