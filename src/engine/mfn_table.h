// The per-MFN table of an audit, in pages of kMfnsPerPage MFNs. A page is
// taken only where the cross-reference file holds an entry in use: a base
// whose control record claims hundreds of millions of MFNs over a
// cross-reference file of holes or zero blocks takes no memory for them,
// and the loops over MFNs step over the pages not taken (every MFN of them
// unused). What the audit learns of an MFN without a page (a record the
// walk found whose entry is 0, a finding about it) is kept apart, by MFN:
// as much as the master file's records and the findings, never a page per
// MFN.
//
// Readers take the values through the columns (`table.flags[mfn - 1]`),
// which give 0 for what was never stored; the passes write through the
// pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sonda {

// Memory taken with calloc: pages the audit never writes are never touched.
struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};

// A copy's byte offset in the master file as 32 bits: (offset >> shift) +
// 1, 0 for none; the shift is the smallest that fits the master file's
// size, 0 below 4 GiB. A copy whose offset the shift would cut is counted
// among the other copies.
using CopyPlace = uint32_t;
constexpr int kMostOtherCopies = 255;

constexpr int kMfnPageBits = 10;
constexpr int32_t kMfnsPerPage = int32_t(1) << kMfnPageBits;
constexpr size_t kMfnPageMask = size_t(kMfnsPerPage) - 1;

// Page p holds the MFNs p x kMfnsPerPage + 1 to (p + 1) x kMfnsPerPage, at
// index (mfn - 1) & kMfnPageMask. What each column holds: MfnTable.
struct MfnPage {
  int32_t entries[kMfnsPerPage];
  int32_t lengths[kMfnsPerPage];
  int16_t fields[kMfnsPerPage];
  uint8_t flags[kMfnsPerPage];
  CopyPlace* copies;      // taken when the walk keeps a copy of one of its MFNs
  uint8_t* other_copies;  // taken with it
};

// What is kept of an MFN without a page (its entry is 0).
struct StrayMfn {
  int32_t length = 0;  // a copy's block, as MfnTable::lengths
  int16_t fields = 0;  // a copy's offset, as MfnTable::fields
  uint8_t flags = 0;
  uint8_t other_copies = 0;
  CopyPlace copy = 0;
};

// The pages and the strays of a table, on the heap so that the columns'
// pointer to them holds when the table moves.
struct MfnStore {
  int64_t page_count = 0;
  std::unique_ptr<MfnPage*[], FreeMemory> pages;  // nullptr for a page not taken
  std::vector<int32_t> taken;                     // the pages taken, in rising order
  std::unordered_map<uint32_t, StrayMfn> strays;  // by index, mfn - 1
  uint32_t lowest_stray = UINT32_MAX;             // the lowest and highest index among them
  uint32_t highest_stray = 0;
  std::vector<uint32_t> stray_order;  // their indexes in rising order (SortStrays)
  MfnStore() = default;
  MfnStore(const MfnStore&) = delete;
  MfnStore& operator=(const MfnStore&) = delete;
  ~MfnStore();
};

// One column of the table for reading: [i] is the value of the MFN of index
// i (mfn - 1), 0 where none was stored. REQUIRES: i < the table's count.
template <typename T, T (MfnPage::*kColumn)[kMfnsPerPage], T StrayMfn::*kStray>
class MfnColumn {
 public:
  T operator[](size_t i) const {
    const MfnPage* page = pages_[i >> kMfnPageBits];
    if (page != nullptr) return (page->*kColumn)[i & kMfnPageMask];
    return Stray(i);
  }
  MfnPage* const* pages_ = nullptr;  // the store's
  const MfnStore* store_ = nullptr;

 private:
  [[gnu::noinline]] T Stray(size_t i) const {
    if constexpr (kStray != nullptr) {
      if (i < store_->lowest_stray || i > store_->highest_stray) return T{};
      const auto found = store_->strays.find(uint32_t(i));
      if (found != store_->strays.end()) return found->second.*kStray;
    }
    return T{};
  }
};

// Per MFN, for MFNs 1 to count (index mfn - 1).
struct MfnTable {
  int32_t count = 0;
  std::unique_ptr<MfnStore> store;
  // The entries as stored.
  MfnColumn<int32_t, &MfnPage::entries, nullptr> entries;
  // The leader's record length at the entry's place, or a copy's block.
  MfnColumn<int32_t, &MfnPage::lengths, &StrayMfn::length> lengths;
  // The leader's field count at the entry's place, or a copy's offset.
  MfnColumn<int16_t, &MfnPage::fields, &StrayMfn::fields> fields;
  MfnColumn<uint8_t, &MfnPage::flags, &StrayMfn::flags> flags;  // kMfn* bits
  // The newest copy (last in file order) the walk found of the MFN that
  // checks out and is not where its entry puts the record, and how many
  // other copies it found (held at kMostOtherCopies): CopyOfMfn. A copy
  // checks out when its leader passes as a record (an MFN, a base that fits
  // its field count, a length no shorter than the base, status 0 or 1,
  // inside the file) and its directory and data lie inside it.
  uint8_t copy_shift = 0;
};

// Starts an empty table of `count` MFNs (no page taken) whose copies are
// held with `copy_shift`. False when memory runs out.
bool StartMfnTable(MfnTable& table, int32_t count, uint8_t copy_shift);

// The page of MFN index `i`, nullptr when it was not taken.
inline MfnPage* PageOfIndex(const MfnTable& table, size_t i) {
  return table.store->pages[i >> kMfnPageBits];
}
// Page `page`, taken (zeroed) if it was not. nullptr when memory runs out.
// REQUIRES: 0 <= page < the store's page_count.
MfnPage* TakeMfnPage(MfnTable& table, int64_t page);
// The MFNs of page `page`: first and last, within 1..count.
inline int32_t FirstMfnOfPage(int64_t page) { return int32_t(page * kMfnsPerPage + 1); }
inline int32_t LastMfnOfPage(const MfnTable& table, int64_t page) {
  const int64_t last = (page + 1) * kMfnsPerPage;
  return last < table.count ? int32_t(last) : table.count;
}
// MFNs in the pages taken.
int64_t MfnsInPages(const MfnTable& table);

// The stray record of MFN index `i`, made when there is none.
// REQUIRES: the MFN has no page.
StrayMfn& StrayOf(MfnTable& table, size_t i);
// Puts the strays' indexes in rising order in stray_order.
void SortStrays(MfnTable& table);

// Stores `entry` as the entry of `mfn`, taking its page. False when memory
// runs out. REQUIRES: 1 <= mfn <= count.
bool SetMfnEntry(MfnTable& table, int32_t mfn, int32_t entry);
// Adds `bits` to the flags of `mfn`, in its page or as a stray.
// REQUIRES: 1 <= mfn <= count.
void MarkMfn(MfnTable& table, int32_t mfn, uint8_t bits);

// The newest copy of MFN index `i` that checks out and the count of the
// others.
struct MfnCopies {
  CopyPlace newest = 0;
  int others = 0;
};
MfnCopies CopiesOfIndex(const MfnTable& table, size_t i);

// The first MFN from `mfn` on about which the table holds anything (in a
// page taken, or a stray after SortStrays); count + 1 when there is none:
// every MFN it steps over is unused, without a finding or a copy.
int32_t NextKeptMfn(const MfnTable& table, int32_t mfn);

}  // namespace sonda
