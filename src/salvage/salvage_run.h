// The salvage of one base into a clean copy, from the names the user gave
// to the copy's files in place: the refusals before anything is written,
// the audit of the source, the text-mode transfer undone where the base
// reads far better so, the records chosen (recovery/recovery.h) and
// written in MFN order into files that have no name yet in the copy's
// directory, the copy audited (it must come out clean), then named: the
// master file first, the cross-reference file last, stop signals held
// between the two renames. A stop or a fault before that leaves nothing.
// The source is only ever read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audit.h"
#include "recovery/recovery.h"
#include "recovery/source_reading.h"
#include "writer/base_writer.h"

namespace sonda {

// Exit statuses.
constexpr int kSalvageKept = 0;      // every MFN kept as it was
constexpr int kSalvageRepaired = 1;  // repairs, nothing lost
constexpr int kSalvageLost = 2;      // some data could not be saved
constexpr int kSalvageFailed = 3;    // the source unreadable, or the copy not written
constexpr int kSalvageUsage = 4;
constexpr int kSalvageInterrupted = 130;  // 128 + the stop signal

struct SalvageOptions {
  std::string base;     // BASE as given
  std::string newbase;  // NEWBASE as given: a path without extension
  // The copy's layout where it is not the source's.
  bool set_leader = false;
  LeaderKind leader = LeaderKind::P18;
  bool set_order = false;
  ByteOrder order = ByteOrder::Little;
  int shift = -1;  // -1: the source's
  bool dry_run = false;
  bool force = false;
  const std::atomic<bool>* stop = nullptr;  // stop soon once true
};

// What became of the text-mode transfer check.
// SalvageReport::outcome_of: the outcome in the low bits, and flags.
constexpr uint8_t kOutcomeMask = 0x07;
constexpr uint8_t kOldCopyRemains = 0x80;  // a deleted MFN whose old copy is in the master file
inline Outcome OutcomeOf(uint8_t outcome_of) { return Outcome(outcome_of & kOutcomeMask); }

// The first reasons of MFNs that lost data, for the text.
constexpr size_t kLossDetails = 20;
struct LossDetail {
  int32_t mfn = 0;
  Outcome outcome = Outcome::Lost;
  std::string reason;
};

struct SalvageReport {
  int status = kSalvageKept;
  std::string message;  // why the run ended early or failed (status 3, 4)
  BaseFiles source;
  std::string copy_master;  // NEWBASE.MST in the letter case of the source's extension
  std::string copy_xref;
  BaseLayout source_layout;
  bool layout_unknown = false;
  WriterLayout copy_layout;
  int64_t source_master_bytes = 0;
  int64_t source_xref_bytes = 0;
  TransferUndo undone;
  RecoveryPlan plan;
  int64_t outcomes[kOutcomes] = {};
  int64_t repairs[kRepairs] = {};
  int64_t old_copies = 0;  // deleted MFNs whose old copy remains
  // Per MFN (index mfn - 1) up to the highest the base holds anything of
  // (RecoveryPlan::highest_held), so that a next MFN claimed far past it
  // takes no memory: the MFNs after them are unused, without a repair
  // (OutcomeByteOf, RepairsOf).
  std::vector<uint8_t> outcome_of;   // Outcome | kOldCopyRemains
  std::vector<uint32_t> repairs_of;  // Repair bits
  std::vector<LossDetail> losses;    // the first kLossDetails partial or lost MFNs
  std::vector<WalkedRecord> strays;
  bool planned = false;  // the source was read and the MFNs chosen from 1 to plan.highest
  bool written = false;  // the copy's files are in place
};

// Told of the run as it goes, for output that streams.
class SalvageListener {
 public:
  // The source was read and the plan made: the layouts, the highest MFN.
  virtual void Planned(const SalvageReport& report) = 0;
  // An MFN chosen and written (copy place {0, 0}: no record in the copy).
  virtual void Chosen(const Recovery& recovery, const MfnChoice& choice, MasterPlace copy) = 0;

 protected:
  ~SalvageListener() = default;
};

// SalvageReport::outcome_of and repairs_of of MFN `mfn` (1 to the plan's
// highest).
inline uint8_t OutcomeByteOf(const SalvageReport& report, int32_t mfn) {
  return size_t(mfn) <= report.outcome_of.size() ? report.outcome_of[size_t(mfn - 1)]
                                                 : uint8_t(Outcome::Unused);
}
inline uint32_t RepairsOf(const SalvageReport& report, int32_t mfn) {
  return size_t(mfn) <= report.repairs_of.size() ? report.repairs_of[size_t(mfn - 1)] : 0;
}

// Runs the salvage; the report says how it went and gives the exit status.
void RunSalvage(const SalvageOptions& options, SalvageListener* listener, SalvageReport& report);

// The exit status of a run that went to its end: 0, 1 or 2 by what was
// chosen and repaired.
int StatusOfChoices(const SalvageReport& report);

}  // namespace sonda
