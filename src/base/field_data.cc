// Copies a record's field data into the handle: the bytes of all fields one
// after another and a table of tag, start and length per field.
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

// The directory's `position` values are not used: each field's bytes follow
// those of the field before it, from the start of the field data. So the
// table is made first, and all the bytes it takes are then copied in one
// run of the cursor, which moves the window as field-by-field copies would.
//
// At most 100 fields and 8000 bytes are kept. The field that reaches the
// byte limit keeps what fits, and its table entry gives that many bytes, so
// no entry points past the stored data; nothing after it is read.
//
// The table ends as ClearFieldData and then the gathering would leave it;
// the entries about to be filled are not cleared first.
void GatherFields(BaseHandle& base) {
  RecordCursor cursor{int32_t(base.mst_offset) + base.data_offset};
  if (cursor.position > kWindowBytes) {
    ReadMasterBlock(BlockPlus(base.mst_block, 2), base);
    cursor.position -= kWindowBytes;
  }
  const int16_t field_count = base.leader.field_count;
  const int fields = field_count < kFieldEntries ? field_count : kFieldEntries;
  int32_t next = 1;  // next free cell
  int filled = 0;
  while (filled < fields) {
    const DirectoryEntry& entry = base.directory[++filled];
    const int32_t room = kFieldDataBytes + 1 - next;
    const int16_t length = entry.length > room ? int16_t(room) : entry.length;
    base.field_table[filled] = FieldEntry{entry.tag, uint16_t(next), length};
    if (length > 0) next += length;
    if (entry.length > room) break;
  }
  for (int j = filled + 1; j <= base.field_table_used; ++j) base.field_table[j] = FieldEntry{};
  base.field_table_used = uint8_t(filled);
  base.field_data[0] = uint8_t(field_count & 0xFF);
  base.data_length = base.leader.record_length;
  CursorCopy(base, cursor, base.field_data + 1, next - 1);
  base.data_next = uint16_t(next);
}

}  // namespace sonda
