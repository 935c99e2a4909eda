// The steps of one scan, for its own files: scan_base.cc runs them in
// order, master_pass.cc reads the master file.
#pragma once

#include <cstdint>

#include "files/files.h"
#include "engine/scan_base.h"

namespace sonda {

// Sizes of the buffers of ScanBuffers.
constexpr int64_t kStepBytes = 1 << 20;      // the master file is read a step at a time
constexpr int64_t kMarginBytes = 64 << 10;   // with this much after the step in view
constexpr int64_t kSlackBytes = 64;          // zeros behind what was read
constexpr int64_t kViewBytes = kStepBytes + kMarginBytes + kSlackBytes;
constexpr size_t kKeptKeys = 64 * 1024;      // places kept for one step
constexpr int64_t kXrefChunkBytes = 128 * 512;

// Takes the buffers not taken yet; false when memory runs out.
bool TakeBuffers(ScanBuffers& buffers);

// Everything one scan works with; it lives on the scanning thread's stack.
struct ScanWork {
  const ScanSettings* settings = nullptr;
  ScanResult* result = nullptr;
  ScanBuffers* buffers = nullptr;  // taken
  PlainFile master;
  PlainFile xref;
  // Set by the master pass: where the sound record that ends furthest ends,
  // and whose it is; the first copy that is not its MFN's current record.
  int64_t records_end = 0;
  int32_t records_end_mfn = 0;
  int64_t first_old_copy = -1;
};

inline bool Cancelled(const ScanWork& work) {
  return work.settings->cancel != nullptr && work.settings->cancel->load(std::memory_order_relaxed);
}

inline void AddProgress(const ScanWork& work, int64_t bytes) {
  if (work.settings->progress != nullptr) {
    work.settings->progress->fetch_add(bytes, std::memory_order_relaxed);
  }
}

// Adds a finding and marks its MFN damaged or warned.
void Report(ScanWork& work, const Finding& finding);

// A finding of `code` at `mfn` and the byte offset `at` of the master file.
Finding FindingAt(FindingCode code, int32_t mfn, int64_t at);

// Reads the master file once, start to end: checks each record where its
// entry puts it, and walks the records one after another. False when the
// file could not be read (result error set) or the scan was cancelled.
bool ReadMasterFile(ScanWork& work);

}  // namespace sonda
