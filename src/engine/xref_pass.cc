// The cross-reference file read whole, in pieces, block by block, into the
// table of MFNs: as many as the control record's next MFN asks for and the
// file holds. Entries past them are only checked for being in use.
#include <algorithm>
#include <climits>

#include "engine/audit_context.h"

namespace sonda {
namespace {

// The smallest shift that puts every byte offset of a master file of
// `bytes` in a CopyPlace.
uint8_t CopyShiftFor(int64_t bytes) {
  uint8_t shift = 0;
  while ((bytes >> shift) >= int64_t(UINT32_MAX)) ++shift;
  return shift;
}

bool AllocateTable(AuditContext& context, int32_t count) {
  if (!StartMfnTable(context.audit->mfns, count, CopyShiftFor(context.master.size))) {
    return FailAudit(context, kErrHeapOverflow, 0,
                     "no memory for the table of " + std::to_string(count) + " MFNs");
  }
  return true;
}

// The cross-reference file as it is read: the stretch of blocks all zeros
// the last blocks were, not yet reported.
struct XrefReading {
  AuditContext& context;
  int64_t zeros_first = 0;  // from 1; 0: none
  int64_t zeros_last = 0;
};

void NoteBlockNumber(AuditContext& context, int64_t block, int32_t number) {
  NoteFinding(context,
              MakeFinding(FindingCode::XrefBlockNumber, MessageForm::OneBlock, 0, kNoPlace,
                          {{FindingValue::XrefBlock, block}, {FindingValue::BlockNumber, number}}));
}

// A stretch of blocks that are all zeros is one finding: a hole of a sparse
// file or a zeroed stretch, where every block's number 0 is not its
// position and every entry is 0. A stretch of one block is that block's
// number.
void NoteZeroBlocks(XrefReading& reading) {
  if (reading.zeros_first == 0) return;
  if (reading.zeros_first == reading.zeros_last) {
    NoteBlockNumber(reading.context, reading.zeros_first, 0);
  } else {
    NoteFinding(reading.context,
                MakeFinding(FindingCode::XrefBlockNumber, MessageForm::ZeroRun, 0, kNoPlace,
                            {{FindingValue::XrefBlock, reading.zeros_first},
                             {FindingValue::LastXrefBlock, reading.zeros_last}}));
  }
  reading.zeros_first = reading.zeros_last = 0;
}

// Blocks [first, last] of the file, all zeros: their entries are 0, which a
// table not yet written holds already.
void TakeZeroBlocks(XrefReading& reading, int64_t first, int64_t last) {
  if (reading.zeros_first == 0 || reading.zeros_last + 1 != first) {
    NoteZeroBlocks(reading);
    reading.zeros_first = first;
  }
  reading.zeros_last = last;
}

bool AllZeros(const uint8_t* bytes) {
  for (int k = 0; k < kBlockBytes; ++k) {
    if (bytes[k] != 0) return false;
  }
  return true;
}

// One cross-reference block: its number, and its entries into the table or,
// at or after next_mfn, checked for being in use. False when memory runs
// out for the table.
bool TakeXrefBlock(XrefReading& reading, int64_t block, const uint8_t* bytes) {
  AuditContext& context = reading.context;
  BaseAudit& audit = *context.audit;
  const ByteOrder order = audit.layout.order;
  const int32_t number = int32_t(Load32(order, bytes));
  if (number == 0 && AllZeros(bytes)) {
    TakeZeroBlocks(reading, block, block);
    return true;
  }
  NoteZeroBlocks(reading);
  const int64_t magnitude = number < 0 ? -int64_t(number) : int64_t(number);
  if (magnitude != block) NoteBlockNumber(context, block, number);
  MfnTable& t = audit.mfns;
  for (int slot = 1; slot <= kXrefEntriesPerBlock; ++slot) {
    const int64_t mfn = (block - 1) * kXrefEntriesPerBlock + slot;
    const int32_t entry = int32_t(Load32(order, bytes + 4 * slot));
    if (entry == 0) continue;  // where a table not yet written holds 0
    if (mfn <= t.count) {
      const size_t i = size_t(mfn - 1);
      MfnPage* page = PageOfIndex(t, i);
      if (page == nullptr) page = TakeMfnPage(t, int64_t(i >> kMfnPageBits));
      if (page == nullptr) {
        return FailAudit(context, kErrHeapOverflow, 0,
                         "no memory for the table of " + std::to_string(t.count) + " MFNs");
      }
      page->entries[i & kMfnPageMask] = entry;
    } else if (mfn <= INT32_MAX) {
      // In file order, so in MFN order; only the entries in use, so that a
      // file of holes past the next MFN takes no memory for them.
      if (context.settings->keep_beyond) {
        audit.beyond.entries.push_back(BeyondEntry{int32_t(mfn), entry});
      }
      const EntryPlace place = PlaceOfEntry(entry, audit.layout.shift);
      NoteFinding(context, MakeFinding(FindingCode::ControlNextMfn, MessageForm::EntryInUse,
                                       int32_t(mfn), MasterPlace{place.block, place.offset},
                                       {{FindingValue::Entry, entry},
                                        {FindingValue::NextMfn, audit.control.next_mfn}}));
    }
  }
  return true;
}

// The blocks of the file, in pieces. A partial block at its end holds no
// entry. Whole blocks in a hole of the file (a sparse file made larger than
// its entries) are taken as the zeros they read as, without reading them.
bool ReadBlocks(AuditContext& context) {
  const int64_t end = context.xref.size / kBlockBytes * kBlockBytes;
  uint8_t* chunk = context.buffers->chunk.get();
  XrefReading reading{context};
  for (int64_t at = 0; at < end;) {
    if (StopAsked(context)) return StopAudit(context);
    const int64_t data = std::min(NextDataAt(context.xref, at), end);
    if (data / kBlockBytes > at / kBlockBytes) {
      TakeZeroBlocks(reading, at / kBlockBytes + 1, data / kBlockBytes);
      AddProgress(context, data / kBlockBytes * kBlockBytes - at);
      at = data / kBlockBytes * kBlockBytes;
      continue;
    }
    const int64_t size = std::min(end - at, kXrefChunkBytes);
    int64_t got = 0;
    if (int error = ReadPlainAt(context.xref, at, chunk, size, &got); error != 0) {
      return FailAudit(context, error, LastSystemError(), "cannot read " + context.files->xref);
    }
    AddProgress(context, got);
    for (int64_t b = 0; b < size / kBlockBytes; ++b) {
      if (!TakeXrefBlock(reading, at / kBlockBytes + b + 1, chunk + b * kBlockBytes)) {
        return false;
      }
    }
    at += size;
  }
  NoteZeroBlocks(reading);
  AddProgress(context, context.xref.size - end);
  return true;
}

}  // namespace

bool ReadXrefFile(AuditContext& context) {
  BaseAudit& audit = *context.audit;
  const int64_t held = context.xref.size / kBlockBytes * kXrefEntriesPerBlock;
  const int32_t next_mfn = audit.control.next_mfn;
  const int64_t wanted = next_mfn > 1 ? int64_t(next_mfn) - 1 : 0;
  if (!AllocateTable(context, int32_t(std::min(wanted, held)))) return false;
  if (!ReadBlocks(context)) return false;
  if (next_mfn < 1) {
    // No MFN is in the base, whatever the entries say: a control record
    // that no writer leaves.
    NoteFinding(context, MakeFinding(FindingCode::ControlNextMfn, MessageForm::BelowOne, 0,
                                     kNoPlace, {{FindingValue::NextMfn, next_mfn}}));
  }
  if (wanted > held) {
    NoteFinding(context, MakeFinding(FindingCode::XrefShort, int32_t(held + 1), kNoPlace,
                                     {{FindingValue::LastHeld, held},
                                      {FindingValue::FirstMissing, held + 1},
                                      {FindingValue::LastMissing, int64_t(next_mfn) - 1}}));
  }
  return true;
}

}  // namespace sonda
