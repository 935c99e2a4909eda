#include "engine/place_order.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/audit_context.h"

namespace sonda {
namespace {

// The step of an entry that puts a record in the file, or -1.
int64_t StepOfEntry(int32_t entry, uint8_t shift, int64_t size) {
  const EntryPlace place = PlaceOfEntry(entry, shift);
  if (!HasRecord(place)) return -1;
  const int64_t start = StartOf(place);
  return start < size ? start / kStepBytes : -1;
}

// Calls `each(mfn, step)` for every MFN whose entry puts a record in the
// file, in MFN order: only pages taken hold entries in use.
template <typename Each>
void ForEachPlacedMfn(const MfnTable& table, uint8_t shift, int64_t size, Each each) {
  for (const int32_t p : table.store->taken) {
    const MfnPage& page = *table.store->pages[size_t(p)];
    const int32_t last = LastMfnOfPage(table, p);
    for (int32_t mfn = FirstMfnOfPage(p); mfn <= last; ++mfn) {
      const int64_t step = StepOfEntry(page.entries[size_t(mfn - 1) & kMfnPageMask], shift, size);
      if (step >= 0) each(mfn, step);
    }
  }
}

bool ByPlace(const PlacedMfn& a, const PlacedMfn& b) {
  return a.key / 2 != b.key / 2 ? a.key < b.key : a.mfn < b.mfn;
}

// Damage leaves a few entries out of order among many in order: those that
// do not follow the ones kept are taken out, sorted apart and merged back.
void SortNearlySorted(PlacedMfn* placed, size_t count) {
  std::vector<PlacedMfn> apart;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool follows = kept == 0 || !ByPlace(placed[i], placed[kept - 1]);
    const bool before_next = i + 1 == count || !ByPlace(placed[i + 1], placed[i]);
    if (follows && before_next) {
      placed[kept++] = placed[i];
    } else {
      apart.push_back(placed[i]);
    }
  }
  std::sort(apart.begin(), apart.end(), ByPlace);
  std::copy(apart.begin(), apart.end(), placed + kept);
  std::inplace_merge(placed, placed + kept, placed + count, ByPlace);
}

}  // namespace

bool SortIntoSteps(const MfnTable& table, uint8_t shift, int64_t size, PlaceOrder& order) {
  order.steps = (size + kStepBytes - 1) / kStepBytes;
  const size_t buckets = size_t(order.steps) + 1;
  order.bucket.reset(new (std::nothrow) uint32_t[buckets]());
  if (order.bucket == nullptr) return false;
  ForEachPlacedMfn(table, shift, size,
                   [&order](int32_t, int64_t step) { ++order.bucket[size_t(step) + 1]; });
  for (int64_t k = 0; k < order.steps; ++k) order.bucket[size_t(k) + 1] += order.bucket[size_t(k)];
  const size_t placed = order.bucket[size_t(order.steps)];
  order.order.reset(new (std::nothrow) uint32_t[placed > 0 ? placed : 1]);
  std::unique_ptr<uint32_t[]> next(new (std::nothrow) uint32_t[buckets]);
  if (order.order == nullptr || next == nullptr) return false;
  std::memcpy(next.get(), order.bucket.get(), sizeof(uint32_t) * buckets);
  ForEachPlacedMfn(table, shift, size, [&order, &next](int32_t mfn, int64_t step) {
    order.order[next[size_t(step)]++] = uint32_t(mfn);
  });
  return true;
}

// Filled in MFN order, so the MFNs of a base written in order are sorted
// already.
StepPlaces SortStep(PlaceOrder& order, int64_t step, const MfnTable& table, uint8_t shift,
                    PlacedMfn* placed) {
  uint32_t* begin = order.order.get() + order.bucket[size_t(step)];
  uint32_t* end = order.order.get() + order.bucket[size_t(step) + 1];
  StepPlaces places{nullptr, begin, size_t(end - begin), &table, shift};
  if (places.count <= kKeptKeys) {
    bool sorted = true;
    for (size_t i = 0; i < places.count; ++i) {
      placed[i] = PlacedMfn{PlaceKey(table, shift, begin[i]), begin[i]};
      sorted = sorted && (i == 0 || placed[i - 1].key / 2 <= placed[i].key / 2);
    }
    if (!sorted) SortNearlySorted(placed, places.count);
    places.placed = placed;
    return places;
  }
  std::sort(begin, end, [&table, shift](uint32_t a, uint32_t b) {
    const int64_t sa = PlaceKey(table, shift, a) / 2, sb = PlaceKey(table, shift, b) / 2;
    return sa != sb ? sa < sb : a < b;
  });
  return places;
}

}  // namespace sonda
