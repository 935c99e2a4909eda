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
void GatherFields(BaseHandle& base) {
  ClearFieldData(base);
  RecordCursor cursor{int32_t(base.mst_offset) + base.data_offset};
  if (cursor.position > kWindowBytes) {
    ReadMasterBlock(BlockPlus(base.mst_block, 2), base);
    cursor.position -= kWindowBytes;
  }
  const int16_t field_count = base.leader.field_count;
  base.field_data[0] = uint8_t(field_count & 0xFF);
  base.data_length = base.leader.record_length;
  const int fields = field_count < kFieldEntries ? field_count : kFieldEntries;
  int32_t next = 1;  // next free cell
  for (int j = 1; j <= fields; ++j) {
    const DirectoryEntry& entry = base.directory[j];
    FieldEntry& field = base.field_table[j];
    field.tag = entry.tag;
    field.start = uint16_t(next);
    field.length = entry.length;
    base.field_table_used = uint8_t(j);
    if (entry.length <= 0) continue;
    const int32_t room = kFieldDataBytes + 1 - next;
    if (entry.length > room) {
      field.length = int16_t(room);
      next += room;
      break;
    }
    next += entry.length;
  }
  CursorCopy(base, cursor, base.field_data + 1, next - 1);
  base.data_next = uint16_t(next);
}

}  // namespace sonda
