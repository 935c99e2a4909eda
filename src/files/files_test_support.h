// What the tests of the file layer and of the layers above it share: the
// counters of an open record file's system calls, for tests of the read
// pattern.
#pragma once

#include "files/files_internal.h"

namespace sonda {

// The counters of an open file; all zeros for one that is not open.
inline FileStats RecordFileStats(const RecordFile& file) {
  return file.state != nullptr ? file.state->stats : FileStats{};
}

}  // namespace sonda
