#include "outputs/html_page_data.h"

#include <algorithm>

namespace sonda {
namespace {

// Appends a segment, joined to the last one when both are of the same
// single status.
void AddSegment(std::vector<StripSegment>& strip, const StripSegment& segment) {
  if (!strip.empty() && segment.status != StripStatus::Mixed &&
      strip.back().status == segment.status) {
    strip.back().length += segment.length;
    return;
  }
  strip.push_back(segment);
}

StripStatus StatusOfPlace(const EntryPlace& place, uint8_t flags) {
  if ((flags & kMfnDamaged) != 0) return StripStatus::Damaged;
  switch (place.state) {
    case EntryState::Active:
      return StripStatus::Active;
    case EntryState::Inactive:
      return StripStatus::Inactive;
    case EntryState::Deleted:
      return StripStatus::Deleted;
    case EntryState::Unused:
    case EntryState::BlockZero:
      break;
  }
  return StripStatus::Unused;
}

void AddToCell(int32_t mfn, bool damaged, MapCell& cell) {
  if (cell.mfns == 0 || mfn < cell.first_mfn) cell.first_mfn = mfn;
  if (mfn > cell.last_mfn) cell.last_mfn = mfn;
  ++cell.mfns;
  if (damaged) ++cell.damaged;
}

// The slices, from their counts: a slice of one status is a run of it.
void SlicesToStrip(const std::vector<StripSegment>& slices, std::vector<StripSegment>& strip) {
  strip.clear();
  for (StripSegment slice : slices) {
    for (int s = 0; s < kStripStatuses; ++s) {
      if (slice.counts[s] == slice.length) slice.status = StripStatus(s);
    }
    if (slice.status != StripStatus::Mixed) std::fill(slice.counts, slice.counts + 5, 0);
    AddSegment(strip, slice);
  }
}

// `length` MFNs of `status` at the end of the strip's runs; false when
// they would make more runs than the strip holds.
bool AddToStrip(StripStatus status, int32_t length, std::vector<StripSegment>& strip) {
  if (strip.empty() || strip.back().status != status) {
    if (strip.size() == size_t(kStripSegments)) return false;
    strip.push_back(StripSegment{status, 0, {}});
  }
  strip.back().length += length;
  return true;
}

// `count` unused MFNs into the slices from `slice` on, each slice taking
// up to `slice_mfns`.
void AddUnusedStretch(int64_t count, int32_t slice_mfns, std::vector<StripSegment>& slices,
                      size_t& slice) {
  while (count > 0) {
    if (slices[slice].length == slice_mfns) ++slice;
    const int32_t take = int32_t(std::min<int64_t>(count, slice_mfns - slices[slice].length));
    slices[slice].length += take;
    slices[slice].counts[int(StripStatus::Unused)] += take;
    count -= take;
  }
}

}  // namespace

const char* StripWord(StripStatus status) {
  switch (status) {
    case StripStatus::Active:
      return StatusWord(MfnStatus::Active);
    case StripStatus::Inactive:
      return StatusWord(MfnStatus::Inactive);
    case StripStatus::Deleted:
      return StatusWord(MfnStatus::Deleted);
    case StripStatus::Unused:
      return StatusWord(MfnStatus::Unused);
    case StripStatus::Damaged:
      return "damaged";
    case StripStatus::Mixed:
      break;
  }
  return "mixed";
}

char StripLetter(StripStatus status) {
  static const char kLetters[] = "aiduxm";  // in the order of StripStatus
  return kLetters[int(status)];
}

void StartBlockRunMap(int64_t bytes, BlockRunMap& map) {
  map.blocks = bytes <= 0 ? 0 : (bytes + kBlockBytes - 1) / kBlockBytes;
  const int64_t runs = map.blocks < kMapRuns ? map.blocks : kMapRuns;
  map.blocks_per_run = runs == 0 ? 1 : (map.blocks + runs - 1) / runs;
  map.runs = int((map.blocks + map.blocks_per_run - 1) / map.blocks_per_run);
}

int RunOfBlock(const BlockRunMap& map, int64_t block) {
  if (block < 1 || block > map.blocks) return -1;
  return int((block - 1) / map.blocks_per_run);
}

void ShareFindings(const int64_t counts[kFindingCodes], int64_t budget,
                   int64_t listed[kFindingCodes]) {
  // Water filling: the codes in rising order of count each take their all
  // while that fits an equal share of what is left.
  int order[kFindingCodes];
  for (int c = 0; c < kFindingCodes; ++c) order[c] = c;
  std::stable_sort(order, order + kFindingCodes,
                   [&](int a, int b) { return counts[a] < counts[b]; });
  int64_t left = budget;
  for (int k = 0; k < kFindingCodes; ++k) {
    const int c = order[k];
    const int64_t share = left / (kFindingCodes - k);
    listed[c] = std::min(counts[c], share);
    left -= listed[c];
  }
}

// One pass over the MFNs, each entry decoded once: the MFNs of each cell,
// the runs of one status while there are few enough, and the slices all
// along (fixed memory), for when there are not.
void BuildCellsAndStrip(const BaseAudit& result, PageData& data) {
  StartBlockRunMap(result.master_bytes, data.map);
  const BlockRunMap& map = data.map;
  const int32_t count = result.mfns.count;
  data.cells.assign(size_t(map.runs), MapCell{});
  data.strip.clear();
  data.slice_mfns = int32_t((int64_t(count) + kStripSegments - 1) / kStripSegments);
  if (data.slice_mfns < 1) data.slice_mfns = 1;
  std::vector<StripSegment> slices(
      size_t((int64_t(count) + data.slice_mfns - 1) / data.slice_mfns));
  for (StripSegment& slice : slices) slice.status = StripStatus::Mixed;
  bool runs_fit = true;
  // Records mostly follow one another in MFN order: the run of the last
  // one is kept, and found again only for a block outside it.
  int64_t run_first = 1, run_last = 0;
  int run = -1;
  size_t slice = 0;
  for (int32_t mfn = 1; mfn <= count; ++mfn) {
    // The MFNs the table holds nothing about are unused, in one stretch:
    // a cross-reference file of holes does not cost a step per MFN.
    const int32_t kept = NextKeptMfn(result.mfns, mfn);
    if (kept > mfn) {
      AddUnusedStretch(int64_t(kept) - mfn, data.slice_mfns, slices, slice);
      if (runs_fit) runs_fit = AddToStrip(StripStatus::Unused, kept - mfn, data.strip);
      mfn = kept;
      if (mfn > count) break;
    }
    const size_t i = size_t(mfn - 1);
    const uint8_t flags = result.mfns.flags[i];
    const EntryPlace place = PlaceOfEntry(result.mfns.entries[i], result.layout.shift);
    if (HasRecord(place)) {
      if (place.block < run_first || place.block > run_last) {
        run = RunOfBlock(map, place.block);
        run_first = int64_t(run) * map.blocks_per_run + 1;
        run_last = run < 0 ? 0 : run_first + map.blocks_per_run - 1;
      }
      if (run >= 0) AddToCell(mfn, (flags & kMfnDamaged) != 0, data.cells[size_t(run)]);
    }
    const StripStatus status = StatusOfPlace(place, flags);
    if (slices[slice].length == data.slice_mfns) ++slice;
    ++slices[slice].length;
    ++slices[slice].counts[int(status)];
    if (runs_fit) runs_fit = AddToStrip(status, 1, data.strip);
  }
  data.strip_sliced = !runs_fit;
  if (runs_fit) {
    data.slice_mfns = 1;
    return;
  }
  SlicesToStrip(slices, data.strip);
}

void CountCellFinding(const BlockRunMap& map, const Finding& finding, std::vector<MapCell>& cells) {
  const int run = RunOfBlock(map, finding.block);
  if (run < 0 || size_t(run) >= cells.size()) return;
  MapCell& cell = cells[size_t(run)];
  ++cell.findings;
  const int8_t severity = int8_t(SeverityOf(finding.code));
  if (severity > cell.worst) {
    cell.worst = severity;
    cell.worst_code = finding.code;
  }
}

}  // namespace sonda
