#include "scan/ordered_output.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/fatal.h"
#include "platform/runtime_errors.h"

namespace sonda {

void OpenStandardOutput(StandardOutput& out, int fd, const std::atomic<bool>* stop) {
  OpenStreamWriter(fd, out.stream);
  out.stop = stop;
}

void CloseStandardOutput(StandardOutput& out) { CloseStreamWriter(out.stream); }

namespace {

// Under out.mutex.
StreamWrite WriteStreamBesideBar(StandardOutput& out, const char* data, size_t size) {
  if (out.bar == nullptr) return WriteStream(out.stream, data, size);
  const std::unique_lock<std::mutex> aside = PutBarAside(*out.bar);
  return WriteStream(out.stream, data, size);
}

}  // namespace

int WriteOutput(StandardOutput& out, const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(out.mutex);
  if (out.error != 0) return out.error;
  if (out.stop != nullptr && out.stop->load()) return 0;
  const StreamWrite result = WriteStreamBesideBar(out, data, size);
  if (result.error != 0) {
    out.error = result.error;
    out.failure = result;
  }
  return out.error;
}

int OutputError(StandardOutput& out) {
  std::lock_guard<std::mutex> lock(out.mutex);
  return out.error;
}

namespace {

// Nothing more will be written: a write failed, or the stop is set.
bool OutputEnded(StandardOutput& out) {
  return OutputError(out) != 0 || (out.stop != nullptr && out.stop->load());
}

}  // namespace

std::string OutputFailureWords(StandardOutput& out) {
  std::lock_guard<std::mutex> lock(out.mutex);
  std::string words = FailureWords(out.error, out.failure.system_error);
  if (out.failure.taken_back) words += "; the output ends with its last whole line";
  if (out.failure.line_cut) words += "; the output's last line is cut short";
  return words;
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

// Under held.mutex: the scratch file read back in pieces cut after their
// last line end, so that every write is whole lines and a stop or a
// failure leaves none cut.
int WriteSpilled(HeldOutput& held) {
  std::vector<char> piece(kHeldInMemoryBytes);
  size_t carried = 0;  // the start of a line, kept from the last piece
  int error = 0;
  for (int64_t at = 0; at < held.spill.size && !OutputEnded(*held.out);) {
    if (carried == piece.size()) piece.resize(piece.size() * 2);  // a line longer than a piece
    size_t got = 0;
    const int read =
        ReadScratchAt(held.spill, at, piece.data() + carried, piece.size() - carried, &got);
    if (read != 0 || got == 0) {  // got 0: the file is shorter than what went into it
      error = read != 0 ? read : kErrDiskRead;
      break;
    }
    at += int64_t(got);
    const size_t filled = carried + got;
    const size_t last_end = std::string_view(piece.data(), filled).rfind('\n');
    const size_t whole = last_end != std::string_view::npos ? last_end + 1 : 0;
    if (whole > 0) WriteOutput(*held.out, piece.data(), whole);
    carried = filled - whole;
    std::memmove(piece.data(), piece.data() + whole, carried);
  }
  // What is left without a line end (none, as the scans write whole lines).
  if (error == 0 && carried > 0) WriteOutput(*held.out, piece.data(), carried);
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
