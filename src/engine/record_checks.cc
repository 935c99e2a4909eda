// What a record is checked for where its entry puts it: the leader's MFN
// against the entry's, a place that two entries share, the lock, the status
// against the entry's, the base against the field count, the length against
// the base and the file, and every field against the record.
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

// The first field of the record at `at`, of `length` bytes, that runs past
// it: its number from 1, its tag and the byte of the record where it ends.
struct FieldOutside {
  int64_t field = 0;
  int64_t tag = 0;
  int64_t end = 0;
};

// Finds the first directory entry of a record whose field runs past the
// record. Entries that lie past the end of the file are not read. Inline:
// it runs for every record.
[[gnu::always_inline]] inline bool FindFieldOutside(MasterPass& pass, int64_t at,
                                                    const RecordLeader& leader, int64_t length,
                                                    FieldOutside& outside) {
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
      outside = FieldOutside{i + 1, uint16_t(field.tag), field_end};
      return true;
    }
  }
  return false;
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
  FieldOutside outside;
  if (base_ok && length >= int64_t(leader.stored_base) &&
      FindFieldOutside(pass, at, leader, length, outside)) {
    NoteFinding(context, MakeFinding(FindingCode::FieldOutsideRecord, mfn, PlaceOfByte(at),
                                     {{FindingValue::Field, outside.field},
                                      {FindingValue::Tag, outside.tag},
                                      {FindingValue::FieldEnd, outside.end},
                                      {FindingValue::RecordBytes, length}}));
  }
  if (whole && at + length > context.records_end) {
    context.records_end = at + length;
    context.records_end_mfn = mfn;
  }
}

}  // namespace

void CheckPlace(MasterPass& pass, const StepPlaces& step, size_t first, size_t last, int64_t at,
                const RecordLeader& leader) {
  MfnTable& t = pass.audit.mfns;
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
      CheckRecord(pass, mfn, ActiveAt(step, i), at, leader);
      continue;
    }
    if ((t.flags[size_t(mfn - 1)] & kMfnUnshiftedDeleted) != 0) continue;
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
  FieldOutside outside;
  return !FindFieldOutside(pass, at, leader, RecordExtent(leader), outside) && pass.error == 0;
}

}  // namespace sonda
