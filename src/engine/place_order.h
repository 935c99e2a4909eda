// The MFNs whose entries put a record in the master file, in the order the
// master pass meets their places, so that the file is read straight
// through: a counting sort into one bucket per step of kStepBytes, then
// each step's MFNs sorted by place (and MFN) when its turn comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/audit.h"

namespace sonda {

// An MFN's place in the master file as a sort key: its record's start x 2,
// plus 1 for an active entry.
inline int64_t PlaceKeyOf(int32_t entry, uint8_t shift) {
  const EntryPlace place = PlaceOfEntry(entry, shift);
  return StartOf(place) * 2 + (place.state == EntryState::Active ? 1 : 0);
}
// The same for an MFN of the table. REQUIRES: the entry has a record (so
// its page was taken).
inline int64_t PlaceKey(const MfnTable& table, uint8_t shift, uint32_t mfn) {
  const size_t i = mfn - 1;
  return PlaceKeyOf(PageOfIndex(table, i)->entries[i & kMfnPageMask], shift);
}

// MFNs with a record in the file, by step: order[bucket[k] .. bucket[k+1]).
struct PlaceOrder {
  std::unique_ptr<uint32_t[]> order;
  std::unique_ptr<uint32_t[]> bucket;
  int64_t steps = 0;
};

// Sorts the MFNs of `table` whose entries put a record's start inside a
// master file of `size` bytes into its steps, in MFN order within each.
// False when memory runs out.
bool SortIntoSteps(const MfnTable& table, uint8_t shift, int64_t size, PlaceOrder& order);

// A step's MFNs sorted by place, then MFN, each with its key. Up to
// kKeptKeys MFNs are sorted with their keys (in `placed`); the MFNs of a
// larger step are sorted alone, and their keys worked out again when needed.
struct StepPlaces {
  const PlacedMfn* placed = nullptr;  // nullptr: not kept
  const uint32_t* mfns = nullptr;
  size_t count = 0;
  const MfnTable* table = nullptr;  // to work a key out again
  uint8_t shift = 0;
};

// Sorts step `step` of `order`. REQUIRES: `placed` holds kKeptKeys.
StepPlaces SortStep(PlaceOrder& order, int64_t step, const MfnTable& table, uint8_t shift,
                    PlacedMfn* placed);

inline int64_t KeyAt(const StepPlaces& step, size_t i) {
  return step.placed != nullptr ? step.placed[i].key
                                : PlaceKey(*step.table, step.shift, step.mfns[i]);
}

inline uint32_t MfnAt(const StepPlaces& step, size_t i) {
  return step.placed != nullptr ? step.placed[i].mfn : step.mfns[i];
}

// The byte where the record of the i-th MFN of the step starts.
inline int64_t StartAt(const StepPlaces& step, size_t i) { return KeyAt(step, i) / 2; }
// True when the entry of the i-th MFN of the step is active.
inline bool ActiveAt(const StepPlaces& step, size_t i) { return (KeyAt(step, i) & 1) != 0; }

}  // namespace sonda
