// The cross-reference file read whole, in pieces, block by block, into the
// table of MFNs: as many as the control record's next MFN asks for and the
// file holds. Entries past them are only checked for being in use.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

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
  MfnTable& t = context.audit->mfns;
  const size_t n = size_t(count);
  t.entries.reset(new (std::nothrow) int32_t[n]());
  t.lengths.reset(new (std::nothrow) int32_t[n]());
  t.fields.reset(new (std::nothrow) int16_t[n]());
  t.flags.reset(new (std::nothrow) uint8_t[n]());
  // Written only for MFNs with copies: most of their pages stay untouched.
  t.copies.reset(static_cast<CopyPlace*>(std::calloc(n > 0 ? n : 1, sizeof(CopyPlace))));
  t.other_copies.reset(static_cast<uint8_t*>(std::calloc(n > 0 ? n : 1, 1)));
  if (t.entries == nullptr || t.lengths == nullptr || t.fields == nullptr || t.flags == nullptr ||
      t.copies == nullptr || t.other_copies == nullptr) {
    return FailAudit(context, kErrHeapOverflow, 0,
                     "no memory for the table of " + std::to_string(count) + " MFNs");
  }
  t.count = count;
  t.copy_shift = CopyShiftFor(context.master.size);
  return true;
}

// An entry in use past the table's MFNs, at its MFN's index in the entries
// beyond (the zeros before it filled in).
void KeepEntryBeyond(BaseAudit& audit, int64_t mfn, int32_t entry) {
  const size_t index = size_t(mfn - audit.mfns.count - 1);
  std::vector<int32_t>& entries = audit.beyond.entries;
  if (entries.size() <= index) entries.resize(index + 1, 0);
  entries[index] = entry;
}

void NoteBlockNumber(AuditContext& context, int64_t block, int32_t number) {
  NoteFinding(context,
              MakeFinding(FindingCode::XrefBlockNumber, 0, kNoPlace,
                          {{FindingValue::XrefBlock, block}, {FindingValue::BlockNumber, number}}));
}

// One cross-reference block: its number, and its entries into the table or,
// at or after next_mfn, checked for being in use.
void TakeXrefBlock(AuditContext& context, int64_t block, const uint8_t* bytes) {
  BaseAudit& audit = *context.audit;
  const ByteOrder order = audit.layout.order;
  const int32_t number = int32_t(Load32(order, bytes));
  const int64_t magnitude = number < 0 ? -int64_t(number) : int64_t(number);
  if (magnitude != block) NoteBlockNumber(context, block, number);
  for (int slot = 1; slot <= kXrefEntriesPerBlock; ++slot) {
    const int64_t mfn = (block - 1) * kXrefEntriesPerBlock + slot;
    const int32_t entry = int32_t(Load32(order, bytes + 4 * slot));
    if (mfn <= audit.mfns.count) {
      audit.mfns.entries[size_t(mfn - 1)] = entry;
    } else if (entry != 0 && mfn <= INT32_MAX) {
      if (context.settings->keep_beyond) KeepEntryBeyond(audit, mfn, entry);
      const EntryPlace place = PlaceOfEntry(entry, audit.layout.shift);
      NoteFinding(context, MakeFinding(FindingCode::ControlNextMfn, MessageForm::EntryInUse,
                                       int32_t(mfn), MasterPlace{place.block, place.offset},
                                       {{FindingValue::Entry, entry},
                                        {FindingValue::NextMfn, audit.control.next_mfn}}));
    }
  }
}

// Blocks [first, end) of the cross-reference file, all zeros: what
// TakeXrefBlock finds in them, without the bytes. Their entries are 0, in
// the table already; each block's number, 0, is not its position. False
// when a stop was asked.
bool TakeZeroXrefBlocks(AuditContext& context, int64_t first, int64_t end) {
  for (int64_t block = first; block < end; ++block) {
    if ((block & 0xFFFF) == 0 && StopAsked(context)) return false;
    NoteBlockNumber(context, block, 0);
  }
  return true;
}

// The blocks of the file, in pieces. A partial block at its end holds no
// entry. Whole blocks in a hole of the file (a sparse file made larger than
// its entries) are taken as the zeros they read as, without reading them.
bool ReadBlocks(AuditContext& context) {
  const int64_t end = context.xref.size / kBlockBytes * kBlockBytes;
  uint8_t* chunk = context.buffers->chunk.get();
  for (int64_t at = 0; at < end;) {
    if (StopAsked(context)) return StopAudit(context);
    const int64_t data = std::min(NextDataAt(context.xref, at), end);
    if (data / kBlockBytes > at / kBlockBytes) {
      if (!TakeZeroXrefBlocks(context, at / kBlockBytes + 1, data / kBlockBytes + 1)) {
        return StopAudit(context);
      }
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
      TakeXrefBlock(context, at / kBlockBytes + b + 1, chunk + b * kBlockBytes);
    }
    at += size;
  }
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
