// The steps inside master file access, for its own files and its tests. The
// check run uses base_handle.h only.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/base_handle.h"
#include "platform/fatal.h"

namespace sonda {

// Ends the program with `code` at `place`, one of this module's
// (kPlaceOpenMaster ... kPlaceMfnArithmetic, error_places.h).
[[noreturn]] void BaseFault(int code, uint32_t place);
// block + count; runtime error 215 when the sum leaves 32 bits.
int32_t BlockPlus(int32_t block, int32_t count);

// Block I/O ------------------------------------------------------------------

// Brings master block n into the first half of the window and block n + 1
// into the second. A block below 1 or at or past the end of the file reads
// as zeros; so does the second half when block n + 1 is not in the file.
void LoadMasterBlock(int32_t n, BaseHandle& base);  // REQUIRES: n != window_block
// Brings cross-reference block n into xref_buffer; a block past the end of
// the file is runtime error 100.
void LoadXrefBlock(int32_t n, BaseHandle& base);  // REQUIRES: n != xref_block
// The same unless the block is there already. Inline: the record reader
// asks for every record, the window mostly shows the block already, and
// the linker does not take a call into the readers (bench/PERFORMANCE.md).
inline void ReadMasterBlock(int32_t n, BaseHandle& base) {
  if (n != base.window_block) LoadMasterBlock(n, base);
}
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

// Integers at window positions p.. (1-based), in the base's byte order
// (little-endian until the layout is known). A byte outside positions
// 1..1024 reads as 0 and is never written.
int32_t WindowLong(const BaseHandle& base, int32_t position);
int16_t WindowInteger(const BaseHandle& base, int32_t position);
void PutWindowLong(BaseHandle& base, int32_t position, int32_t value);
void PutWindowInteger(BaseHandle& base, int32_t position, int16_t value);

// Fills the control record group from window positions 1 to 16
// (WindowLong, WindowInteger).
void ReadControl(BaseHandle& base);
// Writes the five control fields into window positions 1 to 16
// (PutWindowLong, PutWindowInteger; only the defaults of an empty master
// file are written, in the standard layout's byte order).
void WriteControl(BaseHandle& base);
// The control record of an empty master file.
void SetControlDefaults(BaseHandle& base);

// Cross-reference lookup ------------------------------------------------------

// The cross-reference block of `mfn`; sets xref_slot and slot_copy.
// REQUIRES: mfn >= 1 (a smaller one gives block 0, slot 0).
int32_t LocateXref(int32_t mfn, BaseHandle& base);

// Decodes the entry of `slot` (1..127) in xref_buffer into mst_block,
// mst_offset, offset_fold and record_status, in the base's byte order and
// shift. Any other slot decodes as 0.
void DecodeXref(uint8_t slot, BaseHandle& base);

// Master record reading ------------------------------------------------------

// A position in the window (1-based) from which a record is read byte after
// byte. A position past 1024 moves the window on by two blocks first.
struct RecordCursor {
  int32_t position = 1;
};

// True when `count` (0 or more) bytes from the cursor lie in the window as
// it is, so that reading them moves nothing.
inline bool InWindow(const RecordCursor& cursor, int32_t count) {
  return cursor.position >= 1 && count >= 0 && count <= kWindowBytes + 1 - cursor.position;
}

// CursorCopy where the bytes do not all lie in the window as it is.
void CursorCopyAcross(BaseHandle& base, RecordCursor& cursor, uint8_t* out, int32_t count);

// `count` bytes through the cursor into `out`, as reading them one at a
// time would give them: a byte whose position is past 1024 first moves the
// window on by two blocks (to current_block + 2) and the position back by
// 1024; a position below 1 reads as 0. Inline: the record reader takes every
// record's field data through it.
[[gnu::always_inline]] inline void CursorCopy(BaseHandle& base, RecordCursor& cursor, uint8_t* out,
                                              int32_t count) {
  if (!InWindow(cursor, count)) {
    CursorCopyAcross(base, cursor, out, count);
    return;
  }
  std::memcpy(out, base.window + cursor.position - 1, size_t(count));
  cursor.position += count;
}

// Makes the handle read the base in `layout` from now on.
void SetReadLayout(BaseLayout layout, BaseHandle& base);

// Reads the leader and directory of the record at mst_block / mst_offset,
// in the base's layout. ReadRecord takes it when it gathers no fields; when
// it does, it takes the same reader of the layout inline, with the fields
// tabled in the same pass.
void ReadLeader(BaseHandle& base);
// The leader of an MFN that has no record to read (deleted or not in base).
void SetSyntheticLeader(int32_t mfn, BaseHandle& base);

// Field data --------------------------------------------------------------------

void ClearFieldData(BaseHandle& base);
// Copies the field data of the current record into field_data / field_table.
void GatherFields(BaseHandle& base);

}  // namespace sonda
