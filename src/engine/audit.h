// The audit of one base, for every program that reads bases through it:
// every MFN from 1 to next_mfn - 1 and every byte of the master file, in
// one pass, never stopping on damage. The cross-reference file is read
// whole; then the master file is read straight through once, its records
// checked where the entries put them and walked one after another in file
// order to find the copies the entries do not point at. The result is plain
// data: per MFN its status, the record chosen for it and the newest sound
// copy elsewhere; the counts, the findings and the verdict. The engine
// knows no output format and no command line.
//
// Memory: 16 bytes per MFN (the entries, each record's length, field count
// and flags, the place of a copy and a count of the others) plus, while the
// master file is read, 4 more for an index by place, plus fixed buffers;
// findings beyond a few thousand go to a scratch file. No globals: bases may
// be audited on several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/entry_place.h"
#include "engine/findings.h"

namespace sonda {

// A base as the user named it or as it was found below a directory.
struct BaseFiles {
  std::string shown;   // the base: a path without extension
  std::string master;  // the .mst file (any letter case of the extension)
  std::string xref;    // the .xrf file
};

// Bits of MfnTable::flags.
enum : uint8_t {
  kMfnLeaderRead = 1,         // lengths/fields hold the leader at the entry's place
  kMfnCopySeen = 2,           // a deleted or unused MFN: lengths/fields hold a copy's place
  kMfnDamaged = 4,            // a damage finding names the MFN
  kMfnWarned = 8,             // a warning names it
  kMfnUnshiftedDeleted = 16,  // the entry is -2048 in a base with a shift
};

// Memory taken with calloc: pages the audit never writes are never touched.
struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};

// A copy's byte offset in the master file as 32 bits: (offset >> shift) +
// 1, 0 for none; the shift is the smallest that fits the master file's
// size, 0 below 4 GiB. A copy whose offset the shift would cut is counted
// among the other copies.
using CopyPlace = uint32_t;
constexpr int kMostOtherCopies = 255;

// Per MFN, for MFNs 1 to count (index mfn - 1).
struct MfnTable {
  int32_t count = 0;
  std::unique_ptr<int32_t[]> entries;
  std::unique_ptr<int32_t[]> lengths;  // the leader's record length, or a copy's block
  std::unique_ptr<int16_t[]> fields;   // the leader's field count, or a copy's offset
  std::unique_ptr<uint8_t[]> flags;
  // The newest copy (last in file order) the walk found of the MFN that
  // checks out and is not where its entry puts the record, and how many
  // other copies it found (held at kMostOtherCopies). A copy checks out
  // when its leader passes as a record (an MFN, a base that fits its field
  // count, a length no shorter than the base, status 0 or 1, inside the
  // file) and its directory and data lie inside it.
  std::unique_ptr<CopyPlace[], FreeMemory> copies;
  std::unique_ptr<uint8_t[], FreeMemory> other_copies;
  uint8_t copy_shift = 0;
};

struct MfnCounts {
  int64_t active = 0;
  int64_t inactive = 0;
  int64_t deleted = 0;
  int64_t unused = 0;  // BlockZero entries among them
};

// What the walk in file order met.
struct WalkStats {
  int64_t records = 0;            // leaders that passed as records
  int64_t skipped_stretches = 0;  // rests of blocks skipped that were not all zeros
  int64_t old_versions = 0;       // copies that are not the current record of their MFN
};

enum class Verdict : uint8_t { Clean, Warnings, Damaged };

// A record the walk found, by the MFN its leader carries and where it starts.
struct WalkedRecord {
  int64_t at = 0;
  int32_t mfn = 0;
};

// What lies past the table's MFNs (1 to MfnTable::count), kept only when
// AuditSettings::keep_beyond asks for it: a program that rebuilds a base
// from what it holds needs the MFNs whose entries lie past the control
// record's next MFN and the records whose MFN has no entry at all; a scan
// reports them as findings and keeps nothing.
struct BeyondTable {
  // The entries of MFNs count + 1 on (index mfn - count - 1) that the
  // cross-reference file holds, up to the last that is not 0.
  std::vector<int32_t> entries;
  // The records the walk found whose MFN lies outside 1..count and that
  // check out as a copy does (MfnTable::copies), in file order.
  std::vector<WalkedRecord> records;
  // The records the walk found of an MFN of the table where the entry of
  // another MFN puts its record (a leader that carries another MFN, or an
  // entry aimed at another MFN's record), in file order: copies that may
  // be no superseded version of their MFN.
  std::vector<WalkedRecord> named_copies;
};

struct BaseAudit {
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
  BeyondTable beyond;  // with AuditSettings::keep_beyond
  MfnCounts counts;
  WalkStats walk;
  FindingStore findings;
  Verdict verdict = Verdict::Clean;
};

// One MFN as an earlier audit left it (a baseline's record).
struct BaselineRecord {
  int32_t mfn = 0;
  MfnStatus status = MfnStatus::Missing;
  int64_t length = 0;
};

enum class BaselineStep : uint8_t { Record, End, Broken };

// Where an audit takes a baseline's records from, to compare the base with.
class BaselineSource {
 public:
  // The next record, in rising MFN order; End after the last one; Broken
  // when the source can no longer be read.
  virtual BaselineStep Next(BaselineRecord& record) = 0;
  // After Broken: the DOS error number, and in `text` what the audit's
  // error text says.
  virtual int Problem(std::string& text) = 0;

 protected:
  ~BaselineSource() = default;
};

// The fixed buffers an audit reads in, kept by a thread from one base to
// the next (each audit would otherwise take them from the system and give
// them back). Taken on first use.
// An MFN and its place in the master file (x 2, plus 1 for an active entry).
// Left unset where it is made: a thread's buffer of them is only written
// as a step's MFNs are sorted, so a scan of a small base never touches the
// pages of the rest.
struct PlacedMfn {
  int64_t key;
  uint32_t mfn;
};

struct AuditBuffers {
  unsigned char* view = nullptr;        // the stretch of the master file in view, page aligned
  std::unique_ptr<PlacedMfn[]> placed;  // the MFNs of one stretch by place
  std::unique_ptr<uint8_t[]> chunk;     // a piece of the cross-reference file
  AuditBuffers() = default;
  AuditBuffers(const AuditBuffers&) = delete;
  AuditBuffers& operator=(const AuditBuffers&) = delete;
  ~AuditBuffers();
};

struct AuditSettings {
  BaselineSource* baseline = nullptr;        // compare with it when set
  const std::atomic<bool>* stop = nullptr;   // stop soon once it is true
  std::atomic<int64_t>* progress = nullptr;  // bytes read are added to it
  AuditBuffers* buffers = nullptr;           // nullptr: the audit's own
  bool keep_beyond = false;                  // fill BaseAudit::beyond
};

// Audits the base into `audit`. False when it could not be read
// (audit.error and error_text say why) or the audit was stopped
// (audit.interrupted).
bool AuditBase(const BaseFiles& files, const AuditSettings& settings, BaseAudit& audit);

// Gives back the memory of the per-MFN table and the findings.
void ReleaseAudit(BaseAudit& audit);

// The control record's next offset, an unsigned 16-bit number.
inline int32_t NextOffsetOf(const BaseAudit& audit) { return uint16_t(audit.control.next_offset); }

// Where the entry of an MFN puts it. REQUIRES: 1 <= mfn <= count.
inline EntryPlace PlaceOfMfn(const BaseAudit& audit, int32_t mfn) {
  return PlaceOfEntry(audit.mfns.entries[size_t(mfn - 1)], audit.layout.shift);
}
// The status of an MFN from its entry; Missing outside 1..count.
inline MfnStatus StatusOfMfn(const BaseAudit& audit, int32_t mfn) {
  if (mfn < 1 || mfn > audit.mfns.count) return MfnStatus::Missing;
  return MfnStatusOf(PlaceOfMfn(audit, mfn));
}

// What the audit settled about one MFN, for a program that goes on to read
// its records.
struct MfnAudit {
  MfnStatus status = MfnStatus::Missing;
  EntryPlace entry;          // where its entry puts it
  int64_t record_at = -1;    // the byte of the record chosen (the entry's); -1: none
  bool leader_read = false;  // the leader there was read: its length and field count
  int32_t record_length = 0;
  int16_t field_count = 0;
  bool damaged = false;         // a damage finding names the MFN
  bool warned = false;          // a warning names it
  int64_t newest_copy_at = -1;  // the newest sound copy elsewhere (MfnTable::copies); -1: none
  int other_copies = 0;         // the other copies the walk found, at most kMostOtherCopies
};
// The MFN's facts; those of a Missing MFN outside 1..count.
MfnAudit AuditOfMfn(const BaseAudit& audit, int32_t mfn);

// The byte offset a copy place stands for, or -1 for none.
inline int64_t CopyOffset(const MfnTable& table, CopyPlace place) {
  return place == 0 ? -1 : int64_t(place - 1) << table.copy_shift;
}

// MfnAudit::newest_copy_at alone, for a loop over every MFN.
// REQUIRES: 1 <= mfn <= count.
inline int64_t NewestCopyOf(const BaseAudit& audit, int32_t mfn) {
  return CopyOffset(audit.mfns, audit.mfns.copies[size_t(mfn - 1)]);
}

// A DOS error number in words, for messages: "file not found" (the table
// of platform/runtime_errors.h).
const char* DosErrorText(int error);

}  // namespace sonda
