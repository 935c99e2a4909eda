// The findings of one base (their codes and what they hold: finding_codes.h)
// kept in bounded memory: a scratch file takes what does not fit. With
// them the tallies a summary needs: counts per code and per severity, and
// the first findings of each code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/finding_codes.h"
#include "files/files.h"

namespace sonda {

constexpr int kFirstMfnsKept = 5;

struct CodeTally {
  int64_t count = 0;
  int kept = 0;
  Finding first[kFirstMfnsKept];  // the first findings of the code
};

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
};

// REQUIRES: the store is new or closed.
void OpenFindingStore(FindingStore& store);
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
