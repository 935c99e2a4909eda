// The scan of one base: every MFN from 1 to next_mfn - 1 and every byte of
// the master file, in one pass, never stopping on damage. The cross-
// reference file is read whole; then the master file is read straight
// through once, its records checked where the entries put them and walked
// one after another in file order to find copies the entries do not point
// at. The result is plain data (counts, findings, per-MFN values), for the
// text and JSON writers and any other.
//
// Memory: at most 16 bytes per MFN (the entries, each record's length,
// field count and flags, and an index by place while the master file is
// read) plus fixed buffers; findings beyond a few thousand go to a scratch
// file. No globals: bases may be scanned on several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/baseline.h"
#include "engine/findings.h"
#include "engine/scan_layout.h"

namespace sonda {

// A base as the user named it or as it was found below a directory.
struct BaseFiles {
  std::string shown;   // the base: a path without extension
  std::string master;  // the .mst file (any letter case of the extension)
  std::string xref;    // the .xrf file
};

// Bits of MfnTable::flags.
enum : uint8_t {
  kMfnLeaderRead = 1,      // lengths/fields hold the leader at the entry's place
  kMfnCopySeen = 2,        // a deleted or unused MFN: lengths/fields hold a copy's place
  kMfnDamaged = 4,         // a damage finding names the MFN
  kMfnWarned = 8,          // a warning names it
  kMfnUnshiftedDeleted = 16,  // the entry is -2048 in a base with a shift
};

// Per MFN, for MFNs 1 to count (index mfn - 1).
struct MfnTable {
  int32_t count = 0;
  std::unique_ptr<int32_t[]> entries;
  std::unique_ptr<int32_t[]> lengths;  // the leader's record length, or a copy's block
  std::unique_ptr<int16_t[]> fields;   // the leader's field count, or a copy's offset
  std::unique_ptr<uint8_t[]> flags;
};

struct ScanCounts {
  int64_t active = 0;
  int64_t inactive = 0;
  int64_t deleted = 0;
  int64_t unused = 0;  // BlockZero entries among them
};

// What the walk in file order met.
struct WalkStats {
  int64_t records = 0;          // leaders that passed as records
  int64_t skipped_stretches = 0;  // rests of blocks skipped that were not all zeros
  int64_t old_versions = 0;     // copies that are not the current record of their MFN
};

enum class Verdict : uint8_t { Clean, Warnings, Damaged };

struct ScanResult {
  std::string base;
  // Set when the base could not be read: the DOS error and what was read.
  int error = 0;
  std::string error_text;
  bool interrupted = false;

  BaseLayout layout;
  bool layout_unknown = false;  // records were found and none fitted any layout
  ControlRecord control;        // next_offset is unsigned 16-bit: see NextOffsetOf
  int64_t master_bytes = 0;
  int64_t xref_bytes = 0;

  MfnTable mfns;
  ScanCounts counts;
  WalkStats walk;
  FindingStore findings;
  Verdict verdict = Verdict::Clean;
};

// The fixed buffers a scan reads in, kept by a thread from one base to the
// next (each scan would otherwise take them from the system and give them
// back). Taken on first use.
// An MFN and its place in the master file (x 2, plus 1 for an active entry).
struct PlacedMfn {
  int64_t key = 0;
  uint32_t mfn = 0;
};

struct ScanBuffers {
  unsigned char* view = nullptr;       // the stretch of the master file in view, page aligned
  std::unique_ptr<PlacedMfn[]> placed;  // the MFNs of one stretch by place
  std::unique_ptr<uint8_t[]> chunk;  // a piece of the cross-reference file
  ScanBuffers() = default;
  ScanBuffers(const ScanBuffers&) = delete;
  ScanBuffers& operator=(const ScanBuffers&) = delete;
  ~ScanBuffers();
};

struct ScanSettings {
  const BaselineSection* baseline = nullptr;   // compare with it when set
  const std::atomic<bool>* cancel = nullptr;   // stop soon once it is true
  std::atomic<int64_t>* progress = nullptr;    // bytes read are added to it
  ScanBuffers* buffers = nullptr;              // nullptr: the scan's own
};

// Scans the base into `result`. False when it could not be read (result.error
// and error_text say why) or the scan was cancelled (result.interrupted).
bool ScanBase(const BaseFiles& files, const ScanSettings& settings, ScanResult& result);

// The control record's next offset, an unsigned 16-bit number.
inline int32_t NextOffsetOf(const ScanResult& result) {
  return uint16_t(result.control.next_offset);
}

// The status of an MFN from its entry; Missing outside 1..count.
MfnStatus StatusOfMfn(const ScanResult& result, int32_t mfn);
// The status an entry's place gives: BlockZero counts as unused.
MfnStatus MfnStatusOf(const EntryPlace& place);
// Where the entry of an MFN puts it. REQUIRES: 1 <= mfn <= count.
EntryPlace PlaceOfMfn(const ScanResult& result, int32_t mfn);

// The exit status a base gives: 0 clean, 1 warnings, 2 damage, 3 unreadable.
int ExitStatusOf(const ScanResult& result);

// A DOS error number in words, for messages: "file not found" (the table
// of runtime_errors.h).
const char* DosErrorText(int error);

// Gives back the memory of the per-MFN table and the findings.
void ReleaseScan(ScanResult& result);

}  // namespace sonda
