// The master file read once, from start to end, a step of 1 MiB at a time
// with the next 64 KiB kept in view. In each step two things happen:
//
// - The walk goes from record to record in file order, as a log reader
//   does: a leader that does not pass as a record drops the rest of its
//   block, and the walk goes on at the next one (or at an earlier record
//   start that an entry names). Each record it meets that is not the
//   current record of its MFN is a copy: a superseded version, the last
//   version of a deleted MFN, or the record of an MFN whose entry was lost.
// - Every entry that puts a record in the step is checked there. The
//   entries are sorted by place beforehand, by a counting sort into one
//   bucket per step, so the file is read straight through; only a
//   directory longer than the 64 KiB in view is read again, in pieces.
#include "engine/master_pass.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sonda {
namespace {

// The kernel's copy into a buffer that starts on a page is the fast one
// (see the file layer).
constexpr std::align_val_t kPageAlignment{4096};

// Brings [step start, step end + margin) into view, keeping what of it is
// there already. A stretch the file holds as a hole is not read: nothing is
// in view then, and the few bytes the step's entries name are read apart
// (BytesAt).
bool ViewStep(MasterPass& pass, int64_t step) {
  const int64_t want_start = step * kStepBytes;
  const int64_t want_end = std::min(pass.size, want_start + kStepBytes + kMarginBytes);
  if (pass.hole_to <= want_start) {
    pass.hole_from = want_start;
    pass.hole_to = NextDataAt(pass.context.master, want_start) / kBlockBytes * kBlockBytes;
  }
  AddProgress(pass.context, want_end - std::max(pass.counted_to, want_start));
  pass.counted_to = want_end;
  if (pass.hole_from <= want_start && pass.hole_to >= want_end) {
    pass.start = want_start;
    pass.fill = 0;
    return true;
  }
  int64_t kept = 0;
  if (pass.fill > 0 && want_start >= pass.start && want_start < pass.start + pass.fill) {
    kept = pass.start + pass.fill - want_start;
    std::memmove(pass.bytes, pass.bytes + (want_start - pass.start), size_t(kept));
  }
  int64_t got = 0;
  pass.error = ReadPlainAt(pass.context.master, want_start + kept, pass.bytes + kept,
                           want_end - want_start - kept, &got);
  if (pass.error != 0) pass.system_error = LastSystemError();
  pass.start = want_start;
  pass.fill = kept + got;
  std::memset(pass.bytes + pass.fill, 0, size_t(kSlackBytes));
  return pass.error == 0;
}

void NoteOldCopy(MasterPass& pass, int64_t at) {
  ++pass.audit.walk.old_versions;
  if (pass.context.first_old_copy < 0) pass.context.first_old_copy = at;
}

// What the walk keeps of one MFN: in its page, or apart for an MFN without
// one (its entry is 0).
struct CopyCells {
  int32_t* block = nullptr;   // the last copy's block (lengths)
  int16_t* offset = nullptr;  // and offset (fields)
  uint8_t* flags = nullptr;
  CopyPlace* newest = nullptr;
  uint8_t* others = nullptr;
};

// The cells of MFN index `i`; false when memory runs out for them.
bool CellsOf(MfnTable& t, size_t i, CopyCells& cells) {
  MfnPage* page = PageOfIndex(t, i);
  if (page == nullptr) {
    StrayMfn& stray = StrayOf(t, i);
    cells = CopyCells{&stray.length, &stray.fields, &stray.flags, &stray.copy, &stray.other_copies};
    return true;
  }
  // Taken only where copies are: a sound base has few.
  if (page->copies == nullptr) {
    page->copies = static_cast<CopyPlace*>(std::calloc(kMfnsPerPage, sizeof(CopyPlace)));
    page->other_copies = static_cast<uint8_t*>(std::calloc(kMfnsPerPage, 1));
    if (page->copies == nullptr || page->other_copies == nullptr) {
      std::free(page->copies);
      std::free(page->other_copies);
      page->copies = nullptr;
      page->other_copies = nullptr;
      return false;
    }
  }
  const size_t k = i & kMfnPageMask;
  cells = CopyCells{&page->lengths[k], &page->fields[k], &page->flags[k], &page->copies[k],
                    &page->other_copies[k]};
  return true;
}

void CountOtherCopy(const CopyCells& cells) {
  if (*cells.others < kMostOtherCopies) ++*cells.others;
}

// A copy at `at`: the newest that checks out is kept, the others counted.
// Checking a copy's directory costs only where copies are: a sound base has
// few.
void KeepCopy(MasterPass& pass, const CopyCells& cells, int64_t at, const RecordLeader& leader) {
  const MfnTable& t = pass.audit.mfns;
  const bool cut = (at & ((int64_t(1) << t.copy_shift) - 1)) != 0;
  if (cut || !DirectoryInside(pass, at, leader)) {
    CountOtherCopy(cells);
    return;
  }
  if (*cells.newest != 0) CountOtherCopy(cells);
  *cells.newest = CopyPlace((at >> t.copy_shift) + 1);
}

// A record the walk met whose MFN has no place in the table, kept when it
// checks out as a copy does.
void KeepBeyond(MasterPass& pass, const RecordLeader& leader, int64_t at) {
  if (!pass.context.settings->keep_beyond || !DirectoryInside(pass, at, leader)) return;
  pass.audit.beyond.records.push_back(WalkedRecord{at, leader.mfn});
}

// A record the walk met at `at` that is not the current record of the MFN
// its leader carries; `named` when an entry of another MFN puts its record
// there.
void NoteWalkRecord(MasterPass& pass, const RecordLeader& leader, int64_t at, bool named) {
  MfnTable& t = pass.audit.mfns;
  const int32_t mfn = leader.mfn;
  if (mfn < 1 || mfn > t.count) {
    KeepBeyond(pass, leader, at);
    return;
  }
  if (named && pass.context.settings->keep_beyond) {
    pass.audit.beyond.named_copies.push_back(WalkedRecord{at, mfn});
  }
  const size_t i = size_t(mfn - 1);
  const EntryPlace place = PlaceOfEntry(t.entries[i], pass.layout.shift);
  if (HasRecord(place) && StartOf(place) == at) return;
  CopyCells cells;
  if (!CellsOf(t, i, cells)) {
    pass.error = kErrHeapOverflow;
    return;
  }
  if (HasRecord(place)) {
    NoteOldCopy(pass, at);
  } else {
    // A deleted or unused MFN: the copy found last is the one its findings
    // name; one before it is superseded.
    if ((*cells.flags & kMfnCopySeen) != 0) {
      NoteOldCopy(pass, (int64_t(*cells.block) - 1) * kBlockBytes + *cells.offset);
    }
    *cells.flags |= kMfnCopySeen;
    const int64_t block = at / kBlockBytes + 1;
    *cells.block = block > INT32_MAX ? INT32_MAX : int32_t(block);
    *cells.offset = int16_t(at % kBlockBytes);
  }
  KeepCopy(pass, cells, at, leader);
}

bool RestOfBlockIsZero(MasterPass& pass, int64_t at) {
  const int64_t end = std::min(pass.size, (at / kBlockBytes + 1) * kBlockBytes);
  uint8_t piece[kSlackBytes];
  for (int64_t p = at; p < end; p += kSlackBytes) {
    const int n = int(std::min<int64_t>(kSlackBytes, end - p));
    const uint8_t* bytes = BytesAt(pass, p, n, piece);
    for (int k = 0; k < n; ++k) {
      if (bytes[k] != 0) return false;
    }
  }
  return true;
}

// True when the leader passes as a record for the walk. A leader of MFN 0
// or below is no record's for a scan; an audit that keeps what lies beyond
// the table walks it as a record whose MFN was damaged.
bool PassesAsRecord(const MasterPass& pass, const RecordLeader& leader, int64_t at) {
  const int64_t length = RecordExtent(leader);
  return (leader.mfn >= 1 || pass.context.settings->keep_beyond) &&
         BaseFitsFieldCount(pass.layout.leader, leader) && length >= int64_t(leader.stored_base) &&
         (leader.status == 0 || leader.status == 1) && length <= pass.size - at;
}

// One step: the walk from record to record up to the step's end, and every
// place the step's entries name, in one go through the step by place, so
// that a record the walk meets where its entry puts it is read once.
//
// Where the walk drops the rest of a block, it goes on at the next block or
// at the next record start an entry names, whichever comes first, so that
// records longer than a block do not hide the ones after them.
void ProcessStep(MasterPass& pass, int64_t step_end, const StepPlaces& step) {
  const int64_t walk_end = std::min(step_end, pass.size);
  // The leader's first L - 4 bytes never cross a block end: a place closer
  // to it than that holds no record.
  const int64_t last_start = LastRecordStart(pass.layout.leader);
  uint8_t out[kLongestLeader];
  size_t i = 0;
  for (;;) {
    const int64_t named = i < step.count ? StartAt(step, i) : INT64_MAX;
    const bool walking = pass.walk_at < walk_end && pass.walk_at <= named;
    if (!walking && i >= step.count) return;
    const int64_t at = walking ? pass.walk_at : named;
    if (walking && at != named && at >= pass.hole_from && at < pass.hole_to) {
      // Zeros hold no record: the walk would go from block to block to the
      // hole's end, or to a place an entry names inside it.
      pass.walk_at = std::min(pass.hole_to, named);
      continue;
    }
    if (walking && at % kBlockBytes > last_start && at != named) {
      pass.walk_at = (at / kBlockBytes + 1) * kBlockBytes;
      continue;
    }
    RecordLeader leader;
    DecodeLeaderFields(pass.shape, pass.layout.order, BytesAt(pass, at, pass.leader_bytes, out),
                       leader);
    bool current = false;
    if (at == named) {
      size_t last = i + 1;
      while (last < step.count && StartAt(step, last) == at) ++last;
      for (size_t k = i; k < last; ++k) current = current || int64_t(MfnAt(step, k)) == leader.mfn;
      CheckPlace(pass, step, i, last, at, leader);
      i = last;
    }
    if (!walking) continue;
    if (!PassesAsRecord(pass, leader, at)) {
      if (!RestOfBlockIsZero(pass, at)) ++pass.audit.walk.skipped_stretches;
      const int64_t next_block = (at / kBlockBytes + 1) * kBlockBytes;
      const int64_t next_named = i < step.count ? StartAt(step, i) : INT64_MAX;
      pass.walk_at = std::min(next_block, next_named);
      continue;
    }
    ++pass.audit.walk.records;
    if (!current) NoteWalkRecord(pass, leader, at, at == named);
    pass.walk_at = at + RecordExtent(leader);
  }
}

}  // namespace

const uint8_t* BytesAt(MasterPass& pass, int64_t at, int count, uint8_t* out) {
  // In view, or running past the end of the file into the zeros behind it.
  const int64_t view_end = pass.start + pass.fill;
  if (at >= pass.start && (at + count <= view_end || (view_end == pass.size && at <= view_end))) {
    return pass.bytes + (at - pass.start);
  }
  std::memset(out, 0, size_t(count));
  int64_t got = 0;
  if (at < pass.size) {
    const int error = ReadPlainAt(pass.context.master, at, out, count, &got);
    if (error != 0 && pass.error == 0) {
      pass.error = error;
      pass.system_error = LastSystemError();
    }
  }
  return out;
}

bool TakeBuffers(AuditBuffers& buffers) {
  if (buffers.view == nullptr) {
    buffers.view = static_cast<unsigned char*>(
        ::operator new[](size_t(kViewBytes), kPageAlignment, std::nothrow));
  }
  if (buffers.placed == nullptr) buffers.placed.reset(new (std::nothrow) PlacedMfn[kKeptKeys]);
  if (buffers.chunk == nullptr) {
    buffers.chunk.reset(new (std::nothrow) uint8_t[size_t(kXrefChunkBytes)]);
  }
  return buffers.view != nullptr && buffers.placed != nullptr && buffers.chunk != nullptr;
}

AuditBuffers::~AuditBuffers() {
  if (view != nullptr) ::operator delete[](view, kPageAlignment);
}

bool ReadMasterFile(AuditContext& context) {
  BaseAudit& audit = *context.audit;
  MasterPass pass(context);
  pass.bytes = context.buffers->view;
  pass.placed = context.buffers->placed.get();
  if (!SortIntoSteps(audit.mfns, pass.layout.shift, pass.size, pass.order)) {
    return FailAudit(context, kErrHeapOverflow, 0, "no memory to read the master file");
  }
  for (int64_t step = 0; step < pass.order.steps; ++step) {
    if (StopAsked(context)) return StopAudit(context);
    if (ViewStep(pass, step)) {
      ProcessStep(pass, (step + 1) * kStepBytes,
                  SortStep(pass.order, step, audit.mfns, pass.layout.shift, pass.placed));
    }
    if (pass.error != 0) {
      return FailAudit(context, pass.error, pass.system_error, "cannot read the master file");
    }
  }
  return true;
}

}  // namespace sonda
