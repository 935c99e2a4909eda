#include "recovery/text_transfer.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/blocks.h"

namespace sonda {
namespace {

constexpr int64_t kChunkBytes = 1 << 20;

// The file read straight through in chunks, `each(bytes, count)` for each.
template <typename Each>
int ReadThrough(const std::string& path, Each each) {
  PlainFile file;
  if (const int error = OpenPlainFile(path, file); error != 0) return error;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[size_t(kChunkBytes)]);
  int error = chunk == nullptr ? kErrHeapOverflow : 0;
  for (int64_t at = 0; error == 0 && at < file.size;) {
    int64_t got = 0;
    error = ReadPlainAt(file, at, chunk.get(), std::min(kChunkBytes, file.size - at), &got);
    if (error == 0 && got == 0) error = kErrDiskRead;
    if (error == 0) error = each(chunk.get(), got);
    at += got;
  }
  ClosePlainFile(file);
  return error;
}

}  // namespace

int HoldsCrLf(const std::string& path, bool& holds) {
  holds = false;
  bool last_was_cr = false;
  return ReadThrough(path, [&](const uint8_t* bytes, int64_t count) {
    if (holds) return 0;
    if (last_was_cr && bytes[0] == '\n') holds = true;
    for (const uint8_t* p = bytes; !holds;) {
      p = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(bytes + count - p)));
      if (p == nullptr) break;
      if (p > bytes && p[-1] == '\r') holds = true;
      ++p;
    }
    last_was_cr = bytes[count - 1] == '\r';
    return 0;
  });
}

int UndoCrLf(const std::string& path, ReplacementFile& out, int64_t& pairs) {
  pairs = 0;
  std::unique_ptr<uint8_t[]> undone(new (std::nothrow) uint8_t[size_t(kChunkBytes) + 1]);
  if (undone == nullptr) return kErrHeapOverflow;
  bool held_cr = false;  // a CR at a chunk's end, not written until the next byte is seen
  const int error = ReadThrough(path, [&](const uint8_t* bytes, int64_t count) {
    size_t n = 0;
    int64_t k = 0;
    if (held_cr) {
      if (bytes[0] == '\n') {
        ++pairs;
      } else {
        undone[n++] = '\r';
      }
      held_cr = false;
    }
    for (; k < count; ++k) {
      const uint8_t b = bytes[k];
      if (b == '\r' && k + 1 == count) {
        held_cr = true;
      } else if (b == '\r' && bytes[k + 1] == '\n') {
        ++pairs;  // the LF comes next and is written alone
      } else {
        undone[n++] = b;
      }
    }
    return AppendReplacement(out, reinterpret_cast<const char*>(undone.get()), n);
  });
  if (error != 0) return error;
  return held_cr ? AppendReplacement(out, "\r", 1) : 0;
}

int64_t RecordsThatCheckOut(const BaseAudit& audit) {
  int64_t good = 0;
  for (int32_t mfn = 1; mfn <= audit.mfns.count; ++mfn) {
    const MfnAudit m = AuditOfMfn(audit, mfn);
    if (m.record_at >= 0 && m.leader_read && !m.damaged) ++good;
  }
  return good;
}

bool TransferMayHaveReached(const BaseAudit& audit, int64_t file_bytes) {
  if (file_bytes % kBlockBytes != 0) return true;
  const int64_t placed = audit.counts.active + audit.counts.inactive;
  // A record that does not check out has a damage finding at least: with
  // fewer findings than half the records, most check out.
  if (audit.findings.by_severity[int(Severity::Damage)] * 2 < placed) return false;
  return placed > 0 && RecordsThatCheckOut(audit) * 2 < placed;
}

}  // namespace sonda
