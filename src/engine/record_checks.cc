// What a record is checked for where its entry puts it: the leader's MFN
// against the entry's, a place that two entries share, a start inside
// another live record, the lock, the status against the entry's, the base
// against the field count, the length against the base and the file, every
// field against the record, and the fields against each other (bytes of the
// data area claimed twice or by none).
#include <algorithm>
#include <new>

#include "engine/master_pass.h"

namespace sonda {
namespace {

constexpr int64_t kDirectoryPieceBytes = 64 << 10;

// A directory entry's position or length without its sign, from its width:
// a field whose position or length has the high bit set runs past any
// record.
int64_t WithoutSign(int32_t value, int width) {
  return width == 4 ? int64_t(uint32_t(value)) : int64_t(uint16_t(value));
}

// Calls `each(number, entry)` for the directory entries of the record at
// `at`, from 1, while it returns true; entries that lie past the end of the
// file are not read. The directory is taken from the view where it lies
// there, else read in pieces. Returns false when `each` stopped it, an
// entry lay past the end of the file, or a read failed (pass.error).
// Inline: it runs for every record.
template <typename Each>
[[gnu::always_inline]] inline bool ForEachDirectoryEntry(MasterPass& pass, int64_t at,
                                                         const RecordLeader& leader, Each each) {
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
      const int error = ReadPlainAt(pass.context.master, entry_at, pass.piece.get(), want, &got);
      if (error != 0) {
        pass.error = error;
        pass.system_error = LastSystemError();
        return false;
      }
      p = pass.piece.get();
      held_from = entry_at;
      held = got;
      if (got < pass.entry_bytes) return false;
    }
    DirectoryEntry field;
    DecodeEntryFields(pass.shape, pass.layout.order, p + (entry_at - held_from), field);
    if (!each(i + 1, field)) return false;
  }
  return true;
}

// The first field of a record, of `length` bytes, that runs past it: its
// number from 1, its tag and the byte of the record where it ends.
struct FieldOutside {
  int64_t field = 0;
  int64_t tag = 0;
  int64_t end = 0;
};

// What a look at a record's directory found: a field outside the record,
// or whether each field begins where the ones before it end, the first at
// 0 (the order every writer leaves; any other, a field of no bytes placed
// elsewhere among them, calls for a look at the fields sorted,
// CheckFieldsApart).
struct DirectoryLook {
  bool outside = false;
  bool read_whole = false;  // every entry was read
  bool in_order = true;
  FieldOutside first_outside;
};

[[gnu::always_inline]] inline DirectoryLook LookAtDirectory(MasterPass& pass, int64_t at,
                                                            const RecordLeader& leader,
                                                            int64_t length) {
  DirectoryLook look;
  const int width = pass.shape.entry_width;
  const int64_t base = int64_t(leader.stored_base);
  // In order, a field begins where the bytes of the fields before it end.
  uint64_t before = 0, out_of_order = 0;
  look.read_whole =
      ForEachDirectoryEntry(pass, at, leader, [&](int64_t number, const DirectoryEntry& field) {
        const int64_t position = WithoutSign(field.position, width);
        const int64_t bytes = WithoutSign(field.length, width);
        if (base + position + bytes > length) {
          look.outside = true;
          look.first_outside = FieldOutside{number, uint16_t(field.tag), base + position + bytes};
          return false;
        }
        out_of_order |= uint64_t(position) ^ before;
        before += uint64_t(bytes);
        return true;
      });
  look.in_order = out_of_order == 0;
  return look;
}

// The fields of a record whose directory is not in order, sorted by where
// they begin: the first byte of the data area two of them hold, and the
// first stretch before the last field's end that none holds. Fields of no
// bytes hold none and leave no gap.
void CheckFieldsApart(MasterPass& pass, int32_t mfn, int64_t at, const RecordLeader& leader) {
  std::vector<FieldExtent>& spans = pass.spans;
  spans.clear();
  const int width = pass.shape.entry_width;
  ForEachDirectoryEntry(pass, at, leader, [&](int64_t number, const DirectoryEntry& field) {
    const int64_t position = WithoutSign(field.position, width);
    const int64_t bytes = WithoutSign(field.length, width);
    if (bytes != 0) {
      spans.push_back(
          FieldExtent{position, position + bytes, int32_t(number), uint16_t(field.tag)});
    }
    return true;
  });
  if (pass.error != 0) return;
  std::sort(spans.begin(), spans.end(), [](const FieldExtent& a, const FieldExtent& b) {
    return a.start != b.start ? a.start < b.start : a.field < b.field;
  });
  bool overlap_told = false, gap_told = false;
  int64_t covered = 0;   // the data area up to here is held by the fields so far
  int32_t covering = 0;  // the field that holds the last byte of it
  for (const FieldExtent& span : spans) {
    if (span.start < covered && !overlap_told) {
      NoteFinding(pass.context, MakeFinding(FindingCode::FieldOverlap, mfn, PlaceOfByte(at),
                                            {{FindingValue::Field, span.field},
                                             {FindingValue::Tag, span.tag},
                                             {FindingValue::OtherField, covering},
                                             {FindingValue::DataByte, span.start}}));
      overlap_told = true;
    } else if (span.start > covered && !gap_told) {
      NoteFinding(pass.context, MakeFinding(FindingCode::FieldGap, mfn, PlaceOfByte(at),
                                            {{FindingValue::GapBytes, span.start - covered},
                                             {FindingValue::DataByte, covered}}));
      gap_told = true;
    }
    if (span.end > covered) {
      covered = span.end;
      covering = span.field;
    }
  }
}

// The checks of an MFN's own record at `at`.
void CheckRecord(MasterPass& pass, int32_t mfn, bool active, int64_t at,
                 const RecordLeader& leader) {
  AuditContext& context = pass.context;
  const int64_t length = RecordExtent(leader);
  if (leader.record_length < 0) {
    NoteFinding(context, MakeFinding(FindingCode::RecordLocked, mfn, PlaceOfByte(at),
                                     {{FindingValue::RecordLength, leader.record_length}}));
  }
  if ((leader.status != 0) == active) {
    const MfnStatus entry_status = active ? MfnStatus::Active : MfnStatus::Inactive;
    NoteFinding(context, MakeFinding(FindingCode::StatusMismatch, mfn, PlaceOfByte(at),
                                     {{FindingValue::EntryStatus, int64_t(entry_status)},
                                      {FindingValue::LeaderStatus, leader.status}}));
  }
  bool whole = true;  // the record's extent is what its leader says
  const bool base_ok = BaseFitsFieldCount(pass.layout.leader, leader);
  if (!base_ok) {
    NoteFinding(context, MakeFinding(FindingCode::LeaderBaseMismatch, mfn, PlaceOfByte(at),
                                     {{FindingValue::Base, leader.stored_base},
                                      {FindingValue::ExpectedBase,
                                       DataStart(pass.layout.leader, leader.field_count)},
                                      {FindingValue::FieldCount, leader.field_count}}));
    whole = false;
  } else if (length < int64_t(leader.stored_base)) {
    NoteFinding(context, MakeFinding(FindingCode::RecordLengthShort, mfn, PlaceOfByte(at),
                                     {{FindingValue::RecordLength, leader.record_length},
                                      {FindingValue::Base, leader.stored_base}}));
    whole = false;
  }
  if (length > pass.size - at) {
    NoteFinding(context, MakeFinding(FindingCode::RecordPastEnd, mfn, PlaceOfByte(at),
                                     {{FindingValue::RecordEnd, at + length},
                                      {FindingValue::FileEnd, pass.size}}));
    whole = false;
  }
  if (base_ok && length >= int64_t(leader.stored_base)) {
    const DirectoryLook look = LookAtDirectory(pass, at, leader, length);
    if (look.outside) {
      const FieldOutside& outside = look.first_outside;
      NoteFinding(context, MakeFinding(FindingCode::FieldOutsideRecord, mfn, PlaceOfByte(at),
                                       {{FindingValue::Field, outside.field},
                                        {FindingValue::Tag, outside.tag},
                                        {FindingValue::FieldEnd, outside.end},
                                        {FindingValue::RecordBytes, length}}));
    } else if (whole && look.read_whole && !look.in_order) {
      CheckFieldsApart(pass, mfn, at, leader);
    }
  }
  if (whole && at + length > context.records_end) {
    context.records_end = at + length;
    context.records_end_mfn = mfn;
    pass.records_end_at = at;
    pass.records_end_overlap_told = false;
  }
}

// A live record (one an active or inactive entry points at, whose leader
// carries its MFN) starts at `at`, the record of `mfn`: inside the whole
// record met before it that ends furthest, whose bytes are then claimed
// twice. Told once for that record, at the first record it runs into.
[[gnu::noinline]] void NoteStartInsideLive(MasterPass& pass, int32_t mfn, int64_t at) {
  const AuditContext& context = pass.context;
  pass.records_end_overlap_told = true;
  NoteFinding(pass.context, MakeFinding(FindingCode::RecordOverlap, context.records_end_mfn,
                                        PlaceOfByte(pass.records_end_at),
                                        {{FindingValue::RecordEnd, context.records_end},
                                         {FindingValue::Start, at},
                                         {FindingValue::OtherMfn, mfn}}));
}
inline void CheckStartInsideLive(MasterPass& pass, int32_t mfn, int64_t at) {
  if (at < pass.context.records_end && !pass.records_end_overlap_told) {
    NoteStartInsideLive(pass, mfn, at);
  }
}

// The entry -2048 of a base with a shift (`flags` has kMfnUnshiftedDeleted)
// names the record at the start of block 2^s. An inactive record of the MFN
// there is what the entry says, and stands as any other; anything else
// there says the entry is probably a deleted MFN written without the shift.
// None of the damage that reading the entry as a record would give follows
// then (a leader of another MFN, a shared place). True when it is so.
bool NoteUnshiftedDeleted(MasterPass& pass, int32_t mfn, uint8_t flags, int64_t at,
                          const RecordLeader& leader) {
  if ((flags & kMfnUnshiftedDeleted) == 0) return false;
  if (leader.mfn == mfn && leader.status != 0) return false;
  NoteFinding(pass.context, MakeFinding(FindingCode::PointerUnshiftedDeleted, mfn, PlaceOfByte(at),
                                        {{FindingValue::Shift, pass.layout.shift}}));
  return true;
}

// The leader's values of MFN index `k`; returns its flags.
uint8_t KeepLeader(MfnTable& t, size_t k, const RecordLeader& leader) {
  MfnPage& page = *PageOfIndex(t, k);
  page.lengths[k & kMfnPageMask] = leader.record_length;
  page.fields[k & kMfnPageMask] = leader.field_count;
  return page.flags[k & kMfnPageMask] |= kMfnLeaderRead;
}

// A place that one entry names, as nearly every place is.
void CheckPlaceOfOne(MasterPass& pass, int32_t mfn, bool active, int64_t at,
                     const RecordLeader& leader) {
  const uint8_t flags = KeepLeader(pass.audit.mfns, size_t(mfn - 1), leader);
  if (at < kControlAreaBytes) return;  // pointer-into-control says it all
  const bool owned = mfn == leader.mfn;
  if (owned) CheckStartInsideLive(pass, mfn, at);
  const bool unshifted_deleted = NoteUnshiftedDeleted(pass, mfn, flags, at, leader);
  if (owned) {
    CheckRecord(pass, mfn, active, at, leader);
  } else if (!unshifted_deleted) {
    NoteFinding(pass.context, MakeFinding(FindingCode::LeaderMfnMismatch, mfn, PlaceOfByte(at),
                                          {{FindingValue::LeaderMfn, leader.mfn}}));
  }
}

}  // namespace

void CheckPlace(MasterPass& pass, const StepPlaces& step, size_t first, size_t last, int64_t at,
                const RecordLeader& leader) {
  if (last == first + 1) {
    CheckPlaceOfOne(pass, int32_t(MfnAt(step, first)), ActiveAt(step, first), at, leader);
    return;
  }
  MfnTable& t = pass.audit.mfns;
  for (size_t i = first; i < last; ++i) KeepLeader(t, MfnAt(step, i) - 1, leader);
  if (at < kControlAreaBytes) return;
  bool owned = false;
  for (size_t i = first; i < last; ++i) owned = owned || int64_t(MfnAt(step, i)) == leader.mfn;
  if (owned) CheckStartInsideLive(pass, leader.mfn, at);
  for (size_t i = first; i < last; ++i) {
    const int32_t mfn = int32_t(MfnAt(step, i));
    const bool unshifted_deleted =
        NoteUnshiftedDeleted(pass, mfn, t.flags[size_t(mfn - 1)], at, leader);
    if (mfn == leader.mfn) {
      CheckRecord(pass, mfn, ActiveAt(step, i), at, leader);
      continue;
    }
    if (unshifted_deleted) continue;
    if (!owned) {
      NoteFinding(pass.context, MakeFinding(FindingCode::LeaderMfnMismatch, mfn, PlaceOfByte(at),
                                            {{FindingValue::LeaderMfn, leader.mfn}}));
    }
    if (owned || i > first) {
      const int32_t other = owned ? leader.mfn : int32_t(MfnAt(step, first));
      NoteFinding(pass.context, MakeFinding(FindingCode::SharedRecord, mfn, PlaceOfByte(at),
                                            {{FindingValue::OtherMfn, other}}));
    }
  }
}

bool DirectoryInside(MasterPass& pass, int64_t at, const RecordLeader& leader) {
  const DirectoryLook look = LookAtDirectory(pass, at, leader, RecordExtent(leader));
  return !look.outside && pass.error == 0;
}

}  // namespace sonda
