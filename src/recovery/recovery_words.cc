// The catalogues of the recovery's words: one row per outcome and per
// repair, the word the outputs give and what it means.
#include "recovery/recovery.h"

namespace sonda {
namespace {

struct OutcomeRow {
  Outcome outcome;
  const char* word;
};

// In the order of Outcome.
constexpr OutcomeRow kOutcomeRows[kOutcomes] = {
    {Outcome::Kept, "kept"},       {Outcome::Recovered, "recovered"}, {Outcome::Rebuilt, "rebuilt"},
    {Outcome::Partial, "partial"}, {Outcome::Lost, "lost"},           {Outcome::Deleted, "deleted"},
    {Outcome::Unused, "unused"},
};

struct RepairRow {
  Repair repair;
  const char* word;
  const char* meaning;
};

// In the order of the bits.
constexpr RepairRow kRepairRows[kRepairs] = {
    {kRepairEntryZero, "entry-zero",
     "The entry was 0 while the master file holds a record of the MFN: that record was taken."},
    {kRepairEntryBlockZero, "entry-block-zero",
     "The entry had block part 0 and an offset part, which no writer makes: a record of the MFN "
     "found elsewhere was taken."},
    {kRepairEntryPastEnd, "entry-past-end",
     "The entry put the record past the master file's end: a record of the MFN found elsewhere "
     "was taken."},
    {kRepairEntryIntoControl, "entry-into-control",
     "The entry put the record inside the control record: a record of the MFN found elsewhere "
     "was taken."},
    {kRepairEntryOtherRecord, "entry-at-other-record",
     "The entry pointed at another MFN's record: a record of this MFN found elsewhere was "
     "taken."},
    {kRepairEntryStale, "entry-stale",
     "The entry pointed at a superseded copy: the later copy of the MFN was taken."},
    {kRepairEntryMissing, "entry-missing",
     "The cross-reference file holds no entry for the MFN: a record of it found in the master "
     "file was taken."},
    {kRepairRecordDamaged, "record-damaged",
     "The record the entry pointed at does not check out: another copy of the MFN was taken."},
    {kRepairLeaderMfn, "leader-mfn",
     "The leader carried an MFN that fits no slot: the record was taken as the entry's MFN."},
    {kRepairLeaderBase, "leader-base",
     "The leader's base did not fit its field count: the base was worked out from the count."},
    {kRepairLeaderFieldCount, "leader-field-count",
     "The leader's field count did not fit its base: the count was worked out from the base."},
    {kRepairLeaderLength, "leader-length",
     "The leader's record length disagreed with its directory: the length was worked out from "
     "the directory."},
    {kRepairFieldsDropped, "fields-dropped",
     "Fields that lie outside the record or the file were left out; the others were kept."},
    {kRepairUnlocked, "unlocked", "A lock left set (a negative record length) was cleared."},
    {kRepairStatusInactive, "status-inactive",
     "The entry and the leader disagreed on the status: the record was made inactive."},
    {kRepairLeaderStatus, "leader-status",
     "The leader's status was neither 0 nor 1: the record was made inactive."},
    {kRepairEntryFlags, "entry-flags",
     "The entry had both the new and the changed flag, which the ISIS C library refuses to "
     "write: only the new flag was kept."},
    {kRepairDeletedEntry, "deleted-entry",
     "The deleted MFN's entry was written without the base's shift: it is written with it."},
};

constexpr bool RowsInBitOrder() {
  for (int k = 0; k < kRepairs; ++k) {
    if (kRepairRows[k].repair != RepairOfBit(k)) return false;
  }
  for (int k = 0; k < kOutcomes; ++k) {
    if (int(kOutcomeRows[k].outcome) != k) return false;
  }
  return true;
}
static_assert(RowsInBitOrder(), "the rows follow the bits and the outcomes");

int BitOf(Repair repair) {
  int bit = 0;
  while (bit < kRepairs && RepairOfBit(bit) != repair) ++bit;
  return bit;
}

}  // namespace

const char* OutcomeWord(Outcome outcome) { return kOutcomeRows[int(outcome)].word; }

const char* RepairWord(Repair repair) {
  const int bit = BitOf(repair);
  return bit < kRepairs ? kRepairRows[bit].word : "?";
}

const char* RepairMeaning(Repair repair) {
  const int bit = BitOf(repair);
  return bit < kRepairs ? kRepairRows[bit].meaning : "?";
}

}  // namespace sonda
