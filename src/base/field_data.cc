// Copies a record's field data into the handle: the bytes of all fields one
// after another and a table of tag, start and length per field.
#include "base/base_internal.h"

namespace sonda {

void ClearFieldData(BaseHandle& base) {
  for (int j = 1; j <= kFieldEntries; ++j) base.field_table[j] = FieldEntry{};
  base.field_data[0] = 0;
  base.data_next = 1;
  base.data_length = 0;
}

// The directory's `position` values are not used: each field's bytes follow
// those of the field before it, from the start of the field data.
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
  int fields = field_count < kFieldEntries ? field_count : kFieldEntries;
  for (int j = 1; j <= fields; ++j) {
    const DirectoryEntry& entry = base.directory[j];
    FieldEntry& field = base.field_table[j];
    field.tag = entry.tag;
    field.start = base.data_next;
    field.length = entry.length;
    if (entry.length <= 0) continue;
    int32_t room = kFieldDataBytes + 1 - int32_t(base.data_next);
    int32_t stored = entry.length < room ? entry.length : room;
    CursorCopy(base, cursor, base.field_data + base.data_next, stored);
    base.data_next = uint16_t(base.data_next + stored);
    if (stored < entry.length) {
      field.length = int16_t(stored);
      break;
    }
  }
}

}  // namespace sonda
