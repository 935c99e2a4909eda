#include "scan/ordered_output.h"

#include <vector>

#include "platform/fatal.h"

namespace sonda {

int WriteOutput(StandardOutput& out, const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(out.mutex);
  if (out.error != 0) return out.error;
  out.error = out.bar != nullptr ? WriteBesideBar(*out.bar, out.fd, data, size)
                                 : WriteToDescriptor(out.fd, data, size);
  return out.error;
}

int OutputError(StandardOutput& out) {
  std::lock_guard<std::mutex> lock(out.mutex);
  return out.error;
}

namespace {

// Under held.mutex: the bytes kept so far move to a scratch file, which
// then takes the rest.
int Spill(HeldOutput& held, const char* data, size_t size) {
  if (held.spill.fd < 0) {
    held.spill_error = OpenScratchFile(held.spill);
    if (held.spill_error == 0) {
      held.spill_error = AppendScratch(held.spill, held.held.data(), held.held.size());
    }
    held.held.clear();
  }
  if (held.spill_error == 0) held.spill_error = AppendScratch(held.spill, data, size);
  return held.spill_error;
}

// Under held.mutex.
int WriteSpilled(HeldOutput& held) {
  std::vector<char> piece(kHeldInMemoryBytes);
  int error = 0;
  for (int64_t at = 0; at < held.spill.size;) {
    size_t got = 0;
    const int read = ReadScratchAt(held.spill, at, piece.data(), piece.size(), &got);
    if (read != 0 || got == 0) {  // got 0: the file is shorter than what went into it
      error = read != 0 ? read : kErrDiskRead;
      break;
    }
    WriteOutput(*held.out, piece.data(), got);
    at += int64_t(got);
  }
  CloseScratchFile(held.spill);
  return error;
}

}  // namespace

int WriteHeld(void* held_output, const char* data, size_t size) {
  HeldOutput& held = *static_cast<HeldOutput*>(held_output);
  std::lock_guard<std::mutex> lock(held.mutex);
  if (held.in_turn) return WriteOutput(*held.out, data, size);
  if (held.spill.fd < 0 && held.spill_error == 0 && held.held.size() + size <= kHeldInMemoryBytes) {
    held.held.append(data, size);
    return 0;
  }
  if (held.spill_error != 0) return held.spill_error;
  return Spill(held, data, size);
}

int StartTurn(HeldOutput& held) {
  std::lock_guard<std::mutex> lock(held.mutex);
  if (!held.held.empty()) WriteOutput(*held.out, held.held.data(), held.held.size());
  held.held.clear();
  held.held.shrink_to_fit();
  int error = 0;
  if (held.spill.fd >= 0) error = WriteSpilled(held);
  held.in_turn = true;
  return error;
}

int HoldingError(HeldOutput& held) {
  std::lock_guard<std::mutex> lock(held.mutex);
  return held.spill_error;
}

void DiscardHeld(HeldOutput& held) {
  std::lock_guard<std::mutex> lock(held.mutex);
  if (held.spill.fd >= 0) CloseScratchFile(held.spill);
}

}  // namespace sonda
