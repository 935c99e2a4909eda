/*
 * Builds the paged table of MFNs, fills it and looks things up in it. StartMfnTable has to succeed
 * first, since the writing functions follow table.store without a check. Entries always go into
 * pages, while marks go into the MFN's page if it is taken and into the stray map otherwise.
 * NextKeptMfn sees strays only through stray_order, so SortStrays has to run after the last one is
 * added.
 */
#include "engine/mfn_table.h"

#include <algorithm>
#include <new>

namespace sonda {

MfnStore::~MfnStore() {
  // `taken` names every slot that is not null, so the pointer array need not be scanned.
  for (int32_t p : taken) {
    MfnPage* page = pages[size_t(p)];
    std::free(page->copies);
    std::free(page->other_copies);
    std::free(page);
  }
}

bool StartMfnTable(MfnTable& table, int32_t count, uint8_t copy_shift) {
  table = MfnTable{};
  std::unique_ptr<MfnStore> store(new (std::nothrow) MfnStore);
  if (store == nullptr) return false;
  // Rounds up in 64 bits, so a count near the int32_t limit cannot overflow: 1025 MFNs give 2048 /
  // 1024 = 2 pages.
  store->page_count = (int64_t(count) + kMfnsPerPage - 1) / kMfnsPerPage;
  // For no MFNs one pointer is still asked for: calloc of zero bytes may return nullptr, which
  // would pass for memory running out.
  const size_t pointers = size_t(store->page_count > 0 ? store->page_count : 1);
  store->pages.reset(static_cast<MfnPage**>(std::calloc(pointers, sizeof(MfnPage*))));
  if (store->pages == nullptr) return false;
  table.count = count;
  table.copy_shift = copy_shift;
  table.store = std::move(store);
  table.entries.store_ = table.lengths.store_ = table.fields.store_ = table.flags.store_ =
      table.store.get();
  table.entries.pages_ = table.lengths.pages_ = table.fields.pages_ = table.flags.pages_ =
      table.store->pages.get();
  return true;
}

// Strays already kept for the page's MFNs are not moved into it, and readers look at the page
// first, so they would be hidden.
MfnPage* TakeMfnPage(MfnTable& table, int64_t page) {
  MfnStore& store = *table.store;
  MfnPage*& slot = store.pages[size_t(page)];
  if (slot != nullptr) return slot;
  MfnPage* taken = static_cast<MfnPage*>(std::calloc(1, sizeof(MfnPage)));
  if (taken == nullptr) return nullptr;
  // The cross-reference file is read in order: pages come in rising order,
  // and only a table built by hand puts one before the last.
  const int32_t p = int32_t(page);
  if (store.taken.empty() || store.taken.back() < p) {
    store.taken.push_back(p);
  } else {
    store.taken.insert(std::lower_bound(store.taken.begin(), store.taken.end(), p), p);
  }
  slot = taken;
  return slot;
}

int64_t MfnsInPages(const MfnTable& table) {
  if (table.store == nullptr) return 0;
  int64_t n = 0;
  // The last page may be partly used: with a count of 1500, pages 0 and 1 give 1024 + 476.
  for (int32_t p : table.store->taken) n += LastMfnOfPage(table, p) - FirstMfnOfPage(p) + 1;
  return n;
}

StrayMfn& StrayOf(MfnTable& table, size_t i) {
  MfnStore& store = *table.store;
  // MfnColumn skips the map lookup outside these bounds, so a stray left out of them would read as
  // 0.
  store.lowest_stray = std::min(store.lowest_stray, uint32_t(i));
  store.highest_stray = std::max(store.highest_stray, uint32_t(i));
  return store.strays[uint32_t(i)];
}

void SortStrays(MfnTable& table) {
  MfnStore& store = *table.store;
  store.stray_order.clear();
  store.stray_order.reserve(store.strays.size());
  for (const auto& [index, stray] : store.strays) store.stray_order.push_back(index);
  std::sort(store.stray_order.begin(), store.stray_order.end());
}

// An entry of 0 takes a page too.
bool SetMfnEntry(MfnTable& table, int32_t mfn, int32_t entry) {
  const size_t i = size_t(mfn - 1);
  MfnPage* page = TakeMfnPage(table, int64_t(i >> kMfnPageBits));
  if (page == nullptr) return false;
  page->entries[i & kMfnPageMask] = entry;
  return true;
}

void MarkMfn(MfnTable& table, int32_t mfn, uint8_t bits) {
  const size_t i = size_t(mfn - 1);
  if (MfnPage* page = PageOfIndex(table, i); page != nullptr) {
    page->flags[i & kMfnPageMask] |= bits;
  } else {
    StrayOf(table, i).flags |= bits;
  }
}

MfnCopies CopiesOfIndex(const MfnTable& table, size_t i) {
  MfnCopies copies;
  if (table.store == nullptr) return copies;
  if (const MfnPage* page = PageOfIndex(table, i); page != nullptr) {
    if (page->copies != nullptr) copies.newest = page->copies[i & kMfnPageMask];
    if (page->other_copies != nullptr) copies.others = page->other_copies[i & kMfnPageMask];
    return copies;
  }
  const auto found = table.store->strays.find(uint32_t(i));
  if (found != table.store->strays.end()) {
    copies.newest = found->second.copy;
    copies.others = found->second.other_copies;
  }
  return copies;
}

int32_t NextKeptMfn(const MfnTable& table, int32_t mfn) {
  const int32_t none = table.count + 1;
  if (table.store == nullptr || mfn > table.count) return none;
  if (mfn < 1) mfn = 1;
  const MfnStore& store = *table.store;
  if (store.pages[size_t(mfn - 1) >> kMfnPageBits] != nullptr) return mfn;
  int32_t next = none;
  const int32_t page = int32_t(size_t(mfn - 1) >> kMfnPageBits);
  const auto p = std::lower_bound(store.taken.begin(), store.taken.end(), page);
  // For MFN 5 with only page 2 taken and a stray at index 1500, the page offers 2049 and the stray
  // 1501, which wins.
  if (p != store.taken.end()) next = std::max(mfn, FirstMfnOfPage(*p));
  const auto s =
      std::lower_bound(store.stray_order.begin(), store.stray_order.end(), uint32_t(mfn - 1));
  if (s != store.stray_order.end()) next = std::min(next, int32_t(*s + 1));
  return next;
}

}  // namespace sonda
