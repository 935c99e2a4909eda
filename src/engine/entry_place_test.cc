// The audit's states of cross-reference entries, on the shared decoding:
// real entries and the edge cases of the status rules, with and without a
// shift, an entry that meets no rule kept apart as BlockZero.
#include "engine/entry_place.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace sonda {
namespace {

struct EntryCase {
  int32_t entry;
  uint8_t shift;
  EntryState state;
  int32_t block;
  int32_t offset;
};

// Real entries (layouts.md) and the edge cases of the status rules.
const EntryCase kEntries[] = {
    {0, 0, EntryState::Unused, 0, 0},
    {100, 0, EntryState::BlockZero, 0, 100},
    {-100, 0, EntryState::BlockZero, 0, 100},
    {0x400, 0, EntryState::BlockZero, 0, 0},  // flag bits only
    {3 * 2048 + 98, 0, EntryState::Active, 3, 98},
    {0xc62, 0, EntryState::Active, 1, 98},              // the new-record flag taken off
    {2048 + 1536 + 10, 0, EntryState::Active, 1, 522},  // both flags: 1024 taken off, once
    {-12610, 0, EntryState::Inactive, 6, 322},          // the whole word negated
    {-2048, 0, EntryState::Deleted, -1, 0},
    {-4096, 0, EntryState::Inactive, 2, 0},  // -(b x 2048): offset 0 of block b
    {INT32_MIN, 0, EntryState::Inactive, 1 << 20, 0},
    {INT32_MAX, 0, EntryState::Active, (1 << 20) - 1, 1023},
    {0x188, 3, EntryState::Active, 1, 64},
    {0x734, 3, EntryState::Active, 7, 416},
    {-256, 3, EntryState::Deleted, -1, 0},
    {-2048, 3, EntryState::Inactive, 8, 0},  // an unshifted deleted entry
    {0x31, 6, EntryState::Active, 1, 64},
    {0x162, 6, EntryState::Active, 11, 128},
    {-32, 6, EntryState::Deleted, -1, 0},
    {-64, 6, EntryState::Inactive, 2, 0},
    {7, 6, EntryState::BlockZero, 0, 448},
};

TEST(PlaceOfEntryTest, KnownEntries) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(std::to_string(c.entry) + " shift " + std::to_string(int(c.shift)));
    const EntryPlace place = PlaceOfEntry(c.entry, c.shift);
    EXPECT_EQ(int(place.state), int(c.state));
    EXPECT_EQ(place.block, c.block);
    EXPECT_EQ(place.offset, c.offset);
  }
}

}  // namespace
}  // namespace sonda
