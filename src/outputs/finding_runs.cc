#include "outputs/finding_runs.h"

#include <algorithm>

namespace sonda {
namespace {

// One code's sweep through its numbers, a window at a time.
struct Sweep {
  bool active = false;
  int64_t start = 0;               // the window's first number
  int64_t next_start = INT64_MAX;  // the least number past the window met in a pass
  std::vector<uint32_t> times;     // findings at each number of the window
  bool open = false;               // a run reaches the window's end and may go on
  PlaceRun run;                    // the open run
};

// The number a finding counts at for its code, or 0 for none.
int64_t NumberOf(const Finding& f, bool by_mfn) {
  if (by_mfn) return f.mfn > 0 ? f.mfn : 0;
  return f.mfn <= 0 && f.block > 0 ? f.block : 0;
}

// The runs of numbers sorted in rising order, at most `most_runs`; true
// when numbers are left after them.
bool RunsOfSorted(const std::vector<int64_t>& numbers, size_t most_runs,
                  std::vector<PlaceRun>& runs) {
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (!runs.empty() && numbers[i] <= runs.back().last + 1) {
      runs.back().last = numbers[i];
      ++runs.back().findings;
      continue;
    }
    if (runs.size() == most_runs) return true;
    runs.push_back(PlaceRun{numbers[i], numbers[i], 1});
  }
  return false;
}

// The numbers of the codes with few findings, sorted, in one reading; for
// the others, where their numbers begin, for the sweep.
void FirstPass(const FindingStore& store, size_t most_runs, int64_t sorted_findings,
               std::vector<CodeRuns>& runs, std::vector<Sweep>& sweeps) {
  std::vector<int64_t> least_mfn(size_t(kFindingCodes), INT64_MAX);
  std::vector<int64_t> least_block(size_t(kFindingCodes), INT64_MAX);
  std::vector<std::vector<int64_t>> mfns(static_cast<size_t>(kFindingCodes));
  std::vector<std::vector<int64_t>> blocks(static_cast<size_t>(kFindingCodes));
  std::vector<std::vector<int64_t>> places(static_cast<size_t>(kFindingCodes));  // of MFN findings
  FindingReader reader;
  StartReading(store, reader);
  for (Finding f; NextFinding(reader, f);) {
    const size_t c = size_t(f.code);
    const bool sorted = store.tallies[c].count <= sorted_findings;
    if (f.mfn > 0) {
      least_mfn[c] = std::min<int64_t>(least_mfn[c], f.mfn);
      if (sorted) mfns[c].push_back(f.mfn);
      if (sorted && f.block > 0) places[c].push_back(f.block);
    } else if (f.block > 0) {
      least_block[c] = std::min<int64_t>(least_block[c], f.block);
      if (sorted) blocks[c].push_back(f.block);
    }
  }
  for (size_t c = 0; c < size_t(kFindingCodes); ++c) {
    runs[c].by_mfn = least_mfn[c] != INT64_MAX;
    if (store.tallies[c].count <= sorted_findings) {
      std::vector<int64_t>& numbers = runs[c].by_mfn ? mfns[c] : blocks[c];
      std::sort(numbers.begin(), numbers.end());
      runs[c].more = RunsOfSorted(numbers, most_runs, runs[c].runs);
      if (runs[c].by_mfn && int64_t(places[c].size()) == store.tallies[c].count) {
        std::sort(places[c].begin(), places[c].end());
        if (RunsOfSorted(places[c], kMostStretches, runs[c].stretches)) runs[c].stretches.clear();
      }
      continue;
    }
    const int64_t start = runs[c].by_mfn ? least_mfn[c] : least_block[c];
    if (start == INT64_MAX) continue;
    sweeps[c].active = true;
    sweeps[c].start = start;
    sweeps[c].times.assign(size_t(kRunWindow), 0);
  }
}

// Adds what one pass put in the window to the runs; ends the sweep once
// it has `most_runs` runs or no numbers are left.
void TakeWindow(Sweep& sweep, CodeRuns& code, size_t most_runs) {
  for (int64_t i = 0; i < kRunWindow; ++i) {
    const uint32_t times = sweep.times[size_t(i)];
    const int64_t number = sweep.start + i;
    if (times > 0 && sweep.open && sweep.run.last == number - 1) {
      sweep.run.last = number;
      sweep.run.findings += times;
      continue;
    }
    if (sweep.open) {  // a gap: the run ends
      code.runs.push_back(sweep.run);
      sweep.open = false;
      if (code.runs.size() == most_runs) {
        code.more =
            sweep.next_start != INT64_MAX || std::any_of(sweep.times.begin() + i, sweep.times.end(),
                                                         [](uint32_t t) { return t > 0; });
        sweep.active = false;
        return;
      }
    }
    if (times > 0) {
      sweep.open = true;
      sweep.run = PlaceRun{number, number, times};
    }
  }
  const int64_t end = sweep.start + kRunWindow;
  if (sweep.open && sweep.run.last == end - 1 && sweep.next_start == end) {
    sweep.start = end;  // the run goes on into the next window
  } else {
    if (sweep.open) {
      code.runs.push_back(sweep.run);
      sweep.open = false;
    }
    if (sweep.next_start == INT64_MAX) {
      sweep.active = false;
      return;
    }
    if (code.runs.size() == most_runs) {
      code.more = true;  // next_start is a number past them
      sweep.active = false;
      return;
    }
    sweep.start = sweep.next_start;
  }
  sweep.next_start = INT64_MAX;
  std::fill(sweep.times.begin(), sweep.times.end(), 0);
}

}  // namespace

void GatherRuns(const FindingStore& findings, size_t most_runs, std::vector<CodeRuns>& runs,
                int64_t sorted_findings) {
  runs.assign(size_t(kFindingCodes), CodeRuns{});
  std::vector<Sweep> sweeps(static_cast<size_t>(kFindingCodes));
  FirstPass(findings, most_runs, sorted_findings, runs, sweeps);
  for (int pass = 0; pass < kMostRunPasses; ++pass) {
    if (std::none_of(sweeps.begin(), sweeps.end(), [](const Sweep& s) { return s.active; })) {
      return;
    }
    FindingReader reader;
    StartReading(findings, reader);
    for (Finding f; NextFinding(reader, f);) {
      Sweep& sweep = sweeps[size_t(f.code)];
      if (!sweep.active) continue;
      const int64_t number = NumberOf(f, runs[size_t(f.code)].by_mfn);
      if (number < sweep.start) continue;  // 0, or a window already taken
      if (number < sweep.start + kRunWindow) {
        ++sweep.times[size_t(number - sweep.start)];
      } else {
        sweep.next_start = std::min(sweep.next_start, number);
      }
    }
    for (size_t c = 0; c < sweeps.size(); ++c) {
      if (sweeps[c].active) TakeWindow(sweeps[c], runs[c], most_runs);
    }
  }
  // Runs too long to follow to their end: what is known, and that more is.
  for (size_t c = 0; c < sweeps.size(); ++c) {
    if (sweeps[c].active) runs[c].more = true;
  }
}

}  // namespace sonda
