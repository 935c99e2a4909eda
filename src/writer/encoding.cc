// Encoding by the layout table: the inverse of the decoders in base/layout.
#include "writer/encoding.h"

namespace sonda {

void EncodeLeaderFields(const LeaderShape& shape, ByteOrder order, const RecordLeader& leader,
                        uint8_t* p) {
  Store32(order, p, uint32_t(leader.mfn));
  StoreWidth(order, p + shape.length_at, shape.length_width, uint32_t(leader.record_length));
  Store32(order, p + shape.back_block_at, uint32_t(leader.leader_number));
  Store16(order, p + shape.back_position_at, uint16_t(leader.leader_word));
  StoreWidth(order, p + shape.base_at, shape.base_width, leader.stored_base);
  Store16(order, p + shape.field_count_at, uint16_t(leader.field_count));
  Store16(order, p + shape.status_at, uint16_t(leader.status));
}

void EncodeEntryFields(const LeaderShape& shape, ByteOrder order, const DirectoryEntry& entry,
                       uint8_t* p) {
  Store16(order, p + shape.tag_at, uint16_t(entry.tag));
  StoreWidth(order, p + shape.position_at, shape.entry_width, uint32_t(entry.position));
  StoreWidth(order, p + shape.entry_length_at, shape.entry_width, uint32_t(entry.length));
}

void EncodeControl(ByteOrder order, const ControlRecord& control, uint8_t* p) {
  Store32(order, p, uint32_t(control.control_number));
  Store32(order, p + 4, uint32_t(control.next_mfn));
  Store32(order, p + 8, uint32_t(control.next_block));
  Store16(order, p + 12, uint16_t(control.next_offset));
  Store16(order, p + 14, uint16_t(control.control_word));
}

int32_t XrefEntryAt(MasterPlace place, bool inactive, uint16_t flags, int shift) {
  const uint32_t entry = uint32_t(place.block) * uint32_t(kXrefBlockFactor >> shift) +
                         (uint32_t(place.offset + flags) >> shift);
  return int32_t(inactive ? 0u - entry : entry);
}

}  // namespace sonda
