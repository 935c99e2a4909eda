// The steps inside master file access, for its own files and its tests. The
// check run uses base_handle.h only.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/base_handle.h"
#include "platform/fatal.h"

namespace sonda {

// Places of the failures of this module: Place(kModuleBase, operation).
enum : uint16_t {
  kBaseOpenMaster = 1,
  kBaseOpenXref = 2,
  kBaseSeek = 3,
  kBaseReadMaster = 4,
  kBaseReadXref = 5,
  kBaseClose = 6,
  kBaseFieldCount = 7,        // 6 * field_count + 18 leaves 16 bits
  kBaseBlockArithmetic = 8,   // a block number leaves 32 bits
  kBaseMfnArithmetic = 9,     // an MFN computation leaves 32 bits
};

// Ends the program with `code` at Place(kModuleBase, operation).
[[noreturn]] void BaseFault(int code, uint16_t operation);
// block + count; runtime error 215 when the sum leaves 32 bits.
int32_t BlockPlus(int32_t block, int32_t count);

// Block I/O ------------------------------------------------------------------

// Brings master block n into the first half of the window and block n + 1
// into the second. A block below 1 or at or past the end of the file reads
// as zeros; so does the second half when block n + 1 is not in the file.
// Asked for every record, and the window mostly shows the block already:
// that test is inline, the reading is not.
void LoadMasterBlock(int32_t n, BaseHandle& base);  // REQUIRES: n != window_block
inline void ReadMasterBlock(int32_t n, BaseHandle& base) {
  if (n != base.window_block) LoadMasterBlock(n, base);
}
// Brings cross-reference block n into xref_buffer; a block past the end of
// the file is runtime error 100.
void LoadXrefBlock(int32_t n, BaseHandle& base);  // REQUIRES: n != xref_block
inline void ReadXrefBlock(int32_t n, BaseHandle& base) {
  if (n != base.xref_block) LoadXrefBlock(n, base);
}
// Zeros the window; before the first OpenBase of the handle has finished it
// also gives the control record its defaults and writes them into it.
void BlankWindow(BaseHandle& base);
// Makes the window the handle's own copy of what it shows, so that it can
// be written and outlives the master file's read-ahead.
void KeepWindowCopy(BaseHandle& base);

// Control record ---------------------------------------------------------------

// Little-endian integers at window positions p.. (1-based). A byte outside
// positions 1..1024 reads as 0 and is never written.
int32_t WindowLong(const BaseHandle& base, int32_t position);
int16_t WindowInteger(const BaseHandle& base, int32_t position);
void PutWindowLong(BaseHandle& base, int32_t position, int32_t value);
void PutWindowInteger(BaseHandle& base, int32_t position, int16_t value);

// Fills the control record group from window positions 1 to 16, in the
// base's byte order.
void ReadControl(BaseHandle& base);
// Writes the five control fields into window positions 1 to 16,
// little-endian (only the defaults of an empty master file are written).
void WriteControl(BaseHandle& base);
// The control record of an empty master file.
void SetControlDefaults(BaseHandle& base);

// Cross-reference lookup ------------------------------------------------------
// Both steps run once per MFN, so they are inline.

// The cross-reference block of `mfn`; sets xref_slot and slot_copy.
// REQUIRES: mfn >= 1 (a smaller one gives block 0, slot 0).
inline int32_t LocateXref(int32_t mfn, BaseHandle& base) {
  if (mfn < 1) {
    base.xref_slot = 0;
    base.slot_copy = 0;
    return 0;
  }
  const int32_t quotient = mfn / kXrefSlots;
  const int32_t remainder = mfn % kXrefSlots;
  int32_t block = quotient;
  int32_t slot = kXrefSlots;
  if (remainder != 0) {
    if (__builtin_add_overflow(quotient, 1, &block)) BaseFault(kErrOverflow, kBaseMfnArithmetic);
    slot = remainder;
  }
  base.xref_slot = uint8_t(slot);
  base.slot_copy = int16_t(slot);
  return block;
}

// The entry of `slot` in xref_buffer, in byte order `order`: 0 for a slot
// outside 1..127.
inline int32_t XrefEntryOfSlot(const BaseHandle& base, uint8_t slot, ByteOrder order) {
  if (slot < 1 || slot > kXrefSlots) return 0;
  return int32_t(Load32(order, base.xref_buffer + 4 * slot));
}

// Decodes the entry of `slot` (1..127) in xref_buffer into mst_block,
// mst_offset, offset_fold and record_status, in byte order `order` and
// shift `shift`. Any other slot decodes as 0.
inline void DecodeXrefIn(ByteOrder order, uint8_t shift, uint8_t slot, BaseHandle& base) {
  const XrefPlace place = DecodeXrefEntry(XrefEntryOfSlot(base, slot, order), shift);
  base.mst_block = place.block;
  base.mst_offset = place.position;
  base.offset_fold = place.fold;
  base.record_status = place.status;
}
// The same in the base's byte order and shift.
inline void DecodeXref(uint8_t slot, BaseHandle& base) {
  DecodeXrefIn(base.layout.order, base.layout.shift, slot, base);
}

// Master record reading ------------------------------------------------------

// A position in the window (1-based) from which a record is read byte after
// byte. A position past 1024 moves the window on by two blocks first.
struct RecordCursor {
  int32_t position = 1;
};

uint8_t CursorByte(BaseHandle& base, RecordCursor& cursor);

// True when `count` (0 or more) bytes from the cursor lie in the window as
// it is, so that reading them moves nothing.
inline bool InWindow(const RecordCursor& cursor, int32_t count) {
  return cursor.position >= 1 && count >= 0 && count <= kWindowBytes + 1 - cursor.position;
}

// CursorCopy where the bytes do not all lie in the window as it is.
void CursorCopyAcross(BaseHandle& base, RecordCursor& cursor, uint8_t* out, int32_t count);

// `count` bytes through the cursor into `out`, as CursorByte would give them.
inline void CursorCopy(BaseHandle& base, RecordCursor& cursor, uint8_t* out, int32_t count) {
  if (!InWindow(cursor, count)) {
    CursorCopyAcross(base, cursor, out, count);
    return;
  }
  // memmove: GCC turns a memcpy of bounded size into a string instruction
  // slower than the library routine.
  std::memmove(out, base.window + cursor.position - 1, size_t(count));
  cursor.position += count;
}

// Makes the handle read the base in `layout` from now on.
inline void SetReadLayout(BaseLayout layout, BaseHandle& base) {
  base.layout = layout;
  base.reader_index =
      layout == kStandardLayout ? 0 : uint8_t(1 + int(layout.leader) * 2 + int(layout.order));
}

// Reads the leader and directory of the record at mst_block / mst_offset,
// in the base's layout.
void ReadLeader(BaseHandle& base);
// The leader of an MFN that has no record to read (deleted or not in base).
void SetSyntheticLeader(int32_t mfn, BaseHandle& base);

// Field data --------------------------------------------------------------------

void ClearFieldData(BaseHandle& base);
// Copies the field data of the current record into field_data / field_table.
void GatherFields(BaseHandle& base);

}  // namespace sonda
