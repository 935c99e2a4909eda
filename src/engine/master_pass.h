// The state of the master pass, shared by its read of the file in steps
// (master_pass.cc) and the checks of the records it meets
// (record_checks.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audit_context.h"
#include "engine/place_order.h"

namespace sonda {

// A field of a record's data area: bytes [start, end) of it, its place in
// the directory from 1 and its tag.
struct FieldExtent {
  int64_t start = 0;
  int64_t end = 0;
  int32_t field = 0;
  int32_t tag = 0;
};

struct MasterPass {
  explicit MasterPass(AuditContext& c)
      : context(c),
        audit(*c.audit),
        layout(c.audit->layout),
        shape(ShapeOf(layout.leader)),
        leader_bytes(shape.leader_bytes),
        entry_bytes(shape.entry_bytes),
        size(c.master.size) {}
  AuditContext& context;
  BaseAudit& audit;
  BaseLayout layout;
  const LeaderShape& shape;
  int leader_bytes;
  int entry_bytes;
  int64_t size;
  // The bytes [start, start + fill) of the file, zeros behind them.
  unsigned char* bytes = nullptr;
  int64_t start = 0;
  int64_t fill = 0;
  PlaceOrder order;
  int64_t walk_at = kControlAreaBytes;
  std::unique_ptr<uint8_t[]> piece;  // a long directory, read apart
  PlacedMfn* placed = nullptr;       // a step's MFNs by place (SortStep)
  int error = 0;                     // the first read error
  int system_error = 0;              // the system's code behind it
  // Where the record of AuditContext::records_end starts, and whether a
  // record starting inside it was told.
  int64_t records_end_at = 0;
  bool records_end_overlap_told = false;
  // A stretch of the file that is a hole: zeros, never read.
  int64_t hole_from = 0;
  int64_t hole_to = 0;
  int64_t counted_to = 0;          // the bytes up to here were added to the progress
  std::vector<FieldExtent> spans;  // a directory out of order, sorted apart
};

// `count` bytes from `at`: where they lie in view, else read into `out`
// (zeros past the end of the file). REQUIRES: count <= kSlackBytes.
const uint8_t* BytesAt(MasterPass& pass, int64_t at, int count, uint8_t* out);

// The MFNs [first, last) of the step, whose entries all put their record
// at `at`, where `leader` was read: each MFN's leader values, and the
// checks of the record of the one the leader names.
void CheckPlace(MasterPass& pass, const StepPlaces& step, size_t first, size_t last, int64_t at,
                const RecordLeader& leader);

// True when the record at `at`, whose leader passes as a record, has its
// directory and data inside it: a copy that checks out. A read error sets
// pass.error.
bool DirectoryInside(MasterPass& pass, int64_t at, const RecordLeader& leader);

}  // namespace sonda
