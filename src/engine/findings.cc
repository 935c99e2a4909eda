/*
 * Keeps findings in the order they were added: the newest in a vector, older ones moved to a
 * scratch file in full blocks, so memory stays bounded. Tallies are updated as each finding
 * arrives and need no reading back. A reader counts through both places as one sequence, taking
 * indexes below `spilled` from the file and the rest from the vector. A scratch file error stays
 * in the store, and a reader started after it gives no findings.
 */
#include "engine/findings.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace sonda {
namespace {

// Findings go to the scratch file as their bytes, and come back into the
// same program.
static_assert(std::is_trivially_copyable_v<Finding>);

}  // namespace

void OpenFindingStore(FindingStore& store) {
  store.recent.clear();
  store.spilled = 0;
  for (CodeTally& tally : store.tallies) tally = CodeTally{};
  for (int64_t& n : store.by_severity) n = 0;
}

void AddFinding(FindingStore& store, const Finding& finding) {
  CodeTally& tally = store.tallies[int(finding.code)];
  ++tally.count;
  if (tally.kept < kFirstMfnsKept) tally.first[tally.kept++] = finding;
  const Severity severity = SeverityOf(finding.code);
  ++store.by_severity[int(severity)];
  // Spilling waits for one finding more than fits: the 4097th writes the block, leaving `spilled`
  // at 4096 and one finding in memory.
  if (store.recent.size() == size_t(kFindingsInMemory)) {
    if (store.error == 0 && store.spill.fd < 0) store.error = OpenScratchFile(store.spill);
    if (store.error == 0) {
      store.error = AppendScratch(store.spill, store.recent.data(),
                                  sizeof(Finding) * size_t(kFindingsInMemory));
    }
    // Counted even when the write failed, so that the total still agrees with the tallies.
    store.spilled += kFindingsInMemory;
    store.recent.clear();
  }
  store.recent.push_back(finding);
}

int64_t FindingCount(const FindingStore& store) {
  return store.spilled + int64_t(store.recent.size());
}

void CloseFindingStore(FindingStore& store) {
  // Assigning an empty vector gives up the capacity, which clear() would keep. The tallies stay
  // readable.
  store.recent = std::vector<Finding>();
  if (store.spill.fd >= 0) CloseScratchFile(store.spill);
  store.spilled = 0;
}

void StartReading(const FindingStore& store, FindingReader& reader) {
  reader.store = &store;
  reader.next = 0;
  // Marks the page as stale; a buffer from an earlier reading is used again.
  reader.page_start = -1;
  reader.page_count = 0;
  reader.error = store.error;
}

bool NextFinding(FindingReader& reader, Finding& finding) {
  const FindingStore& store = *reader.store;
  if (reader.error != 0 || reader.next >= FindingCount(store)) return false;
  if (reader.next >= store.spilled) {
    finding = store.recent[size_t(reader.next - store.spilled)];
    ++reader.next;
    return true;
  }
  if (reader.page_start < 0 || reader.next >= reader.page_start + reader.page_count) {
    if (reader.page == nullptr) reader.page.reset(new (std::nothrow) Finding[kFindingsInMemory]);
    if (reader.page == nullptr) {
      reader.error = kErrHeapOverflow;
      return false;
    }
    size_t got = 0;
    const size_t want = sizeof(Finding) * size_t(kFindingsInMemory);
    reader.error = ReadScratchAt(store.spill, reader.next * int64_t(sizeof(Finding)),
                                 reader.page.get(), want, &got);
    // `spilled` grows by whole blocks and pages start at multiples of that size, so a short page
    // means lost data, not the end.
    if (reader.error == 0 && got != want) reader.error = kErrDiskRead;
    if (reader.error != 0) return false;
    reader.page_start = reader.next;
    reader.page_count = kFindingsInMemory;
  }
  finding = reader.page[size_t(reader.next - reader.page_start)];
  ++reader.next;
  return true;
}

}  // namespace sonda
