// The choice of record per MFN (recovery.h): the plan for the whole base,
// the window over the master file, and the candidates of one MFN tried in
// the order of preference.
#include "recovery/recovery.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "writer/encoding.h"

namespace sonda {
namespace {

// Reads that do not follow the window's end (ViewJump) are this long: a
// record and a little around it, rather than a whole window for one record
// of a base whose MFN order is far from its file order.
constexpr int64_t kScatteredReadBytes = 16 << 10;
// A read that starts at most this far past the window's end follows it.
constexpr int64_t kOnwardGap = 64 << 10;

// What one place of the master file holds, read as a record.
struct Candidate {
  int64_t at = -1;
  bool leader_read = false;  // all L bytes of the leader lie in the file
  RecordLeader leader;
  int64_t extent = 0;  // the length without its sign
};

// How a directory read against a limit came out.
struct DirectoryRead {
  bool all_read = true;  // every entry lies in the file
  int64_t end = 0;       // the furthest end of a field read, from the record's start
  size_t dropped = 0;    // entries past the file or fields past the limit
};

int LeaderBytes(const Recovery& r) { return ShapeOf(r.leader).leader_bytes; }

bool ReadFailed(Recovery& r, int error, const std::string& what) {
  if (r.error == 0) {
    r.error = error;
    r.error_text = what;
  }
  return false;
}

// Bytes before a window's data, where the end of the window before is
// kept when the window moves on: a record that crosses from one stretch
// into the next stays in view.
constexpr int64_t kKeptBytes = 64 << 10;
constexpr int64_t kWindowBufferBytes = kKeptBytes + kRecoveryWindowBytes;

// The stretch after the window asked of the helper thread.
void ReadAhead(Recovery& r) {
  const int64_t end = r.window_start + r.window_fill;
  if (end >= r.size) return;
  StartPlainRead(r.master, end, r.ahead.get() + kKeptBytes, kRecoveryWindowBytes, r.ahead_read);
}

// The window moved on to the stretch read ahead, with what of the old one
// lies from `at` on kept before it. False when that stretch does not hold
// [at, at + count) (or could not be read: r.error).
bool TakeAhead(Recovery& r, int64_t at, int64_t count) {
  const int64_t end = r.window_start + r.window_fill;
  if (!r.ahead_read.pending || r.ahead_read.offset != end || at < end - kKeptBytes ||
      at < r.window_start) {
    return false;
  }
  int64_t got = 0;
  if (const int error = FinishPlainRead(r.ahead_read, &got); error != 0) {
    return ReadFailed(r, error, "cannot read the master file");
  }
  const int64_t kept = std::max<int64_t>(0, end - at);
  uint8_t* data = r.ahead.get() + kKeptBytes - kept;
  if (kept > 0) std::memmove(data, r.view + (at - r.window_start), size_t(kept));
  std::swap(r.window, r.ahead);
  r.view = data;
  r.window_start = end - kept;
  r.window_fill = kept + got;
  if (at + count > r.window_start + r.window_fill) return false;
  ReadAhead(r);
  return true;
}

// A jump away from the window (an entry or a copy elsewhere) read into a
// buffer of its own, around `at` (a base read backwards finds the next
// record there too): the window and the stretch read ahead stay.
const uint8_t* ViewJump(Recovery& r, int64_t at, int64_t count) {
  const int64_t start = std::max<int64_t>(0, at - kScatteredReadBytes / 2);
  const int64_t want = std::min(std::max(at + count - start, kScatteredReadBytes), r.size - start);
  int64_t got = 0;
  r.jump_fill = 0;
  if (const int error = ReadPlainAt(r.master, start, r.jump.get(), want, &got); error != 0) {
    ReadFailed(r, error, "cannot read the master file");
    return nullptr;
  }
  if (got < at + count - start) {
    ReadFailed(r, kErrDiskRead, "the master file ended before its size");
    return nullptr;
  }
  r.jump_start = start;
  r.jump_fill = got;
  return r.jump.get() + (at - start);
}

// `count` bytes at `at` in view, or nullptr on a read error. REQUIRES: 0 <=
// at, count <= kRecoveryWindowBytes, at + count <= r.size.
const uint8_t* View(Recovery& r, int64_t at, int64_t count) {
  const int64_t end = r.window_start + r.window_fill;
  if (at >= r.window_start && at + count <= end) return r.view + (at - r.window_start);
  if (at >= r.jump_start && at + count <= r.jump_start + r.jump_fill) {
    return r.jump.get() + (at - r.jump_start);
  }
  if (TakeAhead(r, at, count)) return r.view + (at - r.window_start);
  if (r.error != 0) return nullptr;
  const bool onward = r.window_fill == 0 || (at >= r.window_start && at <= end + kOnwardGap);
  if (!onward) return ViewJump(r, at, count);
  if (r.ahead_read.pending) {  // read for nothing: the window moves elsewhere
    int64_t discarded = 0;
    FinishPlainRead(r.ahead_read, &discarded);
  }
  const int64_t want = std::min(kRecoveryWindowBytes, r.size - at);
  int64_t got = 0;
  r.window_fill = 0;
  r.view = r.window.get() + kKeptBytes;
  if (const int error = ReadPlainAt(r.master, at, r.view, want, &got); error != 0) {
    ReadFailed(r, error, "cannot read the master file");
    return nullptr;
  }
  if (got < count) {
    ReadFailed(r, kErrDiskRead, "the master file ended before its size");
    return nullptr;
  }
  r.window_start = at;
  r.window_fill = got;
  ReadAhead(r);
  return r.view;
}

// The bytes [at, at + count) where they lie in view, or nullptr.
const uint8_t* InView(const Recovery& r, int64_t at, int64_t count) {
  if (at >= r.window_start && at + count <= r.window_start + r.window_fill) {
    return r.view + (at - r.window_start);
  }
  if (at >= r.jump_start && at + count <= r.jump_start + r.jump_fill) {
    return r.jump.get() + (at - r.jump_start);
  }
  return nullptr;
}

// The leader at `at`, read when it lies wholly in the file.
bool ReadCandidate(Recovery& r, int64_t at, Candidate& c) {
  c = Candidate{};
  c.at = at;
  if (at < kControlAreaBytes || at > r.size - LeaderBytes(r)) return true;
  const uint8_t* p = View(r, at, LeaderBytes(r));
  if (p == nullptr) return false;
  DecodeLeaderFields(ShapeOf(r.leader), r.order, p, c.leader);
  c.leader_read = true;
  c.extent = RecordExtent(c.leader);
  return true;
}

// A directory position or length without its sign, from its width.
int64_t Unsigned(int32_t value, int width) {
  return width == 4 ? int64_t(uint32_t(value)) : int64_t(uint16_t(value));
}

// The directory of `field_count` entries of the record at `at`, its data
// from `base` on, against `limit` (bytes from the record's start): each
// field wholly inside goes to `fields` (when given), each other one to
// `dropped` (when given). False on a read error.
// Directory entries in view: `count` of them at `p`, the first of them
// entry `first` (from 0) of the record at `at` whose data begin at `base`.
struct EntryRun {
  const uint8_t* p;
  int64_t count;
  int64_t first;
  int64_t at;
  int64_t base;
  int64_t limit;
};

// The entries of a run against the limit, each field wholly inside it to
// `fields`, each other one to `dropped`. One body for each leader and byte
// order, so that every number is read at an offset and in an order the
// compiler knows: a copy of a base reads every entry of every record.
template <LeaderKind kKind, ByteOrder kOrder>
void DecodeEntries(const EntryRun& run, DirectoryRead& out, std::vector<FieldPlace>* fields,
                   std::vector<DroppedField>* dropped) {
  constexpr const LeaderShape& shape = ShapeOf(kKind);
  const uint8_t* p = run.p;
  // Room for every field at once: the entries are then stored, not pushed.
  const size_t had = fields != nullptr ? fields->size() : 0;
  if (fields != nullptr) fields->resize(had + size_t(run.count));
  size_t kept = had;
  for (int64_t k = 0; k < run.count; ++k, p += shape.entry_bytes) {
    DirectoryEntry e;
    DecodeEntryFields(shape, kOrder, p, e);
    const int64_t position = Unsigned(e.position, shape.entry_width);
    const int64_t length = Unsigned(e.length, shape.entry_width);
    const int64_t end = run.base + position + length;
    if (end > run.limit) {
      ++out.dropped;
      if (dropped != nullptr) {
        dropped->push_back({int32_t(run.first + k + 1), uint16_t(e.tag), end});
      }
      continue;
    }
    out.end = std::max(out.end, end);
    if (fields != nullptr)
      (*fields)[kept++] = FieldPlace{e.tag, run.at + run.base + position, length};
  }
  if (fields != nullptr) fields->resize(kept);
}

template <LeaderKind kKind>
void DecodeEntriesOf(ByteOrder order, const EntryRun& run, DirectoryRead& out,
                     std::vector<FieldPlace>* fields, std::vector<DroppedField>* dropped) {
  if (order == ByteOrder::Little) {
    DecodeEntries<kKind, ByteOrder::Little>(run, out, fields, dropped);
  } else {
    DecodeEntries<kKind, ByteOrder::Big>(run, out, fields, dropped);
  }
}

bool ReadDirectory(Recovery& r, int64_t at, int64_t base, int64_t field_count, int64_t limit,
                   DirectoryRead& out, std::vector<FieldPlace>* fields,
                   std::vector<DroppedField>* dropped) {
  out = DirectoryRead{};
  const LeaderShape& shape = ShapeOf(r.leader);
  const int64_t first = at + shape.leader_bytes;
  const int64_t in_file =
      std::max<int64_t>(0, std::min(field_count, (r.size - first) / shape.entry_bytes));
  // The entries in the file, a window's worth at a time.
  const int64_t per_view = kRecoveryWindowBytes / shape.entry_bytes;
  for (int64_t done = 0; done < in_file;) {
    const int64_t n = std::min(per_view, in_file - done);
    const uint8_t* p = View(r, first + done * shape.entry_bytes, n * shape.entry_bytes);
    if (p == nullptr) return false;
    const EntryRun run{p, n, done, at, base, limit};
    switch (r.leader) {
      case LeaderKind::P18:
        DecodeEntriesOf<LeaderKind::P18>(r.order, run, out, fields, dropped);
        break;
      case LeaderKind::A20:
        DecodeEntriesOf<LeaderKind::A20>(r.order, run, out, fields, dropped);
        break;
      case LeaderKind::F22:
        DecodeEntriesOf<LeaderKind::F22>(r.order, run, out, fields, dropped);
        break;
      case LeaderKind::F24:
        DecodeEntriesOf<LeaderKind::F24>(r.order, run, out, fields, dropped);
        break;
    }
    done += n;
  }
  for (int64_t k = in_file; k < field_count; ++k) {
    out.all_read = false;
    ++out.dropped;
    if (dropped != nullptr) dropped->push_back({int32_t(k + 1), -1, 0});
  }
  return true;
}

bool HeadFits(const Recovery& r, const RecordLeader& leader) {
  return BaseFitsFieldCount(r.leader, leader) &&
         RecordExtent(leader) >= int64_t(leader.stored_base);
}

// True when the record at `at` checks out whole: its head, its extent
// inside the file and every field inside it. `fields` (when given) gets
// them.
bool ChecksOut(Recovery& r, const Candidate& c, std::vector<FieldPlace>* fields) {
  if (!c.leader_read || !HeadFits(r, c.leader) || c.extent > r.size - c.at) return false;
  if (fields != nullptr) fields->clear();
  DirectoryRead d;
  if (!ReadDirectory(r, c.at, c.leader.stored_base, c.leader.field_count, c.extent, d, fields,
                     nullptr)) {
    return false;
  }
  return d.dropped == 0;
}

// The place the next record would take after one that ends at `end`: on
// a padding unit, and at the next block where a leader may not start.
int64_t NextPlace(const Recovery& r, int64_t end) {
  const int64_t unit = int64_t(1) << std::max<int>(1, r.shift);
  int64_t place = (end + unit - 1) / unit * unit;
  if (place % kBlockBytes > kBlockBytes - (LeaderBytes(r) - 4)) {
    place = (place / kBlockBytes + 1) * kBlockBytes;
  }
  return place;
}

// True when a leader that passes as a record (a base that fits, a length
// no shorter than it inside the file, status 0 or 1) starts at `at`.
bool RecordStartsAt(Recovery& r, int64_t at) {
  Candidate c;
  if (!ReadCandidate(r, at, c) || !c.leader_read) return false;
  return HeadFits(r, c.leader) && c.extent <= r.size - at &&
         (c.leader.status == 0 || c.leader.status == 1);
}

// True when bytes [at, the end of its block) are all zeros (a block's
// padding).
bool ZerosToBlockEnd(Recovery& r, int64_t at) {
  const int64_t end = std::min(r.size, (at / kBlockBytes + 1) * kBlockBytes);
  if (at >= end) return true;
  const uint8_t* p = View(r, at, end - at);
  if (p == nullptr) return false;
  for (int64_t k = 0; k < end - at; ++k) {
    if (p[k] != 0) return false;
  }
  return true;
}

// True when a record ending at `end` is followed by what follows records:
// another record, the end of the data, or a block's padding.
bool EndsWhereRecordsEnd(Recovery& r, int64_t end) {
  const int64_t place = NextPlace(r, end);
  if (place >= r.size || end >= r.plan.data_end) return true;
  if (RecordStartsAt(r, place)) return true;
  if (!ZerosToBlockEnd(r, end)) return false;
  const int64_t next_block = (end / kBlockBytes + 1) * kBlockBytes;
  return next_block >= r.size || RecordStartsAt(r, next_block);
}

// MFN `mfn`'s entry as the cross-reference file holds it; false when the
// file holds none for it.
bool EntryOf(const Recovery& r, int32_t mfn, int32_t& entry) {
  const BaseAudit& audit = *r.audit;
  entry = 0;
  if (mfn <= audit.mfns.count) {
    entry = audit.mfns.entries[size_t(mfn - 1)];
    return true;
  }
  const std::vector<BeyondEntry>& beyond = audit.beyond.entries;
  const auto found =
      std::lower_bound(beyond.begin(), beyond.end(), mfn,
                       [](const BeyondEntry& e, int32_t wanted) { return e.mfn < wanted; });
  if (found != beyond.end() && found->mfn == mfn) entry = found->entry;
  return int64_t(mfn) <= audit.xref_bytes / kBlockBytes * kXrefEntriesPerBlock;
}

// The newest copy of `mfn` that the walk found that checks out, not at
// `not_at`; -1 for none.
int64_t NewestCopy(Recovery& r, int32_t mfn, int64_t not_at) {
  if (mfn <= r.audit->mfns.count) {
    const int64_t at = NewestCopyOf(*r.audit, mfn);
    return at == not_at ? -1 : at;
  }
  while (r.cursor < r.beyond.size() && r.beyond[r.cursor].mfn < mfn) ++r.cursor;
  int64_t newest = -1;
  for (size_t k = r.cursor; k < r.beyond.size() && r.beyond[k].mfn == mfn; ++k) {
    if (r.beyond[k].at != not_at) newest = r.beyond[k].at;
  }
  return newest;
}

// The entry's flags for the copy, and the repair when they cannot stay.
void TakeEntryFlags(Recovery& r, int32_t entry, MfnChoice& choice) {
  const XrefParts parts = SplitXrefEntry(entry, r.shift);
  choice.xref_flags =
      uint16_t((parts.new_flag ? kXrefNewFlag : 0) | (parts.changed_flag ? kXrefChangedFlag : 0));
  if (parts.new_flag && parts.changed_flag) {
    choice.xref_flags = kXrefNewFlag;
    choice.repairs |= kRepairEntryFlags;
  }
}

// What the entry says of the status of the record it puts somewhere.
struct EntryStatus {
  bool has_status = false;  // the entry puts a record somewhere (even at block 0)
  bool inactive = false;
};

// The status of the record taken, with the repairs its leader needs: an
// entry and a leader that disagree give an inactive record.
void TakeStatus(const EntryStatus& entry, const RecordLeader& leader, MfnChoice& choice) {
  const bool leader_inactive = leader.status != 0;
  choice.inactive = leader_inactive || (entry.has_status && entry.inactive);
  if (entry.has_status && entry.inactive != leader_inactive)
    choice.repairs |= kRepairStatusInactive;
  if (leader.status != 0 && leader.status != 1) choice.repairs |= kRepairLeaderStatus;
  if (leader.record_length < 0) choice.repairs |= kRepairUnlocked;
}

// A record taken that did not come through as it was: the next inversion
// is to pick it up.
void MarkForInversion(MfnChoice& choice) { choice.xref_flags = kXrefNewFlag; }

// The newest copy at `copy` taken, when it still checks out as the MFN's.
bool TakeCopy(Recovery& r, int64_t copy, EntryFault fault, uint32_t repair,
              const EntryStatus& entry, MfnChoice& choice) {
  Candidate c;
  if (copy < 0 || !ReadCandidate(r, copy, c)) return false;
  if (c.leader.mfn != choice.mfn || !ChecksOut(r, c, &choice.fields)) {
    choice.fields.clear();
    return false;
  }
  choice.outcome = Outcome::Recovered;
  choice.fault = fault;
  choice.repairs |= repair;
  choice.source_at = copy;
  TakeStatus(entry, c.leader, choice);
  MarkForInversion(choice);
  return true;
}

// The fields of the record at `c.at` read again with `base` and
// `field_count`, all of them inside `limit`. False when one is not.
bool FieldsInside(Recovery& r, const Candidate& c, int64_t base, int64_t field_count, int64_t limit,
                  MfnChoice& choice) {
  choice.fields.clear();
  DirectoryRead d;
  if (!ReadDirectory(r, c.at, base, field_count, limit, d, &choice.fields, nullptr)) return false;
  if (d.dropped == 0) return true;
  choice.fields.clear();
  return false;
}

void TakeRebuilt(const Candidate& c, uint32_t repair, int64_t value, const EntryStatus& entry,
                 MfnChoice& choice) {
  choice.outcome = Outcome::Rebuilt;
  choice.repairs |= repair;
  choice.rebuilt_value = value;
  choice.source_at = c.at;
  TakeStatus(entry, c.leader, choice);
  MarkForInversion(choice);
}

// One way of reading a record whose base and field count disagree.
struct HeadReading {
  bool fits = false;   // its fields lie inside the record
  bool tight = false;  // they end where the record does, but for its padding
  int64_t base = 0;
  int64_t count = 0;
};

HeadReading TryHead(Recovery& r, const Candidate& c, int64_t base, int64_t count) {
  HeadReading h;
  h.base = base;
  h.count = count;
  if (count < 0 || count > INT16_MAX || c.extent < base || c.extent > r.size - c.at) return h;
  DirectoryRead d;
  if (!ReadDirectory(r, c.at, base, count, c.extent, d, nullptr, nullptr)) return h;
  const int64_t unit = int64_t(1) << std::max<int>(1, r.shift);
  h.fits = d.dropped == 0;
  h.tight = h.fits && c.extent - std::max(d.end, base) < unit;
  return h;
}

// The base worked out from the field count, or the count from the base:
// the one that fits, or of two that fit the tight one (the base first).
bool RebuildBaseOrCount(Recovery& r, const Candidate& c, const EntryStatus& entry,
                        MfnChoice& choice) {
  const LeaderShape& shape = ShapeOf(r.leader);
  HeadReading by_count, by_base;
  if (c.leader.field_count >= 0) {
    by_count = TryHead(r, c, DataStart(r.leader, c.leader.field_count), c.leader.field_count);
  }
  const int64_t base = c.leader.stored_base;
  if (base >= shape.leader_bytes && (base - shape.leader_bytes) % shape.entry_bytes == 0) {
    by_base = TryHead(r, c, base, (base - shape.leader_bytes) / shape.entry_bytes);
  }
  if (r.error != 0 || (!by_count.fits && !by_base.fits)) return false;
  const bool take_count = by_count.fits && (!by_base.fits || by_count.tight || !by_base.tight);
  const HeadReading& h = take_count ? by_count : by_base;
  if (!FieldsInside(r, c, h.base, h.count, c.extent, choice)) return false;
  TakeRebuilt(c, take_count ? kRepairLeaderBase : kRepairLeaderFieldCount,
              take_count ? h.base : h.count, entry, choice);
  return true;
}

// The length worked out from the directory: every field lies in the file,
// and either the stored length runs past the file's end while every field
// lies inside it, or it stops short of a field, no record begins where it
// ends and the rebuilt length ends where records end.
bool RebuildLength(Recovery& r, const Candidate& c, const EntryStatus& entry, MfnChoice& choice) {
  const int64_t base = c.leader.stored_base;
  DirectoryRead d;
  if (!ReadDirectory(r, c.at, base, c.leader.field_count, r.size - c.at, d, nullptr, nullptr) ||
      d.dropped > 0) {
    return false;
  }
  const int64_t end = std::max(d.end, base);
  const bool inside_stored = c.extent >= base && end <= c.extent;
  if (!inside_stored) {
    if (c.extent >= base && c.extent < r.size - c.at &&
        RecordStartsAt(r, NextPlace(r, c.at + c.extent))) {
      return false;  // the length is right, and a field runs past it
    }
    if (!EndsWhereRecordsEnd(r, c.at + end)) return false;
  }
  if (!FieldsInside(r, c, base, c.leader.field_count, end, choice)) return false;
  TakeRebuilt(c, kRepairLeaderLength, end, entry, choice);
  return true;
}

// True when the record at `c.at`, whose leader carries another MFN, is no
// record of that MFN: it fits no slot, or that MFN's entry puts a record of
// its own that checks out before this one (a record only ever moves
// towards the end of the file, so this is no superseded copy of it).
bool ForeignMfnIsDamage(Recovery& r, const Candidate& c) {
  const int32_t other = c.leader.mfn;
  if (other < 1 || other > r.limit) return true;
  int32_t entry = 0;
  if (!EntryOf(r, other, entry)) return false;
  const EntryPlace place = PlaceOfEntry(entry, r.shift);
  if (!HasRecord(place) || StartOf(place) >= c.at) return false;
  Candidate own;
  return ReadCandidate(r, StartOf(place), own) && own.leader.mfn == other &&
         ChecksOut(r, own, nullptr);
}

bool Rebuild(Recovery& r, const Candidate& c, const EntryStatus& entry, MfnChoice& choice) {
  if (c.leader.mfn != choice.mfn) {
    // The MFN alone disagrees, and only with a leader whose MFN cannot be
    // the record's own: one that can may be another MFN's record.
    if (!ForeignMfnIsDamage(r, c)) return false;
    if (!ChecksOut(r, c, &choice.fields)) {
      choice.fields.clear();
      return false;
    }
    TakeRebuilt(c, kRepairLeaderMfn, choice.mfn, entry, choice);
    r.rebuilt_strays.push_back(c.at);
    return true;
  }
  if (!BaseFitsFieldCount(r.leader, c.leader)) return RebuildBaseOrCount(r, c, entry, choice);
  return RebuildLength(r, c, entry, choice);
}

// The fields that lie wholly inside the record and the file.
bool TakePartial(Recovery& r, const Candidate& c, const EntryStatus& entry, MfnChoice& choice) {
  if (c.leader.mfn != choice.mfn || !HeadFits(r, c.leader)) return false;
  choice.fields.clear();
  choice.dropped.clear();
  DirectoryRead d;
  if (!ReadDirectory(r, c.at, c.leader.stored_base, c.leader.field_count,
                     std::min(c.extent, r.size - c.at), d, &choice.fields, &choice.dropped)) {
    return false;
  }
  choice.outcome = Outcome::Partial;
  if (!choice.dropped.empty()) choice.repairs |= kRepairFieldsDropped;
  choice.source_at = c.at;
  TakeStatus(entry, c.leader, choice);
  MarkForInversion(choice);
  return true;
}

void TakeLost(EntryFault fault, MfnChoice& choice) {
  choice.outcome = Outcome::Lost;
  choice.fault = fault;
  choice.fields.clear();
  choice.dropped.clear();
  choice.inactive = false;
  choice.xref_flags = 0;
  choice.repairs &= ~(kRepairUnlocked | kRepairStatusInactive | kRepairLeaderStatus);
}

void TakeDeleted(Recovery& r, uint32_t repair, MfnChoice& choice) {
  choice.outcome = Outcome::Deleted;
  choice.repairs |= repair;
  choice.source_at = NewestCopy(r, choice.mfn, -1);
}

// What was wrong where the entry put the record.
EntryFault FaultAt(Recovery& r, const Candidate& c, int32_t mfn) {
  if (c.at >= r.size) return EntryFault::PastEnd;
  if (c.at < kControlAreaBytes) return EntryFault::IntoControl;
  if (!c.leader_read) return EntryFault::Cut;
  if (c.leader.mfn != mfn && RecordStartsAt(r, c.at)) return EntryFault::OtherRecord;
  return EntryFault::Damaged;
}

uint32_t RepairOfFault(EntryFault fault) {
  switch (fault) {
    case EntryFault::Zero:
      return kRepairEntryZero;
    case EntryFault::BlockZero:
      return kRepairEntryBlockZero;
    case EntryFault::PastEnd:
      return kRepairEntryPastEnd;
    case EntryFault::IntoControl:
      return kRepairEntryIntoControl;
    case EntryFault::OtherRecord:
      return kRepairEntryOtherRecord;
    case EntryFault::Stale:
      return kRepairEntryStale;
    case EntryFault::Missing:
      return kRepairEntryMissing;
    case EntryFault::Damaged:
    case EntryFault::Cut:
      return kRepairRecordDamaged;
    case EntryFault::None:
      return 0;
  }
  return 0;
}

// An MFN whose entry puts a record in the master file.
bool ChooseAtEntry(Recovery& r, int32_t entry, const EntryPlace& place, MfnChoice& choice) {
  const int32_t mfn = choice.mfn;
  const int64_t at = StartOf(place);
  const EntryStatus status{true, place.state == EntryState::Inactive};
  choice.entry_at = at;
  Candidate c;
  if (!ReadCandidate(r, at, c)) return false;
  choice.leader_read = c.leader_read;
  choice.leader = c.leader;
  // -2048 in a base with a shift: a deleted MFN written without the
  // shift, unless the MFN's own inactive record starts there.
  const bool unshifted = entry == kUnshiftedDeleted && r.shift > 0;
  const int64_t copy = NewestCopy(r, mfn, at);
  std::vector<FieldPlace>* fields = r.omit_kept_fields ? nullptr : &choice.fields;
  if (c.leader_read && c.leader.mfn == mfn && (!unshifted || c.leader.status != 0) &&
      ChecksOut(r, c, fields)) {
    if (copy > at && copy < r.plan.data_end &&
        !std::binary_search(r.named.begin(), r.named.end(), copy)) {
      if (TakeCopy(r, copy, EntryFault::Stale, kRepairEntryStale, status, choice)) return true;
      fields = nullptr;  // the copy's fields are gone: the record's are read again below
    }
    // Its fields are left out only while the whole record is in view; else
    // (the view moved on) they are read.
    choice.fields_omitted = r.omit_kept_fields && InView(r, at, c.extent);
    if (!choice.fields_omitted && fields == nullptr && !ChecksOut(r, c, &choice.fields)) {
      return false;
    }
    choice.outcome = Outcome::Kept;
    choice.source_at = at;
    TakeStatus(status, c.leader, choice);
    TakeEntryFlags(r, entry, choice);
    if ((choice.repairs & ~kRepairsAsItWas) != 0) MarkForInversion(choice);
    return true;
  }
  choice.fields.clear();
  if (r.error != 0) return false;
  if (unshifted) {
    TakeDeleted(r, kRepairDeletedEntry, choice);
    return true;
  }
  const EntryFault fault = FaultAt(r, c, mfn);
  if (TakeCopy(r, copy, fault, RepairOfFault(fault), status, choice)) return true;
  if (c.leader_read && (Rebuild(r, c, status, choice) || TakePartial(r, c, status, choice))) {
    return true;
  }
  if (r.error != 0) return false;
  TakeLost(fault, choice);
  return true;
}

// An MFN whose entry puts no record anywhere: 0, block part 0, or none at
// all. A copy the walk found is taken; else the MFN is unused (entry 0)
// or lost (the entry said there was a record, or there is no entry).
bool ChooseWithoutRecord(Recovery& r, bool has_entry, int32_t entry, const EntryPlace& place,
                         MfnChoice& choice) {
  const bool block_zero = place.state == EntryState::BlockZero;
  const EntryFault fault = !has_entry   ? EntryFault::Missing
                           : block_zero ? EntryFault::BlockZero
                                        : EntryFault::Zero;
  const EntryStatus status{block_zero, entry < 0};
  if (TakeCopy(r, NewestCopy(r, choice.mfn, -1), fault, RepairOfFault(fault), status, choice)) {
    return true;
  }
  if (r.error != 0) return false;
  if (has_entry && !block_zero) {
    choice.outcome = Outcome::Unused;
  } else {
    TakeLost(fault, choice);
  }
  return true;
}

void ResetChoice(int32_t mfn, MfnChoice& choice) {
  choice.mfn = mfn;
  choice.outcome = Outcome::Unused;
  choice.repairs = 0;
  choice.fault = EntryFault::None;
  choice.inactive = false;
  choice.xref_flags = 0;
  choice.source_at = -1;
  choice.entry_at = -1;
  choice.leader = RecordLeader{};
  choice.leader_read = false;
  choice.rebuilt_value = 0;
  choice.fields.clear();
  choice.dropped.clear();
  choice.fields_omitted = false;
}

// The highest MFN of the audit's table with an entry in use or a copy the
// walk found, 0 for none: entries in use lie only in the pages taken, and
// a copy of an MFN without a page is a stray of the table, so the MFNs of
// a table of holes are never gone through one by one.
int32_t HighestHeldMfn(const MfnTable& t) {
  if (t.store == nullptr) return 0;
  int32_t highest = 0;
  for (const auto& [index, stray] : t.store->strays) {
    if (stray.copy != 0) highest = std::max(highest, int32_t(index + 1));
  }
  const std::vector<int32_t>& taken = t.store->taken;
  for (auto p = taken.rbegin(); p != taken.rend() && LastMfnOfPage(t, *p) > highest; ++p) {
    const MfnPage& page = *t.store->pages[size_t(*p)];
    for (int32_t mfn = LastMfnOfPage(t, *p); mfn >= FirstMfnOfPage(*p) && mfn > highest; --mfn) {
      const size_t k = size_t(mfn - 1) & kMfnPageMask;
      if (page.entries[k] != 0 || (page.copies != nullptr && page.copies[k] != 0)) highest = mfn;
    }
  }
  return highest;
}

// The highest MFN with an entry in use or a record the walk found.
int32_t HighestHeld(const Recovery& r) {
  const BaseAudit& audit = *r.audit;
  int64_t held = HighestHeldMfn(audit.mfns);
  if (!audit.beyond.entries.empty()) {
    held = std::max<int64_t>(held, audit.beyond.entries.back().mfn);
  }
  if (!r.beyond.empty()) held = std::max<int64_t>(held, r.beyond.back().mfn);
  return int32_t(std::min<int64_t>(held, INT32_MAX - 1));
}

// The highest MFN the base has: the control record's next MFN less 1 when
// the cross-reference file has a slot for it, raised to the highest MFN
// held.
int32_t HighestMfn(const Recovery& r) {
  const BaseAudit& audit = *r.audit;
  const int64_t slots = audit.xref_bytes / kBlockBytes * kXrefEntriesPerBlock;
  const int64_t next_mfn = audit.control.next_mfn;
  const int64_t claimed = next_mfn >= 1 && next_mfn - 1 <= slots ? next_mfn - 1 : 0;
  return int32_t(std::min<int64_t>(std::max<int64_t>(claimed, r.plan.highest_held), INT32_MAX - 1));
}

// Where the data end, when the control record names a place that fits the
// master file; else the file's end.
int64_t DataEnd(const BaseAudit& audit) {
  const int64_t block = audit.control.next_block;
  const int64_t offset = NextOffsetOf(audit);
  const bool fits = audit.findings.tallies[int(FindingCode::ControlNextPosition)].count == 0;
  if (!fits || block < 1 || offset < 1 || offset > kBlockBytes) return audit.master_bytes;
  return std::min(audit.master_bytes, (block - 1) * kBlockBytes + offset - 1);
}

// The control record's repairs, from its 32 bytes.
void SettleControl(Recovery& r, const uint8_t* control) {
  const BaseAudit& audit = *r.audit;
  RecoveryPlan& plan = r.plan;
  plan.source_next_mfn = audit.control.next_mfn;
  if (int64_t(plan.highest) + 1 != audit.control.next_mfn) plan.control_repairs |= kControlNextMfn;
  if (audit.findings.tallies[int(FindingCode::ControlNextPosition)].count > 0) {
    plan.control_repairs |= kControlNextPosition;
  }
  plan.data_entry_lock = int32_t(Load32(r.order, control + 24));
  plan.exclusive_write_lock = int32_t(Load32(r.order, control + 28));
  if (plan.data_entry_lock != 0 || plan.exclusive_write_lock != 0) {
    plan.control_repairs |= kControlLocks;
  }
  const uint8_t type = uint8_t(audit.control.control_word & 0xFF);
  plan.base_type = type <= 1 ? type : 0;
  if (type > 1) plan.control_repairs |= kControlType;
  if (audit.control.control_number != 0) plan.control_repairs |= kControlNumber;
  if (StoredShift(r.order, control) != r.shift) plan.control_repairs |= kControlShift;
}

// The records beyond the audit's table: those an MFN slot takes, sorted by
// MFN and place, and the strays.
void SortBeyond(Recovery& r) {
  for (const WalkedRecord& w : r.audit->beyond.records) {
    if (w.mfn >= 1 && w.mfn <= r.limit) {
      r.beyond.push_back(w);
    } else {
      r.plan.strays.push_back(w);
    }
  }
  std::sort(r.beyond.begin(), r.beyond.end(), [](const WalkedRecord& a, const WalkedRecord& b) {
    return a.mfn != b.mfn ? a.mfn < b.mfn : a.at < b.at;
  });
}

}  // namespace

Recovery::~Recovery() {
  EndPlainReads(ahead_read);  // before the buffer and the file it reads into go
  ClosePlainFile(master);
}

int StartRecovery(const BaseAudit& audit, const std::string& master, Recovery& r) {
  r.audit = &audit;
  r.leader = audit.layout.leader;
  r.order = audit.layout.order;
  r.shift = audit.layout.shift;
  r.window.reset(new (std::nothrow) uint8_t[size_t(kWindowBufferBytes)]);
  r.ahead.reset(new (std::nothrow) uint8_t[size_t(kWindowBufferBytes)]);
  r.jump.reset(new (std::nothrow) uint8_t[size_t(kRecoveryWindowBytes + kScatteredReadBytes)]);
  r.view = r.window.get() + kKeptBytes;
  if (r.window == nullptr || r.ahead == nullptr || r.jump == nullptr) {
    ReadFailed(r, kErrHeapOverflow, "no memory for the window over the master file");
    return r.error;
  }
  if (const int error = OpenPlainFile(master, r.master); error != 0) {
    ReadFailed(r, error, "cannot open the master file " + master);
    return r.error;
  }
  r.size = r.master.size;
  if (r.size != audit.master_bytes) {
    ReadFailed(r, kErrDiskRead, "the master file " + master + " changed while it was read");
    return r.error;
  }
  uint8_t control[32] = {};
  int64_t got = 0;
  if (const int error = ReadPlainAt(r.master, 0, control, sizeof control, &got); error != 0) {
    ReadFailed(r, error, "cannot read the master file " + master);
    return r.error;
  }
  // The slots: the cross-reference file's, or up to the control record's
  // next MFN, but never more past the file's than the master file has room
  // for records (a next MFN of two thousand million in a damaged control
  // record gives no copy of as many MFNs).
  const int64_t slots = audit.xref_bytes / kBlockBytes * kXrefEntriesPerBlock;
  const int64_t claimed = std::max<int64_t>(int64_t(audit.control.next_mfn) - 1, slots);
  const int64_t room = slots + r.size / ShapeOf(r.leader).leader_bytes;
  r.limit = int32_t(std::clamp<int64_t>(std::min(claimed, room), 0, INT32_MAX - 1));
  SortBeyond(r);
  for (const WalkedRecord& w : audit.beyond.named_copies) r.named.push_back(w.at);
  std::sort(r.named.begin(), r.named.end());
  r.plan.highest_held = HighestHeld(r);
  r.plan.highest = HighestMfn(r);
  r.plan.data_end = DataEnd(audit);
  SettleControl(r, control);
  r.next = 1;
  return 0;
}

bool ChooseNext(Recovery& r, MfnChoice& choice) {
  if (r.error != 0 || r.next > r.plan.highest) return false;
  const int32_t mfn = r.next++;
  ResetChoice(mfn, choice);
  int32_t entry = 0;
  const bool has_entry = EntryOf(r, mfn, entry);
  const EntryPlace place = PlaceOfEntry(entry, r.shift);
  bool ok = true;
  switch (place.state) {
    case EntryState::Active:
    case EntryState::Inactive:
      ok = ChooseAtEntry(r, entry, place, choice);
      break;
    case EntryState::Deleted:
      TakeDeleted(r, 0, choice);
      break;
    case EntryState::Unused:
    case EntryState::BlockZero:
      ok = ChooseWithoutRecord(r, has_entry, entry, place, choice);
      break;
  }
  return ok && r.error == 0;
}

void ChooseFrom(Recovery& r, int32_t mfn) {
  r.next = std::clamp<int32_t>(mfn, 1, r.plan.highest + 1);
  // The records beyond the audit's table are passed by MFN as the choosing
  // goes on; from an earlier MFN they are looked for again from the first.
  r.cursor = 0;
}

bool CopyFieldBytes(Recovery& r, const MfnChoice& choice, size_t field, int64_t from, uint8_t* out,
                    size_t count) {
  int64_t at = choice.fields[field].at + from;
  if (at >= r.window_start && at + int64_t(count) <= r.window_start + r.window_fill) {
    std::memcpy(out, r.view + (at - r.window_start), count);
    return true;
  }
  if (at >= r.jump_start && at + int64_t(count) <= r.jump_start + r.jump_fill) {
    std::memcpy(out, r.jump.get() + (at - r.jump_start), count);
    return true;
  }
  while (count > 0) {
    const int64_t piece = std::min<int64_t>(int64_t(count), kRecoveryWindowBytes);
    const uint8_t* p = View(r, at, piece);
    if (p == nullptr) return false;
    std::copy(p, p + piece, out);
    out += piece;
    at += piece;
    count -= size_t(piece);
  }
  return true;
}

const uint8_t* KeptRecordBytes(const Recovery& r, const MfnChoice& choice) {
  return InView(r, choice.source_at, RecordExtent(choice.leader));
}

const uint8_t* ViewFieldBytes(Recovery& r, const MfnChoice& choice, size_t field, int64_t from,
                              size_t count) {
  return View(r, choice.fields[field].at + from, int64_t(count));
}

void TakeRebuiltStrays(Recovery& r, const Recovery& part) {
  r.rebuilt_strays.insert(r.rebuilt_strays.end(), part.rebuilt_strays.begin(),
                          part.rebuilt_strays.end());
}

std::vector<WalkedRecord> StraysLeft(const Recovery& r) {
  std::vector<int64_t> used = r.rebuilt_strays;
  std::sort(used.begin(), used.end());
  std::vector<WalkedRecord> left;
  for (const WalkedRecord& w : r.plan.strays) {
    if (!std::binary_search(used.begin(), used.end(), w.at)) left.push_back(w);
  }
  return left;
}

bool CameThroughAsItWas(const MfnChoice& choice) {
  return choice.repairs == 0 &&
         (choice.outcome == Outcome::Kept || choice.outcome == Outcome::Deleted ||
          choice.outcome == Outcome::Unused);
}

}  // namespace sonda
