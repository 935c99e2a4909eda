// What the passes of one audit share, and the passes themselves: each reads
// what the ones before it settled in the context, adds what it finds to the
// context's findings, and never calls back into the audit's driver
// (audit_base.cc runs them in order). Progress and a stop request reach them
// through the counter and the flag of the settings.
#pragma once

#include <cstdint>
#include <string>

#include "engine/audit.h"
#include "files/files.h"

namespace sonda {

// Sizes of the buffers of AuditBuffers.
constexpr int64_t kStepBytes = 1 << 20;     // the master file is read a step at a time
constexpr int64_t kMarginBytes = 64 << 10;  // with this much after the step in view
constexpr int64_t kSlackBytes = 64;         // zeros behind what was read
constexpr int64_t kViewBytes = kStepBytes + kMarginBytes + kSlackBytes;
constexpr size_t kKeptKeys = 64 * 1024;  // places kept for one step
constexpr int64_t kXrefChunkBytes = 128 * kBlockBytes;

// The control record as read: its first 16 bytes and the lock counters
// after them.
constexpr int kControlRecordBytes = 32;

// Takes the buffers not taken yet; false when memory runs out.
bool TakeBuffers(AuditBuffers& buffers);

// Everything one audit works with; it lives on the auditing thread's stack.
struct AuditContext {
  const AuditSettings* settings = nullptr;
  const BaseFiles* files = nullptr;
  BaseAudit* audit = nullptr;
  AuditBuffers* buffers = nullptr;  // taken
  PlainFile master;
  PlainFile xref;
  // Set by the master pass: where the sound record that ends furthest ends,
  // and whose it is; the first copy that is not its MFN's current record.
  int64_t records_end = 0;
  int32_t records_end_mfn = 0;
  int64_t first_old_copy = -1;
};

inline bool StopAsked(const AuditContext& context) {
  return context.settings->stop != nullptr &&
         context.settings->stop->load(std::memory_order_relaxed);
}

inline void AddProgress(const AuditContext& context, int64_t bytes) {
  if (context.settings->progress != nullptr) {
    context.settings->progress->fetch_add(bytes, std::memory_order_relaxed);
  }
}

// Adds a finding to the audit's findings and marks the MFN it names
// damaged or warned by its severity.
void NoteFinding(AuditContext& context, const Finding& finding);

// Sets the audit's error: `error` (DOS) and "`what`: " with the words of
// the failure: the system's for `system_error` (an errno value, from
// LastSystemError right after a failed file call), the table's for 0.
// Returns false, for a pass to return.
bool FailAudit(AuditContext& context, int error, int system_error, const std::string& what);
// Marks the audit stopped. Returns false, for a pass to return.
bool StopAudit(AuditContext& context);

// not_a_base.cc: whether files in which no probed record fits any layout
// (detection did not fit one) are a base at all, from the first bytes of
// the master file (`control`: kControlRecordBytes) and the cross-reference
// file. False, with the reason in `why`, when nothing in them is as a base
// has it.
bool SeemsABase(AuditContext& context, const uint8_t* control, std::string& why);

// The passes, in the order they run. Each returns false when the base could
// not be read (the audit's error set) or a stop was asked (interrupted).

// xref_pass.cc: the whole cross-reference file, block by block: the table
// of entries, the block numbers, entries in use past the next MFN.
bool ReadXrefFile(AuditContext& context);
// entry_pass.cc: the entries one by one: the counts, and what an entry
// shows alone.
void CheckEntries(AuditContext& context);
// master_pass.cc: the master file once, start to end: each record checked
// where its entry puts it, and the records walked one after another.
bool ReadMasterFile(AuditContext& context);
// mfn_pass.cc: the MFNs in order once the master file has been read: the
// copies of deleted and unused MFNs, and the comparison with a baseline.
bool CheckMfnsInOrder(AuditContext& context);
// settle_pass.cc: the control record's next place against the master
// file, the superseded copies, and the verdict.
void SettleControlAndVerdict(AuditContext& context);

}  // namespace sonda
