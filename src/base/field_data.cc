// Copies a record's field data into the handle: the bytes of all fields one
// after another and a table of tag, start and length per field.
#include <cstring>

#include "base/base_internal.h"

namespace sonda {

// Only the entries the last records filled can be non-zero, so only they
// are cleared: a record of a few fields costs a few stores, not a hundred.
void ClearFieldData(BaseHandle& base) {
  for (int j = 1; j <= base.field_table_used; ++j) base.field_table[j] = FieldEntry{};
  base.field_table_used = 0;
  base.field_data[0] = 0;
  base.data_next = 1;
  base.data_length = 0;
}

namespace {

// Fills field_table[1..fields] from the directory, each field's bytes
// following those of the one before; returns the next free cell. No field
// is cut here: a record's fields nearly always fit.
int32_t TableAllFields(BaseHandle& base, int fields) {
  const DirectoryEntry* entry = base.directory + 1;
  FieldEntry* field = base.field_table + 1;
  int32_t next = 1;  // at most 1 + 100 * 32767
  for (int j = 0; j < fields; ++j) {
    const int16_t length = entry[j].length;
    field[j] = FieldEntry{entry[j].tag, uint16_t(next), length};
    if (length > 0) next += length;
  }
  return next;
}

// The table again for fields that do not all fit: the field that reaches
// the byte limit keeps what fits and is the last. Returns the fields
// filled; `next` is the next free cell.
int TableFieldsThatFit(BaseHandle& base, int fields, int32_t& next) {
  next = 1;
  int filled = 0;
  while (filled < fields) {
    const DirectoryEntry& entry = base.directory[++filled];
    const int32_t room = kFieldDataBytes + 1 - next;
    const int16_t length = entry.length > room ? int16_t(room) : entry.length;
    base.field_table[filled] = FieldEntry{entry.tag, uint16_t(next), length};
    if (length > 0) next += length;
    if (entry.length > room) break;
  }
  return filled;
}

// Zeros field_table[filled + 1 .. written]; the entries above `written`
// are zeros already. Records differ by a few fields, so a fixed run of
// eight entries nearly always does it in a few stores.
void ClearTableAbove(BaseHandle& base, int filled, int written) {
  constexpr int kRun = 8;
  if (written - filled <= kRun && filled + kRun <= kFieldEntries) {
    // Through void*: FieldEntry is plain bytes, its initialisers are zeros.
    std::memset(static_cast<void*>(&base.field_table[filled + 1]), 0, kRun * sizeof(FieldEntry));
    return;
  }
  for (int j = filled + 1; j <= written; ++j) base.field_table[j] = FieldEntry{};
}

}  // namespace

// The directory's `position` values are not used: each field's bytes follow
// those of the field before it, from the start of the field data. So the
// table is made first, and all the bytes it takes are then copied in one
// run of the cursor, which moves the window as field-by-field copies would.
void GatherFields(BaseHandle& base) {
  const int fields = TableFieldCount(base.leader.field_count);
  FinishFields(base, fields, TableAllFields(base, fields));
}

// At most 100 fields and 8000 bytes are kept. The field that reaches the
// byte limit keeps what fits, and its table entry gives that many bytes, so
// no entry points past the stored data; nothing after it is read.
//
// The table ends as ClearFieldData and then the gathering would leave it;
// the entries about to be filled are not cleared first.
void FinishFields(BaseHandle& base, int fields, int32_t next) {
  RecordCursor cursor{int32_t(base.mst_offset) + base.data_offset};
  if (cursor.position > kWindowBytes) {
    ReadMasterBlock(BlockPlus(base.mst_block, 2), base);
    cursor.position -= kWindowBytes;
  }
  int filled = fields;
  if (next > kFieldDataBytes + 1) filled = TableFieldsThatFit(base, fields, next);
  ClearTableAbove(base, filled, fields > base.field_table_used ? fields : base.field_table_used);
  base.field_table_used = uint8_t(filled);
  base.field_data[0] = uint8_t(base.leader.field_count & 0xFF);
  base.data_length = base.leader.record_length;
  CursorCopy(base, cursor, base.field_data + 1, next - 1);
  base.data_next = uint16_t(next);
}

}  // namespace sonda
