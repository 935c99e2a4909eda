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
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/scan_internal.h"

namespace sonda {
namespace {

constexpr int64_t kDirectoryPieceBytes = 64 << 10;

// The kernel's copy into a buffer that starts on a page is the fast one
// (see the file layer).
constexpr std::align_val_t kPageAlignment{4096};

struct Pass {
  Pass(ScanWork& w)
      : work(w),
        r(*w.result),
        layout(w.result->layout),
        shape(ShapeOf(layout.leader)),
        leader_bytes(shape.leader_bytes),
        entry_bytes(shape.entry_bytes),
        size(w.master.size) {}
  ScanWork& work;
  ScanResult& r;
  BaseLayout layout;
  const LeaderShape& shape;
  int leader_bytes;
  int entry_bytes;
  int64_t size;
  // The bytes [start, start + fill) of the file, zeros behind them.
  unsigned char* bytes = nullptr;
  int64_t start = 0;
  int64_t fill = 0;
  // MFNs with a record in the file, by step: order[bucket[k] .. bucket[k+1]).
  std::unique_ptr<uint32_t[]> order;
  std::unique_ptr<uint32_t[]> bucket;
  int64_t steps = 0;
  int64_t walk_at = kControlAreaBytes;
  std::unique_ptr<uint8_t[]> piece;  // a long directory, read apart
  PlacedMfn* placed = nullptr;       // a step's MFNs by place (StepPlaces)
  int error = 0;
};

int64_t StartOfMfn(const Pass& pass, uint32_t mfn) {
  return StartOf(DecodeEntry(pass.r.mfns.entries[mfn - 1], pass.layout.shift));
}

// The step of an MFN whose entry puts a record in the file, or -1.
int64_t StepOfMfn(const Pass& pass, int32_t mfn) {
  const EntryPlace place = DecodeEntry(pass.r.mfns.entries[size_t(mfn - 1)], pass.layout.shift);
  if (!HasRecord(place)) return -1;
  const int64_t start = StartOf(place);
  return start < pass.size ? start / kStepBytes : -1;
}

bool SortByPlace(Pass& pass) {
  const int32_t count = pass.r.mfns.count;
  pass.steps = (pass.size + kStepBytes - 1) / kStepBytes;
  pass.bucket.reset(new (std::nothrow) uint32_t[size_t(pass.steps) + 1]());
  if (pass.bucket == nullptr) return false;
  for (int32_t mfn = 1; mfn <= count; ++mfn) {
    const int64_t step = StepOfMfn(pass, mfn);
    if (step >= 0) ++pass.bucket[size_t(step) + 1];
  }
  for (int64_t k = 0; k < pass.steps; ++k) pass.bucket[size_t(k) + 1] += pass.bucket[size_t(k)];
  const size_t placed = pass.bucket[size_t(pass.steps)];
  pass.order.reset(new (std::nothrow) uint32_t[placed > 0 ? placed : 1]);
  std::unique_ptr<uint32_t[]> next(new (std::nothrow) uint32_t[size_t(pass.steps) + 1]);
  if (pass.order == nullptr || next == nullptr) return false;
  std::memcpy(next.get(), pass.bucket.get(), sizeof(uint32_t) * (size_t(pass.steps) + 1));
  for (int32_t mfn = 1; mfn <= count; ++mfn) {
    const int64_t step = StepOfMfn(pass, mfn);
    if (step >= 0) pass.order[next[size_t(step)]++] = uint32_t(mfn);
  }
  return true;
}

// Brings [step start, step end + margin) into view, keeping what of it is
// there already.
bool ViewStep(Pass& pass, int64_t step) {
  const int64_t want_start = step * kStepBytes;
  const int64_t want_end = std::min(pass.size, want_start + kStepBytes + kMarginBytes);
  int64_t kept = 0;
  if (pass.fill > 0 && want_start >= pass.start && want_start < pass.start + pass.fill) {
    kept = pass.start + pass.fill - want_start;
    std::memmove(pass.bytes, pass.bytes + (want_start - pass.start), size_t(kept));
  }
  int64_t got = 0;
  pass.error = ReadPlainAt(pass.work.master, want_start + kept, pass.bytes + kept,
                           want_end - want_start - kept, &got);
  pass.start = want_start;
  pass.fill = kept + got;
  std::memset(pass.bytes + pass.fill, 0, size_t(kSlackBytes));
  AddProgress(pass.work, got);
  return pass.error == 0;
}

// `count` bytes from `at`: where they lie in view, else read into `out`
// (zeros past the end of the file). REQUIRES: count <= kSlackBytes.
const uint8_t* BytesAt(Pass& pass, int64_t at, int count, uint8_t* out) {
  // In view, or running past the end of the file into the zeros behind it.
  const int64_t view_end = pass.start + pass.fill;
  if (at >= pass.start && (at + count <= view_end || (view_end == pass.size && at <= view_end))) {
    return pass.bytes + (at - pass.start);
  }
  std::memset(out, 0, size_t(count));
  int64_t got = 0;
  if (at < pass.size) {
    const int error = ReadPlainAt(pass.work.master, at, out, count, &got);
    if (error != 0 && pass.error == 0) pass.error = error;
  }
  return out;
}

void NoteOldCopy(Pass& pass, int64_t at) {
  ++pass.r.walk.old_versions;
  if (pass.work.first_old_copy < 0) pass.work.first_old_copy = at;
}

// A record the walk met at `at`, carrying `mfn`.
void NoteWalkRecord(Pass& pass, int32_t mfn, int64_t at) {
  MfnTable& t = pass.r.mfns;
  if (mfn < 1 || mfn > t.count) return;
  const size_t i = size_t(mfn - 1);
  const EntryPlace place = DecodeEntry(t.entries[i], pass.layout.shift);
  if (HasRecord(place)) {
    if (StartOf(place) != at) NoteOldCopy(pass, at);
    return;
  }
  // A deleted or unused MFN: the copy found last is kept; one before it is
  // superseded.
  if ((t.flags[i] & kMfnCopySeen) != 0) {
    NoteOldCopy(pass, (int64_t(t.lengths[i]) - 1) * kBlockBytes + t.fields[i]);
  }
  t.flags[i] |= kMfnCopySeen;
  const int64_t block = at / kBlockBytes + 1;
  t.lengths[i] = block > INT32_MAX ? INT32_MAX : int32_t(block);
  t.fields[i] = int16_t(at % kBlockBytes);
}

bool RestOfBlockIsZero(Pass& pass, int64_t at) {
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

// A directory entry's position or length without its sign, from its width:
// a field whose position or length has the high bit set runs past any
// record.
int64_t WithoutSign(int32_t value, int width) {
  return width == 4 ? int64_t(uint32_t(value)) : int64_t(uint16_t(value));
}

// The first directory entry of a record whose field runs past the record.
// Entries that lie past the end of the file are not read.
bool FindFieldOutside(Pass& pass, int64_t at, const RecordLeader& leader, int64_t length,
                      Finding& f) {
  const int64_t directory = at + pass.leader_bytes;
  const int64_t entries = leader.field_count;
  const int64_t bytes = entries * pass.entry_bytes;
  const uint8_t* p = nullptr;
  int64_t held_from = 0, held = 0;
  if (directory >= pass.start && directory + bytes <= pass.start + pass.fill) {
    p = pass.bytes + (directory - pass.start);
    held_from = directory;
    held = bytes;
  }
  for (int64_t i = 0; i < entries; ++i) {
    const int64_t entry_at = directory + i * pass.entry_bytes;
    if (entry_at + pass.entry_bytes > pass.size) return false;
    if (entry_at < held_from || entry_at + pass.entry_bytes > held_from + held) {
      // A directory longer than what is in view: read in pieces.
      if (pass.piece == nullptr) {
        pass.piece.reset(new (std::nothrow) uint8_t[size_t(kDirectoryPieceBytes)]);
        if (pass.piece == nullptr) {
          pass.error = kErrHeapOverflow;
          return false;
        }
      }
      const int64_t want = std::min(kDirectoryPieceBytes / pass.entry_bytes * pass.entry_bytes,
                                    (entries - i) * pass.entry_bytes);
      int64_t got = 0;
      const int error = ReadPlainAt(pass.work.master, entry_at, pass.piece.get(), want, &got);
      if (error != 0) {
        pass.error = error;
        return false;
      }
      p = pass.piece.get();
      held_from = entry_at;
      held = got;
      if (got < pass.entry_bytes) return false;
    }
    DirectoryEntry field;
    DecodeEntryFields(pass.shape, pass.layout.order, p + (entry_at - held_from), field);
    const int width = pass.shape.entry_width;
    const int64_t field_end = int64_t(leader.stored_base) + WithoutSign(field.position, width) +
                              WithoutSign(field.length, width);
    if (field_end > length) {
      f.a = i + 1;
      f.b = uint16_t(field.tag);
      f.c = field_end;
      f.d = length;
      return true;
    }
  }
  return false;
}

// The checks of an MFN's own record at `at`.
void CheckRecord(Pass& pass, int32_t mfn, bool active, int64_t at, const RecordLeader& leader) {
  ScanWork& work = pass.work;
  const int64_t length = RecordExtent(leader);
  if (leader.record_length < 0) {
    Finding f = FindingAt(FindingCode::RecordLocked, mfn, at);
    f.a = leader.record_length;
    Report(work, f);
  }
  if ((leader.status != 0) == active) {
    Finding f = FindingAt(FindingCode::StatusMismatch, mfn, at);
    f.a = leader.status;
    f.b = active ? 1 : 0;
    Report(work, f);
  }
  bool whole = true;  // the record's extent is what its leader says
  const bool base_ok = BaseFitsFieldCount(pass.layout.leader, leader);
  if (!base_ok) {
    Finding f = FindingAt(FindingCode::LeaderBaseMismatch, mfn, at);
    f.a = leader.stored_base;
    f.b = DataStart(pass.layout.leader, leader.field_count);
    f.c = leader.field_count;
    Report(work, f);
    whole = false;
  } else if (length < int64_t(leader.stored_base)) {
    Finding f = FindingAt(FindingCode::RecordLengthShort, mfn, at);
    f.a = leader.record_length;
    f.b = leader.stored_base;
    Report(work, f);
    whole = false;
  }
  if (length > pass.size - at) {
    Finding f = FindingAt(FindingCode::RecordPastEnd, mfn, at);
    f.a = at + length;
    f.b = pass.size;
    Report(work, f);
    whole = false;
  }
  if (base_ok && length >= int64_t(leader.stored_base)) {
    Finding f = FindingAt(FindingCode::FieldOutsideRecord, mfn, at);
    if (FindFieldOutside(pass, at, leader, length, f)) Report(work, f);
  }
  if (whole && at + length > work.records_end) {
    work.records_end = at + length;
    work.records_end_mfn = mfn;
  }
}

// A step's MFNs sorted by place, then MFN, each with its key (PlacedMfn).
// Up to kKeptKeys MFNs are sorted with their keys; the MFNs of a larger
// step are sorted alone, and their keys worked out again when needed.
struct StepPlaces {
  const PlacedMfn* placed = nullptr;  // nullptr: not kept
  const uint32_t* mfns = nullptr;
  size_t count = 0;
};

int64_t KeyOfMfn(const Pass& pass, uint32_t mfn) {
  const EntryPlace place = DecodeEntry(pass.r.mfns.entries[mfn - 1], pass.layout.shift);
  return StartOf(place) * 2 + (place.state == EntryState::Active ? 1 : 0);
}

int64_t KeyAt(const Pass& pass, const StepPlaces& step, size_t i) {
  return step.placed != nullptr ? step.placed[i].key : KeyOfMfn(pass, step.mfns[i]);
}

uint32_t MfnAt(const StepPlaces& step, size_t i) {
  return step.placed != nullptr ? step.placed[i].mfn : step.mfns[i];
}

bool ByPlace(const PlacedMfn& a, const PlacedMfn& b) {
  return a.key / 2 != b.key / 2 ? a.key < b.key : a.mfn < b.mfn;
}

// Damage leaves a few entries out of order among many in order: those that
// do not follow the ones kept are taken out, sorted apart and merged back.
void SortNearlySorted(PlacedMfn* placed, size_t count) {
  std::vector<PlacedMfn> apart;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool follows = kept == 0 || !ByPlace(placed[i], placed[kept - 1]);
    const bool before_next = i + 1 == count || !ByPlace(placed[i + 1], placed[i]);
    if (follows && before_next) {
      placed[kept++] = placed[i];
    } else {
      apart.push_back(placed[i]);
    }
  }
  std::sort(apart.begin(), apart.end(), ByPlace);
  std::copy(apart.begin(), apart.end(), placed + kept);
  std::inplace_merge(placed, placed + kept, placed + count, ByPlace);
}

// Filled in MFN order, so the MFNs of a base written in order are sorted
// already.
StepPlaces SortStep(Pass& pass, uint32_t* begin, uint32_t* end) {
  StepPlaces step{nullptr, begin, size_t(end - begin)};
  if (step.count <= kKeptKeys) {
    PlacedMfn* placed = pass.placed;
    bool sorted = true;
    for (size_t i = 0; i < step.count; ++i) {
      placed[i] = PlacedMfn{KeyOfMfn(pass, begin[i]), begin[i]};
      sorted = sorted && (i == 0 || placed[i - 1].key / 2 <= placed[i].key / 2);
    }
    if (!sorted) SortNearlySorted(placed, step.count);
    step.placed = placed;
    return step;
  }
  std::sort(begin, end, [&pass](uint32_t a, uint32_t b) {
    const int64_t sa = StartOfMfn(pass, a), sb = StartOfMfn(pass, b);
    return sa != sb ? sa < sb : a < b;
  });
  return step;
}

// The MFNs [first, last) of the step, whose entries all put their record
// at `at`, where `leader` was read.
void CheckPlace(Pass& pass, const StepPlaces& step, size_t first, size_t last, int64_t at,
                const RecordLeader& leader) {
  MfnTable& t = pass.r.mfns;
  for (size_t i = first; i < last; ++i) {
    const size_t k = MfnAt(step, i) - 1;
    t.lengths[k] = leader.record_length;
    t.fields[k] = leader.field_count;
    t.flags[k] |= kMfnLeaderRead;
  }
  if (at < kControlAreaBytes) return;  // pointer-into-control says it all
  bool owned = false;
  for (size_t i = first; i < last; ++i) owned = owned || int64_t(MfnAt(step, i)) == leader.mfn;
  for (size_t i = first; i < last; ++i) {
    const int32_t mfn = int32_t(MfnAt(step, i));
    if (mfn == leader.mfn) {
      CheckRecord(pass, mfn, (KeyAt(pass, step, i) & 1) != 0, at, leader);
      continue;
    }
    if ((t.flags[size_t(mfn - 1)] & kMfnUnshiftedDeleted) != 0) continue;
    if (!owned) {
      Finding f = FindingAt(FindingCode::LeaderMfnMismatch, mfn, at);
      f.a = leader.mfn;
      Report(pass.work, f);
    }
    if (owned || i > first) {
      Finding f = FindingAt(FindingCode::SharedRecord, mfn, at);
      f.a = owned ? leader.mfn : int32_t(MfnAt(step, first));
      Report(pass.work, f);
    }
  }
}

// True when the leader passes as a record for the walk.
bool PassesAsRecord(const Pass& pass, const RecordLeader& leader, int64_t at) {
  const int64_t length = RecordExtent(leader);
  return leader.mfn >= 1 && BaseFitsFieldCount(pass.layout.leader, leader) &&
         length >= int64_t(leader.stored_base) && (leader.status == 0 || leader.status == 1) &&
         length <= pass.size - at;
}

// One step: the walk from record to record up to the step's end, and every
// place the step's entries name, in one go through the step by place, so
// that a record the walk meets where its entry puts it is read once.
//
// Where the walk drops the rest of a block, it goes on at the next block or
// at the next record start an entry names, whichever comes first, so that
// records longer than a block do not hide the ones after them.
void ProcessStep(Pass& pass, int64_t step_end, const StepPlaces& step) {
  const int64_t walk_end = std::min(step_end, pass.size);
  // The leader's first L - 4 bytes never cross a block end: a place closer
  // to it than that holds no record.
  const int64_t last_start = kBlockBytes - (pass.leader_bytes - 4);
  uint8_t out[kLongestLeader];
  size_t i = 0;
  for (;;) {
    const int64_t named = i < step.count ? KeyAt(pass, step, i) / 2 : INT64_MAX;
    const bool walking = pass.walk_at < walk_end && pass.walk_at <= named;
    if (!walking && i >= step.count) return;
    const int64_t at = walking ? pass.walk_at : named;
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
      while (last < step.count && KeyAt(pass, step, last) / 2 == at) ++last;
      for (size_t k = i; k < last; ++k) current = current || int64_t(MfnAt(step, k)) == leader.mfn;
      CheckPlace(pass, step, i, last, at, leader);
      i = last;
    }
    if (!walking) continue;
    if (!PassesAsRecord(pass, leader, at)) {
      if (!RestOfBlockIsZero(pass, at)) ++pass.r.walk.skipped_stretches;
      const int64_t next_block = (at / kBlockBytes + 1) * kBlockBytes;
      const int64_t next_named = i < step.count ? KeyAt(pass, step, i) / 2 : INT64_MAX;
      pass.walk_at = std::min(next_block, next_named);
      continue;
    }
    ++pass.r.walk.records;
    if (!current) NoteWalkRecord(pass, leader.mfn, at);
    pass.walk_at = at + RecordExtent(leader);
  }
}

}  // namespace

bool TakeBuffers(ScanBuffers& buffers) {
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

ScanBuffers::~ScanBuffers() {
  if (view != nullptr) ::operator delete[](view, kPageAlignment);
}

bool ReadMasterFile(ScanWork& work) {
  ScanResult& r = *work.result;
  Pass pass(work);
  pass.bytes = work.buffers->view;
  pass.placed = work.buffers->placed.get();
  if (!SortByPlace(pass)) {
    r.error = kErrHeapOverflow;
    r.error_text = "no memory to read the master file: " + std::string(DosErrorText(r.error));
    return false;
  }
  for (int64_t step = 0; step < pass.steps; ++step) {
    if (Cancelled(work)) {
      r.interrupted = true;
      return false;
    }
    uint32_t* begin = pass.order.get() + pass.bucket[size_t(step)];
    uint32_t* end = pass.order.get() + pass.bucket[size_t(step) + 1];
    if (ViewStep(pass, step)) ProcessStep(pass, (step + 1) * kStepBytes, SortStep(pass, begin, end));
    if (pass.error != 0) {
      r.error = pass.error;
      r.error_text = "cannot read the master file: " + std::string(DosErrorText(pass.error));
      return false;
    }
  }
  return true;
}

}  // namespace sonda
