#include "engine/place_order.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/audit_context.h"

namespace sonda {
namespace {

// The step of an MFN whose entry puts a record in the file, or -1.
int64_t StepOfMfn(const MfnTable& table, uint8_t shift, int64_t size, int32_t mfn) {
  const EntryPlace place = PlaceOfEntry(table.entries[size_t(mfn - 1)], shift);
  if (!HasRecord(place)) return -1;
  const int64_t start = StartOf(place);
  return start < size ? start / kStepBytes : -1;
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
  const int32_t count = table.count;
  order.steps = (size + kStepBytes - 1) / kStepBytes;
  const size_t buckets = size_t(order.steps) + 1;
  order.bucket.reset(new (std::nothrow) uint32_t[buckets]());
  if (order.bucket == nullptr) return false;
  for (int32_t mfn = 1; mfn <= count; ++mfn) {
    const int64_t step = StepOfMfn(table, shift, size, mfn);
    if (step >= 0) ++order.bucket[size_t(step) + 1];
  }
  for (int64_t k = 0; k < order.steps; ++k) order.bucket[size_t(k) + 1] += order.bucket[size_t(k)];
  const size_t placed = order.bucket[size_t(order.steps)];
  order.order.reset(new (std::nothrow) uint32_t[placed > 0 ? placed : 1]);
  std::unique_ptr<uint32_t[]> next(new (std::nothrow) uint32_t[buckets]);
  if (order.order == nullptr || next == nullptr) return false;
  std::memcpy(next.get(), order.bucket.get(), sizeof(uint32_t) * buckets);
  for (int32_t mfn = 1; mfn <= count; ++mfn) {
    const int64_t step = StepOfMfn(table, shift, size, mfn);
    if (step >= 0) order.order[next[size_t(step)]++] = uint32_t(mfn);
  }
  return true;
}

// Filled in MFN order, so the MFNs of a base written in order are sorted
// already.
StepPlaces SortStep(PlaceOrder& order, int64_t step, const MfnTable& table, uint8_t shift,
                    PlacedMfn* placed) {
  uint32_t* begin = order.order.get() + order.bucket[size_t(step)];
  uint32_t* end = order.order.get() + order.bucket[size_t(step) + 1];
  const int32_t* entries = table.entries.get();
  StepPlaces places{nullptr, begin, size_t(end - begin), entries, shift};
  if (places.count <= kKeptKeys) {
    bool sorted = true;
    for (size_t i = 0; i < places.count; ++i) {
      placed[i] = PlacedMfn{PlaceKey(entries, shift, begin[i]), begin[i]};
      sorted = sorted && (i == 0 || placed[i - 1].key / 2 <= placed[i].key / 2);
    }
    if (!sorted) SortNearlySorted(placed, places.count);
    places.placed = placed;
    return places;
  }
  std::sort(begin, end, [entries, shift](uint32_t a, uint32_t b) {
    const int64_t sa = PlaceKey(entries, shift, a) / 2, sb = PlaceKey(entries, shift, b) / 2;
    return sa != sb ? sa < sb : a < b;
  });
  return places;
}

}  // namespace sonda
