// What the damage map page holds of one scanned base, worked out from its
// audit in bounded memory and bounded size whatever the base's size:
// the map's cells (one per run of blocks, at most kMapRuns), the MFN strip
// as runs of one status (or, when there would be too many, as slices of
// the MFN range with the count of each status), and how many findings of
// each code the page lists (the counts stay exact; the lists are capped).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audit.h"

namespace sonda {

constexpr int kMapRuns = 4000;

// The master file as runs of blocks: at most kMapRuns runs of
// blocks_per_run blocks, a cell of the map each.
struct BlockRunMap {
  int64_t blocks = 0;
  int64_t blocks_per_run = 1;
  int runs = 0;
};

// Sets up the map for a master file of `bytes`.
void StartBlockRunMap(int64_t bytes, BlockRunMap& map);
// The run of a block (from 1), or -1 when it is outside the file.
int RunOfBlock(const BlockRunMap& map, int64_t block);

// One cell of the map: a run of blocks, and the worst finding that names
// a block in it (the first of the most severe).
struct MapCell {
  int8_t worst = -1;  // -1: no finding, else the Severity
  FindingCode worst_code = FindingCode::PointerBlockZero;
  int64_t findings = 0;   // findings that name a block of the run
  int32_t mfns = 0;       // MFNs whose entry puts their record's start in the run
  int32_t damaged = 0;    // of those, the MFNs a damage finding names
  int32_t first_mfn = 0;  // the lowest and highest of them (0 when none)
  int32_t last_mfn = 0;
};

// The statuses of the strip: an MFN is Damaged when a damage finding names
// it, else of its entry's status.
enum class StripStatus : uint8_t { Active, Inactive, Deleted, Unused, Damaged, Mixed };
constexpr int kStripStatuses = 5;  // all but Mixed

// A status in words, as the legend and the script show it: the four of an
// entry as the counts name them, and "damaged" ("mixed" for Mixed).
const char* StripWord(StripStatus status);
// A status's letter in the strip's code and in its class ("m" and the
// letter): a, i, d, u, x, and m for Mixed.
char StripLetter(StripStatus status);

// A stretch of consecutive MFNs: all of one status, or (Mixed) a slice
// with the count of each.
struct StripSegment {
  StripStatus status = StripStatus::Active;
  int32_t length = 0;
  int32_t counts[kStripStatuses] = {};  // for Mixed only
};

constexpr int kStripSegments = 4000;
// Findings listed on the page per base, shared out among the codes found.
constexpr int64_t kPageFindings = 5000;

struct PageData {
  BlockRunMap map;
  std::vector<MapCell> cells;  // map.runs of them
  std::vector<StripSegment> strip;
  bool strip_sliced = false;  // the strip is in slices of `slice_mfns` MFNs
  int32_t slice_mfns = 1;
  int64_t listed[kFindingCodes] = {};  // how many findings of each code the page lists
};

// How many findings of each code to list so that no more than `budget` are
// listed: every code gets all of its findings or an equal share of what
// the codes with fewer leave, whichever is less.
void ShareFindings(const int64_t counts[kFindingCodes], int64_t budget,
                   int64_t listed[kFindingCodes]);

// The map of the master file, its cells (with the MFNs whose entries put
// their record's start in each) and the strip: runs of one status when
// there are at most kStripSegments of them, else slices of equal width
// (pure ones stay one status, and neighbours of the same status are
// joined). One pass over the MFNs; the findings of each cell are taken in
// by CountCellFinding.
void BuildCellsAndStrip(const BaseAudit& result, PageData& data);
// Counts `finding` in the cell of its block, if it has one, and keeps it as
// the cell's worst when it is more severe than the worst so far. Given
// every finding in the order they were found.
void CountCellFinding(const BlockRunMap& map, const Finding& finding, std::vector<MapCell>& cells);

}  // namespace sonda
