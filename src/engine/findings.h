// What a scan finds: the fixed finding codes with their severities, one
// finding as plain data, and the store that keeps a base's findings in
// bounded memory (a scratch file takes what does not fit), with the tallies
// a summary needs: counts per code, the first MFNs of each, and the worst
// finding of each run of master blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/files.h"

namespace sonda {

enum class Severity : uint8_t { Info = 0, Warning = 1, Damage = 2 };

enum class FindingCode : uint8_t {
  // damage
  PointerBlockZero,
  PointerPastEnd,
  PointerIntoControl,
  LeaderMfnMismatch,
  LeaderBaseMismatch,
  RecordPastEnd,
  RecordLengthShort,
  FieldOutsideRecord,
  StatusMismatch,
  SharedRecord,
  XrefBlockNumber,
  XrefShort,
  XrefLostRecord,
  ControlNextMfn,
  ControlNextPosition,
  MasterPartialBlock,
  LayoutUnknown,
  // warning
  RecordLocked,
  PointerUnshiftedDeleted,
  Vanished,
  // info
  RecoverableDeleted,
  OldVersions,
  StatusChanged,
  LengthChanged,
};
constexpr int kFindingCodes = int(FindingCode::LengthChanged) + 1;

// "pointer-block-zero", ...
const char* CodeName(FindingCode code);
Severity SeverityOf(FindingCode code);
const char* SeverityWord(Severity severity);  // "damage", "warning", "info"

// The status of an MFN as the counts and the record lines give it;
// Missing is an MFN outside the base (for a comparison with a baseline).
enum class MfnStatus : uint8_t { Active, Inactive, Deleted, Unused, Missing };
// "active", "inactive", "deleted", "unused", "missing".
const char* StatusWord(MfnStatus status);

// The ways control-next-position can disagree (Finding.a).
enum : int64_t {
  kNextNotAPlace = 1,      // b block, c offset as stored
  kNextPastEnd = 2,        // b the byte it names, c the master file's size
  kNextInsideRecord = 3,   // b the MFN, c the byte where its record ends
  kNextInsideControl = 4,  // b the byte it names
};

// One finding. The master file location is the one the entry gives for
// findings about an MFN's entry or record, the copy found for a record the
// walk found, 0/0 for findings about the cross-reference file. The values
// a to d carry what the message tells (see FindingMessage).
struct Finding {
  FindingCode code = FindingCode::PointerBlockZero;
  int32_t mfn = 0;  // 0: the finding is about no one MFN
  int32_t block = 0;
  int32_t offset = 0;
  int64_t a = 0, b = 0, c = 0, d = 0;
};

// The short message of a finding, in English.
std::string FindingMessage(const Finding& finding);

constexpr int kFirstMfnsKept = 5;
constexpr int kMapRuns = 4000;

struct CodeTally {
  int64_t count = 0;
  int kept = 0;
  Finding first[kFirstMfnsKept];  // the first findings of the code
};

// The master file as runs of blocks, each with the worst finding that
// names a block in it: at most kMapRuns runs of blocks_per_run blocks.
struct BlockRunMap {
  int64_t blocks = 0;
  int64_t blocks_per_run = 1;
  int runs = 0;
  int8_t worst[kMapRuns] = {};  // -1: no finding, else the Severity
  FindingCode worst_code[kMapRuns] = {};
};

// Sets up the map for a master file of `bytes`.
void StartBlockRunMap(int64_t bytes, BlockRunMap& map);
// The run of a block (from 1), or -1 when it is outside the file.
int RunOfBlock(const BlockRunMap& map, int64_t block);

// The findings of one base, in the order they were added. Up to
// kFindingsInMemory stay in memory; the older ones go to a scratch file.
constexpr int kFindingsInMemory = 4096;

struct FindingStore {
  std::vector<Finding> recent;  // grows up to kFindingsInMemory
  ScratchFile spill;
  int64_t spilled = 0;
  int error = 0;  // the first error of the scratch file (DOS number)
  CodeTally tallies[kFindingCodes];
  int64_t by_severity[3] = {};
  BlockRunMap map;
};

// REQUIRES: the store is new or closed.
void OpenFindingStore(FindingStore& store, int64_t master_bytes);
void AddFinding(FindingStore& store, const Finding& finding);
int64_t FindingCount(const FindingStore& store);
// Gives back the memory and the scratch file.
void CloseFindingStore(FindingStore& store);

// Reads the findings back in order: Next gives them one by one.
struct FindingReader {
  const FindingStore* store = nullptr;
  int64_t next = 0;
  std::unique_ptr<Finding[]> page;
  int64_t page_start = -1;
  int page_count = 0;
  int error = 0;
};
void StartReading(const FindingStore& store, FindingReader& reader);
// False after the last one, or on a read error of the scratch file
// (reader.error).
bool NextFinding(FindingReader& reader, Finding& finding);

}  // namespace sonda
