// The scan of one base, phase by phase: the files and the control record,
// the layout, the cross-reference file read whole, the entries, the master
// file (master_pass.cc), the MFNs once more for what only the whole pass
// shows, and the verdict.
#include "engine/scan_base.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/scan_internal.h"

namespace sonda {
namespace {

// Records the error number and its text and returns false, so that a phase can end with `return
// Fail(...)` and RunPhases stops there. The text reads as what was being done, a colon, then the
// words for the error.
bool Fail(ScanWork& work, int error, const std::string& what) {
  work.result->error = error;
  work.result->error_text = what + ": " + DosErrorText(error);
  return false;
}

// Ends a phase as Fail does, but leaves the error fields alone, so a cancelled scan is told from a
// failed one by this flag.
bool Interrupted(ScanWork& work) {
  work.result->interrupted = true;
  return false;
}

// Detection's bytes, read through the scan's own files: a read that fails
// ends nothing; it gives no bytes, and the scan learns of it afterwards.
class OpenFilesSource final : public LayoutSource {
 public:
  OpenFilesSource(const PlainFile& master, const PlainFile& xref) : master_(master), xref_(xref) {}
  size_t ReadMaster(int64_t offset, uint8_t* out, size_t count) override {
    return Read(master_, offset, out, count);
  }
  size_t ReadXref(int64_t offset, uint8_t* out, size_t count) override {
    return Read(xref_, offset, out, count);
  }
  // Set by a failed read of either file and never cleared: DetectLayout sees a failure only as
  // zero bytes, so ChooseBaseLayout has to look here once detection is over.
  bool failed = false;

 private:
  size_t Read(const PlainFile& file, int64_t offset, uint8_t* out, size_t count) {
    int64_t got = 0;
    // An offset before the file gives no bytes and does not count as a failed read.
    if (offset < 0) return 0;
    if (ReadPlainAt(file, offset, out, int64_t(count), &got) != 0) {
      failed = true;
      return 0;
    }
    return size_t(got);
  }
  const PlainFile& master_;
  const PlainFile& xref_;
};

// Opens the master file first, then the cross-reference file. A failure closes nothing here,
// because ScanBase closes both files whatever the outcome.
bool OpenFiles(const BaseFiles& files, ScanWork& work) {
  if (int error = OpenPlainFile(files.master, work.master); error != 0) {
    return Fail(work, error, "cannot open the master file " + files.master);
  }
  if (int error = OpenPlainFile(files.xref, work.xref); error != 0) {
    return Fail(work, error, "cannot open the cross-reference file " + files.xref);
  }
  work.result->master_bytes = work.master.size;
  work.result->xref_bytes = work.xref.size;
  // ChooseBaseLayout decodes a full control record from the start of the file, so a shorter master
  // file has to end the scan here.
  if (work.master.size < kControlBytes) {
    work.result->error = kErrDiskRead;
    work.result->error_text = "the master file " + files.master + " holds no control record (" +
                              std::to_string(work.master.size) + " bytes)";
    return false;
  }
  return true;
}

// Settles the layout before anything is decoded, since byte order and shift decide how every later
// number is read. A base that fits no layout does not stop the scan: the layout that detection
// returns is used all the same, and a finding says so.
bool ChooseBaseLayout(const BaseFiles& files, ScanWork& work) {
  ScanResult& r = *work.result;
  OpenFilesSource source(work.master, work.xref);
  const LayoutChoice choice = DetectLayout(source);
  if (source.failed) return Fail(work, kErrDiskRead, "cannot read " + files.master);
  r.layout = choice.layout;
  r.layout_unknown = choice.outcome == DetectionOutcome::NoFit;
  uint8_t head[kControlBytes];
  int64_t got = 0;
  if (ReadPlainAt(work.master, 0, head, sizeof head, &got) != 0) {
    return Fail(work, kErrDiskRead, "cannot read " + files.master);
  }
  // The control record can be decoded only now, with the byte order just chosen.
  r.control = DecodeControl(r.layout.order, head);
  if (r.layout_unknown) {
    Finding f;
    f.code = FindingCode::LayoutUnknown;
    f.a = choice.probes;
    Report(work, f);
  }
  if (work.master.size % kBlockBytes != 0) {
    Finding f = FindingAt(FindingCode::MasterPartialBlock, 0, work.master.size);
    f.a = work.master.size;
    Report(work, f);
  }
  return true;
}

// The arrays are zeroed, and TakeZeroXrefBlocks depends on that: it leaves the entries of a hole
// as they are. A count of 0 is valid and gives an empty table.
bool AllocateTable(ScanWork& work, int32_t count) {
  MfnTable& t = work.result->mfns;
  const size_t n = size_t(count);
  t.entries.reset(new (std::nothrow) int32_t[n]());
  t.lengths.reset(new (std::nothrow) int32_t[n]());
  t.fields.reset(new (std::nothrow) int16_t[n]());
  t.flags.reset(new (std::nothrow) uint8_t[n]());
  if (t.entries == nullptr || t.lengths == nullptr || t.fields == nullptr || t.flags == nullptr) {
    return Fail(work, kErrHeapOverflow,
                "no memory for the table of " + std::to_string(count) + " MFNs");
  }
  // Set last, once all four arrays exist, because Report takes the count as its bound when it
  // writes flags.
  t.count = count;
  return true;
}

// One cross-reference block: its number, and its entries into the table or,
// at or after next_mfn, checked for being in use.
void TakeXrefBlock(ScanWork& work, int64_t block, const uint8_t* bytes) {
  ScanResult& r = *work.result;
  const ByteOrder order = r.layout.order;
  const int32_t number = int32_t(Load32(order, bytes));
  // Only the magnitude has to match the position, so block 3 may carry 3 or -3. The value is
  // widened before it is negated, as the lowest 32-bit number has no positive counterpart in 32
  // bits.
  const int64_t magnitude = number < 0 ? -int64_t(number) : int64_t(number);
  if (magnitude != block) {
    Finding f;
    f.code = FindingCode::XrefBlockNumber;
    f.a = block;
    f.b = number;
    Report(work, f);
  }
  for (int slot = 1; slot <= kXrefEntriesPerBlock; ++slot) {
    // Block 1 slot 1 is MFN 1, and block 2 slot 1 is MFN kXrefEntriesPerBlock + 1. Kept in 64 bits
    // because a long file can hold more slots than an MFN can number.
    const int64_t mfn = (block - 1) * kXrefEntriesPerBlock + slot;
    // Slots count from 1 because the first four bytes of the block are its number.
    const int32_t entry = int32_t(Load32(order, bytes + 4 * slot));
    // Entries below next_mfn go into the table as they are, to be judged later by CheckEntries.
    // One at or after it should be 0, and is reported if it is not.
    if (mfn <= r.mfns.count) {
      r.mfns.entries[size_t(mfn - 1)] = entry;
    } else if (entry != 0 && mfn <= INT32_MAX) {
      const EntryPlace place = DecodeEntry(entry, r.layout.shift);
      Finding f;
      f.code = FindingCode::ControlNextMfn;
      f.mfn = int32_t(mfn);
      f.block = place.block;
      f.offset = place.offset;
      f.a = entry;
      f.b = r.control.next_mfn;
      Report(work, f);
    }
  }
}

// Blocks [first, end) of the cross-reference file, all zeros: what
// TakeXrefBlock finds in them, without the bytes. Their entries are 0, in
// the table already; each block's number, 0, is not its position. False
// when the scan was cancelled.
bool TakeZeroXrefBlocks(ScanWork& work, int64_t first, int64_t end) {
  for (int64_t block = first; block < end; ++block) {
    // No read slows this loop down, so cancellation is looked at once in 65536 blocks.
    if ((block & 0xFFFF) == 0 && Cancelled(work)) return false;
    Finding f;
    f.code = FindingCode::XrefBlockNumber;
    f.a = block;
    f.b = 0;
    Report(work, f);
  }
  return true;
}

// The whole cross-reference file, in pieces, block by block. A partial
// block at its end holds no entry. Whole blocks in a hole of the file (a
// sparse file made larger than its entries) are taken as the zeros they
// read as, without reading them.
bool ReadXrefFile(const BaseFiles& files, ScanWork& work) {
  ScanResult& r = *work.result;
  const int64_t blocks = work.xref.size / kBlockBytes;
  const int64_t held = blocks * kXrefEntriesPerBlock;
  // next_mfn is the first MFN not yet given out: 101 means 100 MFNs, and 1 or less means none. The
  // table gets the smaller of this and what the file holds.
  const int64_t wanted = r.control.next_mfn > 1 ? int64_t(r.control.next_mfn) - 1 : 0;
  const int64_t count = wanted < held ? wanted : held;
  if (!AllocateTable(work, int32_t(count))) return false;
  uint8_t* chunk = work.buffers->chunk.get();
  for (int64_t at = 0; at < blocks * kBlockBytes;) {
    if (Cancelled(work)) return Interrupted(work);
    // Capped at the end of the whole blocks, so a hole that runs into the partial block at the
    // end, or to the end of the file, still stops on a block boundary.
    const int64_t data = std::min(NextDataAt(work.xref, at), blocks * kBlockBytes);
    // True only if at least one whole block lies before the next data. With `at` at 0 and data
    // beginning halfway through the third block, blocks 1 and 2 are taken as zeros and `at` moves
    // to the third. On the next turn data and `at` share a block, so that block is read.
    if (data / kBlockBytes > at / kBlockBytes) {
      // The + 1 turns block indexes from 0 into block numbers from 1, for both ends of the range.
      if (!TakeZeroXrefBlocks(work, at / kBlockBytes + 1, data / kBlockBytes + 1)) {
        return Interrupted(work);
      }
      AddProgress(work, data / kBlockBytes * kBlockBytes - at);
      at = data / kBlockBytes * kBlockBytes;
      continue;
    }
    const int64_t size =
        blocks * kBlockBytes - at < kXrefChunkBytes ? blocks * kBlockBytes - at : kXrefChunkBytes;
    int64_t got = 0;
    if (int error = ReadPlainAt(work.xref, at, chunk, size, &got); error != 0) {
      return Fail(work, error, "cannot read " + files.xref);
    }
    AddProgress(work, got);
    for (int64_t b = 0; b < size / kBlockBytes; ++b) {
      TakeXrefBlock(work, at / kBlockBytes + b + 1, chunk + b * kBlockBytes);
    }
    at += size;
  }
  // The partial block holds no entry but is counted, so that progress adds up to the whole file.
  AddProgress(work, work.xref.size - blocks * kBlockBytes);
  if (r.control.next_mfn < 1) {
    // No MFN is in the base, whatever the entries say: a control record
    // that no writer leaves.
    Finding f;
    f.code = FindingCode::ControlNextMfn;
    f.b = r.control.next_mfn;
    Report(work, f);
  }
  if (wanted > held) {
    Finding f;
    f.code = FindingCode::XrefShort;
    // The first MFN without an entry. It lies just past the table, which ends at `held` in this
    // case, so Report stores the finding without flagging an MFN.
    f.mfn = int32_t(held + 1);
    f.a = held;
    f.b = r.control.next_mfn;
    Report(work, f);
  }
  return true;
}

// The entries one by one: the counts, and what an entry shows alone.
void CheckEntries(ScanWork& work) {
  // Must run after ReadXrefFile has filled the table and before the master file is read, since it
  // sets flags that the record checks consult.
  ScanResult& r = *work.result;
  const uint8_t shift = r.layout.shift;
  for (int32_t mfn = 1; mfn <= r.mfns.count; ++mfn) {
    const int32_t entry = r.mfns.entries[size_t(mfn - 1)];
    const EntryPlace place = DecodeEntry(entry, shift);
    switch (place.state) {
      case EntryState::Active:
        ++r.counts.active;
        break;
      case EntryState::Inactive:
        ++r.counts.inactive;
        break;
      case EntryState::Deleted:
        ++r.counts.deleted;
        break;
      case EntryState::Unused:
      case EntryState::BlockZero:
        ++r.counts.unused;
        break;
    }
    // Counted as unused above, yet reported too: the entry is not plain zero but names no block.
    // It has no record, so nothing below applies.
    if (place.state == EntryState::BlockZero) {
      Finding f;
      f.code = FindingCode::PointerBlockZero;
      f.mfn = mfn;
      f.offset = place.offset;
      f.a = entry;
      f.b = SplitXrefEntry(entry, shift).offset_part;
      Report(work, f);
      continue;
    }
    if (!HasRecord(place)) continue;
    // Read as the record at the start of block 2048 >> s, it is probably a
    // deleted MFN: the warning says so, and none of the damage that reading
    // would give follows (here a place past the end, in the master pass a
    // leader of another MFN).
    const bool unshifted_deleted = entry == kUnshiftedDeleted && shift > 0;
    // With a shift of 0 the value has no second reading, so it is treated like any other entry.
    if (unshifted_deleted) {
      // Kept for NoteUnshiftedDeleted, which consults this flag when it meets the place in the
      // master file.
      r.mfns.flags[size_t(mfn - 1)] |= kMfnUnshiftedDeleted;
      Finding f = FindingAt(FindingCode::PointerUnshiftedDeleted, mfn, StartOf(place));
      f.a = shift;
      Report(work, f);
    }
    const int64_t start = StartOf(place);
    if (start >= work.master.size) {
      if (unshifted_deleted) continue;
      Finding f = FindingAt(FindingCode::PointerPastEnd, mfn, start);
      f.a = start;
      f.b = work.master.size;
      Report(work, f);
    } else if (start < kControlAreaBytes) {
      // Told here because CheckPlace returns early for a place inside the control area and adds
      // nothing of its own.
      Finding f = FindingAt(FindingCode::PointerIntoControl, mfn, start);
      f.a = start;
      Report(work, f);
    }
  }
}

// What a copy found by the walk means for a deleted or unused MFN.
void CheckCopies(ScanWork& work, int32_t mfn, const EntryPlace& place) {
  // For an MFN with kMfnCopySeen, `lengths` and `fields` hold the block and offset of the copy
  // instead of a leader's values. The flag has to be tested before they are read that way.
  const MfnTable& t = work.result->mfns;
  const size_t i = size_t(mfn - 1);
  if ((t.flags[i] & kMfnCopySeen) == 0) return;
  Finding f;
  f.mfn = mfn;
  f.block = t.lengths[i];
  f.offset = t.fields[i];
  // A deleted MFN with a copy can be recovered. An unused one counts as lost only when its raw
  // entry is 0, so an entry that names block zero gets no second finding here.
  if (place.state == EntryState::Deleted) {
    f.code = FindingCode::RecoverableDeleted;
  } else if (place.state == EntryState::Unused && t.entries[i] == 0) {
    f.code = FindingCode::XrefLostRecord;
  } else {
    return;
  }
  Report(work, f);
}

bool HasRecordStatus(MfnStatus s) { return s == MfnStatus::Active || s == MfnStatus::Inactive; }
bool NoRecordAtAll(MfnStatus s) { return s == MfnStatus::Unused || s == MfnStatus::Missing; }

// One MFN against the baseline.
void Compare(ScanWork& work, int32_t mfn, MfnStatus before, int64_t before_length,
             MfnStatus now, int64_t now_length) {
  ScanResult& r = *work.result;
  Finding f;
  f.mfn = mfn;
  // A baseline can hold MFNs past the end of this table, and PlaceOfMfn does not check its range.
  // Such findings carry no place.
  if (mfn <= r.mfns.count) {
    const EntryPlace place = PlaceOfMfn(r, mfn);
    f.block = place.block;
    f.offset = place.offset;
  }
  f.a = int64_t(before);
  f.b = int64_t(now);
  // A lost record is told as Vanished and not also as a change of status: active to deleted is
  // Vanished, deleted to active is StatusChanged, and unused to missing is nothing.
  if (HasRecordStatus(before) && !HasRecordStatus(now)) {
    f.code = FindingCode::Vanished;
    Report(work, f);
  } else if (before != now && !(NoRecordAtAll(before) && NoRecordAtAll(now))) {
    f.code = FindingCode::StatusChanged;
    Report(work, f);
  }
  // Not an else: a record that went from active to inactive and from 80 to 96 bytes gives two
  // findings. The same Finding is used again, with `a` and `b` now holding lengths.
  if (HasRecordStatus(before) && HasRecordStatus(now) && before_length != now_length) {
    f.code = FindingCode::LengthChanged;
    f.a = before_length;
    f.b = now_length;
    Report(work, f);
  }
}

// Gives 0 when no leader was read, because `lengths` may then hold something else (see
// CheckCopies). REQUIRES: the MFN is in the table.
int64_t LengthOfMfn(const ScanResult& r, int32_t mfn) {
  const size_t i = size_t(mfn - 1);
  return (r.mfns.flags[i] & kMfnLeaderRead) != 0 ? r.mfns.lengths[i] : 0;
}

// The MFNs in order once the master file has been read: copies of deleted
// and unused MFNs, and the comparison with the baseline.
bool CheckMfns(ScanWork& work) {
  // Table and baseline are walked side by side, which needs the baseline in rising MFN order. With
  // a baseline of 2 and 5 and a table of 1 to 3, MFNs 1 and 3 are compared with Missing, 2 with
  // its old record, and 5 after the loop as missing now.
  ScanResult& r = *work.result;
  BaselineCursor cursor;
  BaselineRecord old;
  bool have = false;
  const BaselineSection* section = work.settings->baseline;
  if (section != nullptr) {
    if (int error = OpenBaselineCursor(*section, cursor); error != 0) {
      return Fail(work, error, "cannot read the baseline " + section->file);
    }
    have = NextBaselineRecord(cursor, old);
  }
  for (int32_t mfn = 1; mfn <= r.mfns.count; ++mfn) {
    if ((mfn & 0xFFFF) == 0 && Cancelled(work)) {
      if (section != nullptr) CloseBaselineCursor(cursor);
      return Interrupted(work);
    }
    CheckCopies(work, mfn, PlaceOfMfn(r, mfn));
    if (section == nullptr) continue;
    const MfnStatus now = StatusOfMfn(r, mfn);
    // Catches up with baseline MFNs that were passed over, so `old` is at or after `mfn` when the
    // two are compared.
    while (have && old.mfn < mfn) {
      Compare(work, old.mfn, old.status, old.length, MfnStatus::Missing, 0);
      have = NextBaselineRecord(cursor, old);
    }
    if (have && old.mfn == mfn) {
      Compare(work, mfn, old.status, old.length, now, LengthOfMfn(r, mfn));
      have = NextBaselineRecord(cursor, old);
    } else {
      Compare(work, mfn, MfnStatus::Missing, 0, now, LengthOfMfn(r, mfn));
    }
  }
  if (section != nullptr) {
    // What is left of the baseline lies past the end of the table.
    for (; have; have = NextBaselineRecord(cursor, old)) {
      Compare(work, old.mfn, old.status, old.length, MfnStatus::Missing, 0);
    }
    // The loops stop alike at the end of the baseline and at a fault in it, and only this text
    // tells them apart. It is copied before the cursor is closed.
    const std::string problem = cursor.problem;
    CloseBaselineCursor(cursor);
    if (!problem.empty()) {
      work.result->error = kErrDiskRead;
      work.result->error_text = section->file + ": " + problem;
      return false;
    }
  }
  return true;
}

// The control record's next block and offset against the file and the
// records in it.
void CheckNextPosition(ScanWork& work) {
  // Needs the end of the records found by the master pass, so it cannot run earlier. `a` holds
  // which case was met, and the meaning of `b` and `c` depends on it.
  const ScanResult& r = *work.result;
  const int64_t block = r.control.next_block;
  const int64_t offset = NextOffsetOf(r);
  Finding f;
  f.code = FindingCode::ControlNextPosition;
  // Both numbers count from 1, so an offset equal to kBlockBytes is the last byte of a block and
  // still a place.
  if (block < 1 || offset < 1 || offset > kBlockBytes) {
    f.a = kNextNotAPlace;
    f.b = block;
    f.c = offset;
    Report(work, f);
    return;
  }
  // From two numbers counted from 1 to a byte counted from 0: block 3, offset 1 is byte 2 *
  // kBlockBytes.
  const int64_t next = (block - 1) * kBlockBytes + offset - 1;
  f.block = int32_t(block);
  f.offset = int32_t(offset - 1);
  // A next position equal to the file's size is accepted: the next record would begin right at the
  // end. Likewise one equal to records_end below.
  if (next > work.master.size) {
    f.a = kNextPastEnd;
    f.b = next;
    f.c = work.master.size;
  } else if (next < kControlAreaBytes) {
    f.a = kNextInsideControl;
    f.b = next;
  } else if (next < work.records_end) {
    f.a = kNextInsideRecord;
    f.b = work.records_end_mfn;
    f.c = work.records_end;
  } else {
    return;
  }
  Report(work, f);
}

// The verdict comes last because the findings made just above it count too; one reported after it
// would not be reflected. Damage outranks any number of warnings, and findings of other severities
// leave the base clean.
void Settle(ScanWork& work) {
  ScanResult& r = *work.result;
  CheckNextPosition(work);
  if (r.walk.old_versions > 0) {
    Finding f = FindingAt(FindingCode::OldVersions, 0, work.first_old_copy);
    f.a = r.walk.old_versions;
    Report(work, f);
  }
  const int64_t* n = r.findings.by_severity;
  r.verdict = n[int(Severity::Damage)] > 0    ? Verdict::Damaged
              : n[int(Severity::Warning)] > 0 ? Verdict::Warnings
                                              : Verdict::Clean;
}

// Each phase uses what the one before it left: the layout decodes the entries, the entries lead to
// the records, and the record pass leaves the copies and lengths that CheckMfns reads.
bool RunPhases(const BaseFiles& files, ScanWork& work) {
  if (!ChooseBaseLayout(files, work)) return false;
  if (!ReadXrefFile(files, work)) return false;
  CheckEntries(work);
  if (!ReadMasterFile(work) || !CheckMfns(work)) return false;
  Settle(work);
  // Report returns nothing, so trouble in storing a finding stays in the store and is looked at
  // once, here.
  if (work.result->findings.error != 0) {
    return Fail(work, work.result->findings.error, "cannot keep the findings in a scratch file");
  }
  return true;
}

}  // namespace

// Stores the finding and marks its MFN, so that the flags agree with the findings. MFN 0, used for
// findings about the base as a whole, and MFNs outside the table are stored without a mark.
void Report(ScanWork& work, const Finding& finding) {
  ScanResult& r = *work.result;
  AddFinding(r.findings, finding);
  if (finding.mfn >= 1 && finding.mfn <= r.mfns.count) {
    const Severity severity = SeverityOf(finding.code);
    uint8_t& flags = r.mfns.flags[size_t(finding.mfn - 1)];
    if (severity == Severity::Damage) flags |= kMfnDamaged;
    if (severity == Severity::Warning) flags |= kMfnWarned;
  }
}

// Turns a byte of the master file into a block from 1 and an offset from 0: byte kBlockBytes + 10
// is block 2, offset 10. A negative `at` leaves the place unset.
Finding FindingAt(FindingCode code, int32_t mfn, int64_t at) {
  Finding f;
  f.code = code;
  f.mfn = mfn;
  if (at >= 0) {
    const int64_t block = at / kBlockBytes + 1;
    // A block number too large for the field is held at the highest value instead of wrapping
    // round to a negative one.
    f.block = block > INT32_MAX ? INT32_MAX : int32_t(block);
    f.offset = int32_t(at % kBlockBytes);
  }
  return f;
}

const char* DosErrorText(int error) { return RuntimeErrorWords(error); }

// True means that the scan ran to its end, not that the base is sound; that is the verdict's part.
bool ScanBase(const BaseFiles& files, const ScanSettings& settings, ScanResult& result) {
  result.base = files.shown;
  // Opened before anything can fail, so the result has a store even when no file could be opened.
  // It is opened again below once the size of the master file is known.
  OpenFindingStore(result.findings, 0);
  ScanWork work;
  work.settings = &settings;
  work.result = &result;
  ScanBuffers own;
  // A caller can lend buffers, for instance to use them for several bases; otherwise `own` holds
  // them until this call returns.
  work.buffers = settings.buffers != nullptr ? settings.buffers : &own;
  bool ok = false;
  if (!TakeBuffers(*work.buffers)) {
    Fail(work, kErrHeapOverflow, "no memory for the buffers of a scan");
  } else if (OpenFiles(files, work)) {
    OpenFindingStore(result.findings, work.master.size);
    ok = RunPhases(files, work);
  }
  // Reached on every path, also when the buffers or a file could not be had, so closing has to
  // accept a file that was never opened.
  ClosePlainFile(work.master);
  ClosePlainFile(work.xref);
  return ok;
}

// The range check comes first because PlaceOfMfn indexes the table without one.
MfnStatus StatusOfMfn(const ScanResult& result, int32_t mfn) {
  if (mfn < 1 || mfn > result.mfns.count) return MfnStatus::Missing;
  return MfnStatusOf(PlaceOfMfn(result, mfn));
}

// An entry in block zero counts as unused, in line with the counts that CheckEntries makes.
MfnStatus MfnStatusOf(const EntryPlace& place) {
  switch (place.state) {
    case EntryState::Active:
      return MfnStatus::Active;
    case EntryState::Inactive:
      return MfnStatus::Inactive;
    case EntryState::Deleted:
      return MfnStatus::Deleted;
    case EntryState::Unused:
    case EntryState::BlockZero:
      return MfnStatus::Unused;
  }
  return MfnStatus::Unused;
}

EntryPlace PlaceOfMfn(const ScanResult& result, int32_t mfn) {
  return DecodeEntry(result.mfns.entries[size_t(mfn - 1)], result.layout.shift);
}

// An error outranks the verdict, which is settled only at the end of a scan and says nothing of
// one that failed.
int ExitStatusOf(const ScanResult& result) {
  if (result.error != 0) return 3;
  switch (result.verdict) {
    case Verdict::Clean:
      return 0;
    case Verdict::Warnings:
      return 1;
    case Verdict::Damaged:
      return 2;
  }
  return 2;
}

// Frees the table and closes the store of findings; the counts, verdict and error text stay
// readable.
void ReleaseScan(ScanResult& result) {
  result.mfns = MfnTable{};
  CloseFindingStore(result.findings);
}

}  // namespace sonda
