// The two-block master window and the cross-reference block buffer.
#include <cstring>
#include <limits>

#include "base/base_internal.h"
#include "platform/fatal.h"

namespace sonda {
namespace {

void Check(int error, uint32_t place) {
  if (error != 0) BaseFault(error, place);
}

void MoveTo(RecordFile& file, int64_t record) {
  if (file.position != record) Check(SeekRecord(file, record), kPlaceBaseSeek);
}

}  // namespace

void LoadMasterBlock(int32_t n, BaseHandle& base) {
  base.window_block = n;
  // A block below 1 lies outside the file, like one past its end.
  if (n < 1) {
    BlankWindow(base);
    base.current_block = n;
    return;
  }
  RecordFile& file = base.master_file;
  MoveTo(file, int64_t(n) - 1);
  if (RecordsAhead(file, 2)) {  // the usual case first
    Check(ReadRecordsInPlace(file, 2, &base.window), kPlaceReadMaster);
  } else if (RecordAtEnd(file)) {
    BlankWindow(base);
  } else {
    // The last block of the file, or a partial one after it (the second
    // read fails with 100, as a read of a partial block does).
    base.window = base.window_copy;
    Check(ReadOneRecord(file, base.window_copy), kPlaceReadMaster);
    // Block n + 1 missing: zeros rather than what an earlier read left, so
    // what a damaged record reads does not depend on the blocks read before.
    if (RecordAtEnd(file)) {
      std::memset(base.window_copy + kBlockBytes, 0, kBlockBytes);
    } else {
      Check(ReadOneRecord(file, base.window_copy + kBlockBytes), kPlaceReadMaster);
    }
  }
  base.current_block = n;
}

void LoadXrefBlock(int32_t n, BaseHandle& base) {
  // No end-of-file test: a block past the end fails the read (100).
  MoveTo(base.xref_file, int64_t(n) - 1);
  Check(ReadOneRecord(base.xref_file, base.xref_buffer), kPlaceReadXref);
  base.xref_block = n;
}

void BaseFault(int code, uint32_t place) { RuntimeError(code, place); }

int32_t BlockPlus(int32_t block, int32_t count) {
  int32_t sum;
  if (__builtin_add_overflow(block, count, &sum)) BaseFault(kErrOverflow, kPlaceBlockArithmetic);
  return sum;
}

void BlankWindow(BaseHandle& base) {
  std::memset(base.window_copy, 0, sizeof base.window_copy);
  base.window = base.window_copy;
  if (!base.control_loaded) {
    SetControlDefaults(base);
    WriteControl(base);
  }
}

void KeepWindowCopy(BaseHandle& base) {
  if (base.window == base.window_copy) return;
  std::memcpy(base.window_copy, base.window, sizeof base.window_copy);
  base.window = base.window_copy;
}

}  // namespace sonda
