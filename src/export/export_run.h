// The export of one base, from the names the user gave to FILE in place:
// the refusals before anything is written, the audit of the base, the
// text-mode transfer undone where the base reads far better so, the record
// chosen for every MFN as a salvage chooses it (recovery/recovery.h), and
// each record written in MFN order by the format (export/export_records.h)
// into a file that has no name until the end: FILE is then the whole
// export, or as it was. With "-" the records stream to standard output
// instead, and what must be decided before the first byte (whether the
// data are UTF-8) is decided by a first pass over the records. The base
// is only ever read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audit.h"
#include "export/export_records.h"
#include "recovery/recovery.h"

namespace sonda {

// Exit statuses.
constexpr int kExportWhole = 0;       // every record written as it is
constexpr int kExportRepaired = 1;    // written with repairs, nothing lost
constexpr int kExportIncomplete = 2;  // something could not be written
constexpr int kExportFailed = 3;      // the base unreadable, or FILE not written
constexpr int kExportUsage = 4;       // a command line, a name or data that cannot be used
constexpr int kExportInterrupted = 130;

struct ExportOptions {
  std::string base;
  std::string file;  // "-": standard output
  FormatOptions format;
  std::string report;                       // the report's file; "": standard error
  int out_fd = 1;                           // standard output, for "-"
  int err_fd = 2;                           // standard error, checked against the base's files
  const std::atomic<bool>* stop = nullptr;  // stop soon once true
  // The threads that read a large base at once: 0 one per processor (at
  // most 8), 1 this one alone.
  int threads = 0;
};

// Bits of ExportReport::fate_of besides the outcome (its low 3 bits).
constexpr uint8_t kFateWritten = 0x08;      // the record is in FILE
constexpr uint8_t kFateNotInFormat = 0x10;  // an inactive record the format leaves out
constexpr uint8_t kFateLeftOut = 0x20;      // what ISO 2709 cannot hold
constexpr uint8_t kFateOldCopy = 0x80;      // a deleted MFN whose old copy remains

constexpr size_t kExportDetails = 20;
struct ExportDetail {
  int32_t mfn = 0;
  Outcome outcome = Outcome::Lost;
  std::string reason;
};

struct ExportReport {
  int status = kExportWhole;
  std::string message;        // why the run ended early or failed
  bool refused_text = false;  // status 4 for data that are not UTF-8
  bool quiet = false;         // standard error is a file of the base: write nothing there
  BaseFiles source;
  BaseLayout source_layout;
  bool layout_unknown = false;
  bool master_undone = false;  // read with its CR LF pairs made LF
  bool xref_undone = false;
  int64_t master_pairs = 0;
  int64_t xref_pairs = 0;
  RecoveryPlan plan;
  int64_t outcomes[kOutcomes] = {};
  int64_t repairs[kRepairs] = {};
  int64_t old_copies = 0;
  int64_t written_active = 0;
  int64_t written_inactive = 0;
  int64_t lines_without_record = 0;  // JSON Lines with `all`
  int64_t not_in_format = 0;
  int64_t left_out = 0;
  int64_t file_bytes = 0;               // written to FILE or standard output
  // Per MFN (index mfn - 1) up to the highest the base holds anything of
  // (RecoveryPlan::highest_held), so that a next MFN claimed far past it
  // takes no memory: the MFNs after them are unused, without a repair
  // (FateOf, RepairsOf).
  std::vector<uint8_t> fate_of;         // Outcome | kFate bits
  std::vector<uint32_t> repairs_of;     // Repair bits
  std::vector<ExportDetail> losses;     // the first kExportDetails partial or lost MFNs
  std::vector<ExportDetail> left_outs;  // the first kExportDetails left out, with why
  std::vector<WalkedRecord> strays;
  bool planned = false;  // the base was read and its MFNs settled
  bool written = false;  // FILE in place, or the stream ended whole
};

// ExportReport::fate_of and repairs_of of MFN `mfn` (1 to the plan's
// highest).
inline uint8_t FateOf(const ExportReport& report, int32_t mfn) {
  return size_t(mfn) <= report.fate_of.size() ? report.fate_of[size_t(mfn - 1)]
                                              : uint8_t(Outcome::Unused);
}
inline uint32_t RepairsOf(const ExportReport& report, int32_t mfn) {
  return size_t(mfn) <= report.repairs_of.size() ? report.repairs_of[size_t(mfn - 1)] : 0;
}

// Told of the run as it goes, for a report that streams.
class ExportListener {
 public:
  virtual void Planned(const ExportReport& report, const ExportOptions& options) = 0;
  // An MFN chosen, and what became of its record.
  virtual void Chosen(const Recovery& recovery, const MfnChoice& choice,
                      const WriteResult& result) = 0;

 protected:
  ~ExportListener() = default;
};

// Finds the base and refuses the names that cannot be used: FILE or the
// report naming a file of the base (another path, a link, a hard link, in
// any letter case) or each other, or a directory; standard output (for
// "-") or standard error open on a file of the base. False with the
// status and message in `report`; report.source is then set when the
// base was found. Nothing is written.
bool CheckExportNames(const ExportOptions& options, ExportReport& report);

// Runs the export of the base CheckExportNames found; the report says how
// it went and gives the exit status.
void RunExport(const ExportOptions& options, ExportListener* listener, ExportReport& report);

// The exit status of a run that went to its end: 0, 1 or 2.
int StatusOfExport(const ExportReport& report);

// Repairs that change nothing of what an export writes: a lock cleared,
// an entry's flags, a deleted MFN's entry written without the shift.
constexpr uint32_t kRepairsNoneInExport = kRepairUnlocked | kRepairEntryFlags | kRepairDeletedEntry;

}  // namespace sonda
