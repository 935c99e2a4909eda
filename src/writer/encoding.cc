// Encoding by the layout table: the inverse of the decoders in base/layout.
#include "writer/encoding.h"

namespace sonda {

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
