#include "engine/findings.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace sonda {
namespace {

struct CodeRow {
  const char* name;
  Severity severity;
};

// In the order of FindingCode.
constexpr CodeRow kCodes[kFindingCodes] = {
    {"pointer-block-zero", Severity::Damage},
    {"pointer-past-end", Severity::Damage},
    {"pointer-into-control", Severity::Damage},
    {"leader-mfn-mismatch", Severity::Damage},
    {"leader-base-mismatch", Severity::Damage},
    {"record-past-end", Severity::Damage},
    {"record-length-short", Severity::Damage},
    {"field-outside-record", Severity::Damage},
    {"status-mismatch", Severity::Damage},
    {"shared-record", Severity::Damage},
    {"xref-block-number", Severity::Damage},
    {"xref-short", Severity::Damage},
    {"xref-lost-record", Severity::Damage},
    {"control-next-mfn", Severity::Damage},
    {"control-next-position", Severity::Damage},
    {"master-partial-block", Severity::Damage},
    {"layout-unknown", Severity::Damage},
    {"record-locked", Severity::Warning},
    {"pointer-unshifted-deleted", Severity::Warning},
    {"vanished", Severity::Warning},
    {"recoverable-deleted", Severity::Info},
    {"old-versions", Severity::Info},
    {"status-changed", Severity::Info},
    {"length-changed", Severity::Info},
};

// Findings go to the scratch file as their bytes, and come back into the
// same program.
static_assert(std::is_trivially_copyable_v<Finding>);

std::string Format(const char* format, long long a = 0, long long b = 0, long long c = 0,
                   long long d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

const char* OldNewWord(int64_t status) {
  return status >= 0 && status <= int64_t(MfnStatus::Missing) ? StatusWord(MfnStatus(status))
                                                                : "?";
}

std::string NextPositionMessage(const Finding& f) {
  switch (f.a) {
    case kNextNotAPlace:
      return Format("the next block/offset %lld/%lld is no place in a master file", f.b, f.c);
    case kNextPastEnd:
      return Format("the next record would start at byte %lld, past the master file's end at "
                    "byte %lld",
                    f.b, f.c);
    case kNextInsideRecord:
      return Format("the next record would start before byte %lld, where the record of MFN "
                    "%lld ends",
                    f.c, f.b);
    case kNextInsideControl:
      return Format("the next record would start at byte %lld, inside the control record", f.b);
  }
  return "the next block/offset disagree with the master file";
}

}  // namespace

const char* CodeName(FindingCode code) { return kCodes[int(code)].name; }
Severity SeverityOf(FindingCode code) { return kCodes[int(code)].severity; }

const char* SeverityWord(Severity severity) {
  switch (severity) {
    case Severity::Info:
      return "info";
    case Severity::Warning:
      return "warning";
    case Severity::Damage:
      return "damage";
  }
  return "?";
}

const char* StatusWord(MfnStatus status) {
  static const char* const kWords[] = {"active", "inactive", "deleted", "unused", "missing"};
  return kWords[int(status)];
}

std::string FindingMessage(const Finding& f) {
  switch (f.code) {
    case FindingCode::PointerBlockZero:
      return Format("the entry %lld has block part 0 and offset part %lld", f.a, f.b);
    case FindingCode::PointerPastEnd:
      return Format("the record would start at byte %lld, past the master file's end at byte "
                    "%lld",
                    f.a, f.b);
    case FindingCode::PointerIntoControl:
      return Format("the record would start at byte %lld, inside the control record", f.a);
    case FindingCode::LeaderMfnMismatch:
      return Format("the leader there carries MFN %lld", f.a);
    case FindingCode::LeaderBaseMismatch:
      return Format("the leader's base is %lld, not %lld for its %lld fields", f.a, f.b, f.c);
    case FindingCode::RecordPastEnd:
      return Format("the record ends at byte %lld, past the master file's end at byte %lld", f.a,
                    f.b);
    case FindingCode::RecordLengthShort:
      return Format("the record length %lld is below its base %lld", f.a, f.b);
    case FindingCode::FieldOutsideRecord:
      return Format("field %lld (tag %lld) ends at byte %lld of a record of %lld bytes", f.a, f.b,
                    f.c, f.d);
    case FindingCode::StatusMismatch:
      return f.b != 0 ? Format("the entry says active, the leader's status is %lld", f.a)
                      : Format("the entry says inactive, the leader's status is 0");
    case FindingCode::SharedRecord:
      return Format("it starts where the record of MFN %lld starts", f.a);
    case FindingCode::XrefBlockNumber:
      return Format("cross-reference block %lld carries the number %lld", f.a, f.b);
    case FindingCode::XrefShort:
      return Format("the cross-reference file ends after MFN %lld; MFNs %lld to %lld have no "
                    "entry",
                    f.a, f.a + 1, f.b - 1);
    case FindingCode::XrefLostRecord:
      return "the entry is 0, but the master file holds a record of this MFN here";
    case FindingCode::ControlNextMfn:
      return f.mfn == 0 ? Format("the next MFN %lld is below 1", f.b)
                        : Format("the entry %lld is in use, at or after the next MFN %lld", f.a,
                                 f.b);
    case FindingCode::ControlNextPosition:
      return NextPositionMessage(f);
    case FindingCode::MasterPartialBlock:
      return Format("the master file's %lld bytes end %lld bytes into block %lld", f.a,
                    f.a % 512, f.a / 512 + 1);
    case FindingCode::LayoutUnknown:
      return Format("none of the %lld records probed fits any layout; read in the standard "
                    "layout",
                    f.a);
    case FindingCode::RecordLocked:
      return Format("the record length is %lld: a lock left set", f.a);
    case FindingCode::PointerUnshiftedDeleted:
      return Format("the entry is -2048 in a base of shift %lld: probably a deleted MFN "
                    "written without the shift",
                    f.a);
    case FindingCode::Vanished:
      return std::string("was ") + OldNewWord(f.a) + ", now " + OldNewWord(f.b);
    case FindingCode::RecoverableDeleted:
      return "deleted, but a version of its record is still here";
    case FindingCode::OldVersions:
      return f.a == 1 ? std::string("the master file holds 1 superseded copy of a record, here")
                      : Format("the master file holds %lld superseded copies of records; the "
                               "first is here",
                               f.a);
    case FindingCode::StatusChanged:
      return std::string("was ") + OldNewWord(f.a) + ", now " + OldNewWord(f.b);
    case FindingCode::LengthChanged:
      return Format("the record length was %lld, now %lld", f.a, f.b);
  }
  return "";
}

void StartBlockRunMap(int64_t bytes, BlockRunMap& map) {
  map.blocks = bytes <= 0 ? 0 : (bytes + 511) / 512;
  const int64_t runs = map.blocks < kMapRuns ? map.blocks : kMapRuns;
  map.blocks_per_run = runs == 0 ? 1 : (map.blocks + runs - 1) / runs;
  map.runs = int((map.blocks + map.blocks_per_run - 1) / map.blocks_per_run);
  std::memset(map.worst, -1, sizeof map.worst);
}

int RunOfBlock(const BlockRunMap& map, int64_t block) {
  if (block < 1 || block > map.blocks) return -1;
  return int((block - 1) / map.blocks_per_run);
}

void OpenFindingStore(FindingStore& store, int64_t master_bytes) {
  store.recent.clear();
  store.spilled = 0;
  for (CodeTally& tally : store.tallies) tally = CodeTally{};
  for (int64_t& n : store.by_severity) n = 0;
  StartBlockRunMap(master_bytes, store.map);
}

void AddFinding(FindingStore& store, const Finding& finding) {
  CodeTally& tally = store.tallies[int(finding.code)];
  ++tally.count;
  if (tally.kept < kFirstMfnsKept) tally.first[tally.kept++] = finding;
  const Severity severity = SeverityOf(finding.code);
  ++store.by_severity[int(severity)];
  const int run = RunOfBlock(store.map, finding.block);
  if (run >= 0 && int(severity) > store.map.worst[run]) {
    store.map.worst[run] = int8_t(severity);
    store.map.worst_code[run] = finding.code;
  }
  if (store.recent.size() == size_t(kFindingsInMemory)) {
    if (store.error == 0 && store.spill.fd < 0) store.error = OpenScratchFile(store.spill);
    if (store.error == 0) {
      store.error = AppendScratch(store.spill, store.recent.data(),
                                  sizeof(Finding) * size_t(kFindingsInMemory));
    }
    store.spilled += kFindingsInMemory;
    store.recent.clear();
  }
  store.recent.push_back(finding);
}

int64_t FindingCount(const FindingStore& store) {
  return store.spilled + int64_t(store.recent.size());
}

void CloseFindingStore(FindingStore& store) {
  store.recent = std::vector<Finding>();
  if (store.spill.fd >= 0) CloseScratchFile(store.spill);
  store.spilled = 0;
}

void StartReading(const FindingStore& store, FindingReader& reader) {
  reader.store = &store;
  reader.next = 0;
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
