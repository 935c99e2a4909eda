// Where a base's findings of each code are, for the code's line of the
// summary: the MFNs they name (or, of a code whose findings name none, the
// blocks of the master file they lie in) in rising order, as runs of
// neighbours ("MFN 700-719", "blocks 12-92"), each with how many findings
// fell in it. Exact whatever order the findings came in, in bounded
// memory: the numbers of a code of few findings are sorted; those of a
// code of more are read again a window of numbers at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/findings.h"

namespace sonda {

struct PlaceRun {
  int64_t first = 0, last = 0;
  int64_t findings = 0;
};

struct CodeRuns {
  bool by_mfn = false;         // the runs are of MFNs, else of blocks
  std::vector<PlaceRun> runs;  // the lowest runs, at most as many as asked
  bool more = false;           // there are numbers past them
  // Of a code whose findings name MFNs, the stretches of neighbouring
  // blocks its findings lie in, when they lie in kMostStretches or fewer
  // and every finding names a block (a stretch of the master file that
  // lost its records, say); else none. Of a code of few findings only.
  std::vector<PlaceRun> stretches;
};
constexpr size_t kMostStretches = 2;

// The most findings of a code whose numbers are sorted in memory.
constexpr int64_t kSortedFindings = 64 * 1024;
// Numbers a window holds, and the most times the findings are read again.
constexpr int64_t kRunWindow = 16 * 1024;
constexpr int kMostRunPasses = 64;

// The runs of every code (indexed by FindingCode), at most `most_runs`
// each; a code whose runs go on past what kMostRunPasses windows reach
// ends with `more` instead. Codes of more than `sorted_findings` findings
// are swept.
void GatherRuns(const FindingStore& findings, size_t most_runs, std::vector<CodeRuns>& runs,
                int64_t sorted_findings = kSortedFindings);

}  // namespace sonda
