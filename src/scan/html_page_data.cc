#include "scan/html_page_data.h"

#include <algorithm>

namespace sonda {
namespace {

StripStatus PlainStatus(MfnStatus status) {
  switch (status) {
    case MfnStatus::Active:
      return StripStatus::Active;
    case MfnStatus::Inactive:
      return StripStatus::Inactive;
    case MfnStatus::Deleted:
      return StripStatus::Deleted;
    case MfnStatus::Unused:
    case MfnStatus::Missing:
      break;
  }
  return StripStatus::Unused;
}

// Runs of one status along the MFNs, counted without keeping them.
int64_t CountRuns(const ScanResult& result) {
  int64_t runs = 0;
  StripStatus previous = StripStatus::Mixed;
  for (int32_t mfn = 1; mfn <= result.mfns.count; ++mfn) {
    const StripStatus status = StripStatusOf(result, mfn);
    if (status != previous) ++runs;
    previous = status;
  }
  return runs;
}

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

void BuildRuns(const ScanResult& result, std::vector<StripSegment>& strip) {
  for (int32_t mfn = 1; mfn <= result.mfns.count; ++mfn) {
    StripSegment segment;
    segment.status = StripStatusOf(result, mfn);
    segment.length = 1;
    AddSegment(strip, segment);
  }
}

void BuildSlices(const ScanResult& result, int32_t width, std::vector<StripSegment>& strip) {
  const int32_t count = result.mfns.count;
  for (int64_t first = 1; first <= count; first += width) {
    const int32_t last = int32_t(std::min<int64_t>(first + width - 1, count));
    StripSegment segment;
    segment.length = last - int32_t(first) + 1;
    for (int32_t mfn = int32_t(first); mfn <= last; ++mfn) {
      ++segment.counts[int(StripStatusOf(result, mfn))];
    }
    segment.status = StripStatus::Mixed;
    for (int s = 0; s < kStripStatuses; ++s) {
      if (segment.counts[s] == segment.length) segment.status = StripStatus(s);
    }
    if (segment.status != StripStatus::Mixed) std::fill(segment.counts, segment.counts + 5, 0);
    AddSegment(strip, segment);
  }
}

}  // namespace

StripStatus StripStatusOf(const ScanResult& result, int32_t mfn) {
  if ((result.mfns.flags[size_t(mfn - 1)] & kMfnDamaged) != 0) return StripStatus::Damaged;
  return PlainStatus(StatusOfMfn(result, mfn));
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

void BuildMapCells(const ScanResult& result, std::vector<MapCell>& cells) {
  const BlockRunMap& map = result.findings.map;
  cells.assign(size_t(map.runs), MapCell{});
  for (int run = 0; run < map.runs; ++run) {
    cells[size_t(run)].worst = map.worst[run];
    cells[size_t(run)].worst_code = map.worst_code[run];
  }
  for (int32_t mfn = 1; mfn <= result.mfns.count; ++mfn) {
    const EntryPlace place = PlaceOfMfn(result, mfn);
    if (!HasRecord(place)) continue;
    const int run = RunOfBlock(map, place.block);
    if (run < 0) continue;
    MapCell& cell = cells[size_t(run)];
    if (cell.mfns == 0 || mfn < cell.first_mfn) cell.first_mfn = mfn;
    if (mfn > cell.last_mfn) cell.last_mfn = mfn;
    ++cell.mfns;
    if ((result.mfns.flags[size_t(mfn - 1)] & kMfnDamaged) != 0) ++cell.damaged;
  }
}

void CountCellFinding(const BlockRunMap& map, const Finding& finding, std::vector<MapCell>& cells) {
  const int run = RunOfBlock(map, finding.block);
  if (run >= 0 && size_t(run) < cells.size()) ++cells[size_t(run)].findings;
}

void BuildStrip(const ScanResult& result, PageData& data) {
  data.strip.clear();
  const int32_t count = result.mfns.count;
  data.strip_sliced = CountRuns(result) > kStripSegments;
  data.slice_mfns = 1;
  if (!data.strip_sliced) {
    BuildRuns(result, data.strip);
    return;
  }
  data.slice_mfns = int32_t((int64_t(count) + kStripSegments - 1) / kStripSegments);
  BuildSlices(result, data.slice_mfns, data.strip);
}

}  // namespace sonda
