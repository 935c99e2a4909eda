// The record chosen for every MFN of a base, from what an audit found in it
// (engine/audit.h, run with keep_beyond) and the master file read again:
// for each MFN from 1 to the highest the base has, in MFN order, its
// outcome, its repairs and, for a record, its status and its fields as
// places of bytes in the master file (tags and data in directory order).
// A program that writes the records elsewhere (a clean copy, an export)
// takes them from here; this room knows no output format and no command
// line.
//
// For each MFN, in this order of preference:
// - kept: the record the entry points at, when its leader carries the MFN
//   and it checks out (a base that fits the field count, a length no
//   shorter than the base and inside the file, every field inside it);
// - recovered: else, or when the walk found a later copy of the MFN before
//   the logical end of the data where no other entry points (an entry left
//   pointing at a superseded copy: records only ever move towards the end
//   of the file), the newest copy that checks out (last in file order);
// - rebuilt: the entry's record when one field of its leader disagrees with
//   the rest and the record checks out once that field is worked out from
//   the others: the base from the field count or the field count from the
//   base, the length from the directory (grown, or short, when no record
//   begins where the stored length ends and one begins, or the data end,
//   where the rebuilt length ends), or the MFN from the entry when the
//   leader's MFN fits no slot or is that of an MFN whose own record lies
//   before it (so that it is no superseded copy of that MFN); where both
//   the base and the count would do, the one whose fields end where the
//   record does;
// - partial: the entry's record whose leader checks out, with only the
//   fields that lie wholly inside it and inside the file;
// - lost: no copy of the record can be read.
// Deleted and unused MFNs stay as they are (a deleted MFN's old copy is
// named, not revived). An entry and a leader that disagree on the status
// give an inactive record. Nothing is invented: every field's bytes are
// bytes of the master file.
//
// Memory: the audit's table, plus the records beyond its MFNs sorted once
// (as many as the walk found), plus fixed buffers: a window of the master
// file of kRecoveryWindowBytes, another the next stretch is read ahead into
// and one for the records a jump away from it, and the fields of one
// record (at most 32,767 of them). A record's data are never held
// whole: they are copied out of the window, or, for a record longer than it, read piece by piece
// from the file into the caller's buffer (CopyFieldBytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audit.h"
#include "files/files.h"

namespace sonda {

// The outcomes, in the order of preference, then the MFNs without a record.
enum class Outcome : uint8_t { Kept, Recovered, Rebuilt, Partial, Lost, Deleted, Unused };
constexpr int kOutcomes = int(Outcome::Unused) + 1;

// "kept", "recovered", "rebuilt", "partial", "lost", "deleted", "unused".
const char* OutcomeWord(Outcome outcome);

// What was done to an MFN on its way, a bit each (Repair rows: RepairWord).
enum Repair : uint32_t {
  // The entry's fault that a recovered copy mends.
  kRepairEntryZero = 1u << 0,         // the entry was 0
  kRepairEntryBlockZero = 1u << 1,    // the entry had block part 0 and an offset part
  kRepairEntryPastEnd = 1u << 2,      // it put the record past the master file's end
  kRepairEntryIntoControl = 1u << 3,  // it put the record inside the control record
  kRepairEntryOtherRecord = 1u << 4,  // it pointed at another MFN's record
  kRepairEntryStale = 1u << 5,        // it pointed at a superseded copy
  kRepairEntryMissing = 1u << 6,      // the cross-reference file holds no entry for the MFN
  kRepairRecordDamaged = 1u << 7,     // the record it pointed at does not check out
  // The leader field worked out from the others.
  kRepairLeaderMfn = 1u << 8,
  kRepairLeaderBase = 1u << 9,
  kRepairLeaderFieldCount = 1u << 10,
  kRepairLeaderLength = 1u << 11,
  // Partial: fields that lie outside the record dropped.
  kRepairFieldsDropped = 1u << 12,
  // The record's state.
  kRepairUnlocked = 1u << 13,        // a lock left set (a negative length) cleared
  kRepairStatusInactive = 1u << 14,  // entry and leader disagreed: inactive
  kRepairLeaderStatus = 1u << 15,    // a status other than 0 and 1, written as 1
  kRepairEntryFlags = 1u << 16,      // both flags of the entry set: only "new" kept
  kRepairDeletedEntry = 1u << 17,    // a deleted MFN's entry written without the shift
};
constexpr int kRepairs = 18;
// The repair of bit number `bit` (0 to kRepairs - 1).
constexpr Repair RepairOfBit(int bit) { return Repair(1u << bit); }
// "entry-zero", "unlocked", ...: the words of the outputs.
const char* RepairWord(Repair repair);
// What the repair means, a sentence.
const char* RepairMeaning(Repair repair);

// Repairs that leave a record as it was for the inverted file: its entry's
// flags are kept (all others get "new, not yet inverted").
constexpr uint32_t kRepairsAsItWas = kRepairUnlocked | kRepairEntryFlags;

// What was wrong where the entry pointed, when the record there was not
// taken (the reason of a recovered, rebuilt, partial or lost MFN).
enum class EntryFault : uint8_t {
  None,
  Zero,         // the entry is 0 (a record of the MFN was found elsewhere)
  BlockZero,    // block part 0 with an offset part
  PastEnd,      // the record would start past the master file's end
  IntoControl,  // inside the control record
  OtherRecord,  // the leader there carries another MFN (leader.mfn)
  Stale,        // a later copy of the MFN was found
  Missing,      // the cross-reference file ends before the MFN
  Damaged,      // the record there does not check out (its leader: leader)
  Cut,          // the file ends inside the record's leader
};

// A field of the record chosen: its tag, and where its data lie in the
// master file.
struct FieldPlace {
  int16_t tag = 0;
  int64_t at = 0;
  int64_t length = 0;
};

// A field of a partial record left out: its number in the directory from
// 1, its tag (-1 when its directory entry lies past the file's end) and
// where its data would end, from the record's start.
struct DroppedField {
  int32_t number = 0;
  int32_t tag = -1;
  int64_t end = 0;
};

// The choice for one MFN.
struct MfnChoice {
  int32_t mfn = 0;
  Outcome outcome = Outcome::Unused;
  uint32_t repairs = 0;  // Repair bits
  EntryFault fault = EntryFault::None;
  bool inactive = false;    // the record's status in the copy
  uint16_t xref_flags = 0;  // its entry's flags in the copy (kXrefNewFlag, kXrefChangedFlag)
  int64_t source_at = -1;   // the record taken; a deleted MFN's old copy; -1: none
  int64_t entry_at = -1;    // where the entry put the record; -1: nowhere
  RecordLeader leader;      // the leader where the entry put the record, when read
  bool leader_read = false;
  int64_t rebuilt_value = 0;          // the base, field count or length worked out
  std::vector<FieldPlace> fields;     // a record's fields, in directory order
  std::vector<DroppedField> dropped;  // a partial record's fields left out
  // A kept record wholly in view, its fields left out for a caller that
  // asked so (Recovery::omit_kept_fields): KeptRecordBytes gives its bytes.
  bool fields_omitted = false;
};

// Why the copy's next MFN or control record differs from the source's.
enum ControlRepair : uint32_t {
  kControlNextMfn = 1u << 0,       // raised or lowered to one past the highest MFN
  kControlNextPosition = 1u << 1,  // the next block/offset did not fit the master file
  kControlLocks = 1u << 2,         // lock counters left set
  kControlType = 1u << 3,          // a base type other than 0 and 1
  kControlNumber = 1u << 4,        // the control record's own MFN was not 0
  kControlShift = 1u << 5,         // a stored shift the base cannot be read with
};

// What StartRecovery settles for the whole base.
struct RecoveryPlan {
  int32_t highest = 0;  // MFNs 1..highest are chosen
  // The highest MFN the base holds anything of (an entry in use, a record
  // the walk found); the MFNs after it up to `highest` (taken from the
  // control record's next MFN) are all unused, without a repair.
  int32_t highest_held = 0;
  int32_t source_next_mfn = 0;
  uint32_t control_repairs = 0;  // ControlRepair bits
  int32_t data_entry_lock = 0;   // the source's lock counters (control bytes 24-31)
  int32_t exclusive_write_lock = 0;
  uint8_t base_type = 0;  // the copy's: the source's when 0 or 1, else 0
  int64_t data_end = 0;   // the logical end of the data, as trusted
  // Records the walk found whose MFN fits no slot (0 or below, or past
  // both the next MFN and the cross-reference file), in file order.
  std::vector<WalkedRecord> strays;
};

// Bytes of the master file kept in view.
constexpr int64_t kRecoveryWindowBytes = 1 << 20;

// The choosing, MFN after MFN. The fields are the recovery's own.
struct Recovery {
  const BaseAudit* audit = nullptr;
  RecoveryPlan plan;
  PlainFile master;
  LeaderKind leader = LeaderKind::P18;
  ByteOrder order = ByteOrder::Little;
  uint8_t shift = 0;
  int64_t size = 0;
  int32_t limit = 0;  // the highest MFN a slot can take
  int32_t next = 1;   // the MFN ChooseNext chooses next
  // Set by a caller that copies a kept record from its bytes as they lie
  // (KeptRecordBytes) rather than field by field: such a choice's fields
  // are left out when the whole record is in view.
  bool omit_kept_fields = false;
  // The records beyond the audit's table whose MFN takes a slot, by MFN
  // then place; `cursor` is the first of MFN `next` or later.
  std::vector<WalkedRecord> beyond;
  size_t cursor = 0;
  std::vector<int64_t> named;           // places of the copies where another entry points, sorted
  std::vector<int64_t> rebuilt_strays;  // records rebuilt under their entry's MFN
  // The bytes [window_start, window_start + window_fill) of the master
  // file at `view`, inside `window`; the next stretch read ahead into
  // `ahead` while the window is worked through (a base whose MFN order is
  // its file order reads it straight on).
  std::unique_ptr<uint8_t[]> window;
  std::unique_ptr<uint8_t[]> ahead;
  uint8_t* view = nullptr;
  int64_t window_start = 0;
  int64_t window_fill = 0;
  PlainRead ahead_read;
  // A jump away from the window (an entry or a copy elsewhere), read apart
  // so that the window and what is read ahead survive it.
  std::unique_ptr<uint8_t[]> jump;
  int64_t jump_start = 0;
  int64_t jump_fill = 0;
  int error = 0;  // the first read error (DOS), with its words
  std::string error_text;
  Recovery() = default;
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;
  ~Recovery();
};

// Starts choosing the records of the audited base whose master file is
// `master` (the file the audit read). Returns 0, or the DOS error of a
// master file that cannot be opened or read (r.error_text says what), or
// kErrHeapOverflow. REQUIRES: the audit succeeded, with keep_beyond.
int StartRecovery(const BaseAudit& audit, const std::string& master, Recovery& r);

// Chooses MFN r.next into `choice` and moves on. False after the highest
// MFN, or on a read error of the master file (r.error set).
bool ChooseNext(Recovery& r, MfnChoice& choice);

// Makes ChooseNext go on from MFN `mfn` (1 to plan.highest + 1). The
// choice of an MFN depends on no other MFN's, so that parts of a base can
// be chosen apart, each by a recovery of its own (on threads of their
// own: a recovery only reads the audit).
void ChooseFrom(Recovery& r, int32_t mfn);

// Copies `count` bytes of the data of field `field` of `choice` (the last
// one ChooseNext gave), from its byte `from` on, into `out`. False on a
// read error (r.error set). REQUIRES: the bytes lie inside the field.
bool CopyFieldBytes(Recovery& r, const MfnChoice& choice, size_t field, int64_t from, uint8_t* out,
                    size_t count);

// The bytes of a kept record whose fields were left out, as they lie in
// the master file (its leader, directory and data, every field inside it):
// valid until the next call of the recovery. REQUIRES: choice.fields_omitted,
// choice the last one ChooseNext gave.
const uint8_t* KeptRecordBytes(const Recovery& r, const MfnChoice& choice);

// The same bytes where they lie in the window over the master file,
// without a copy: valid until the next call that takes `r`. nullptr on a
// read error (r.error set). REQUIRES: the bytes lie inside the field, and
// count <= kRecoveryWindowBytes.
const uint8_t* ViewFieldBytes(Recovery& r, const MfnChoice& choice, size_t field, int64_t from,
                              size_t count);

// Adds the records `part` rebuilt under the MFN of the entry that pointed
// at them to `r`'s, so that StraysLeft(r) leaves them out when parts of
// the base were chosen by other recoveries.
void TakeRebuiltStrays(Recovery& r, const Recovery& part);

// The records whose MFN fits no slot, but those rebuilt under the MFN of
// the entry that pointed at them. Call once every MFN is chosen.
std::vector<WalkedRecord> StraysLeft(const Recovery& r);

// The choice's reason in a sentence ("the entry is 0; the newest copy
// found, at block 12 offset 40, taken"), "" for an MFN kept as it was.
std::string ChoiceReason(const Recovery& r, const MfnChoice& choice);

// True when the choice leaves the MFN as it was: kept, deleted or unused,
// with no repair at all.
bool CameThroughAsItWas(const MfnChoice& choice);

}  // namespace sonda
