// The control record in the first 16 bytes of master block 1, and integers
// taken from the window.
#include <cstring>

#include "base/base_internal.h"

namespace sonda {
namespace {

uint8_t WindowByte(const BaseHandle& base, int32_t position) {
  if (position < 1 || position > kWindowBytes) return 0;
  return base.window[position - 1];
}

void PutWindowByte(BaseHandle& base, int32_t position, uint8_t value) {
  if (position < 1 || position > kWindowBytes) return;
  KeepWindowCopy(base);
  base.window_copy[position - 1] = value;
}

// The `count` bytes from window position `position` on, each fetched from
// its own position: a value may straddle the two halves of the window.
void WindowBytes(const BaseHandle& base, int32_t position, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) out[i] = WindowByte(base, position + i);
}

}  // namespace

int32_t WindowLong(const BaseHandle& base, int32_t position) {
  uint8_t bytes[4];
  WindowBytes(base, position, 4, bytes);
  return int32_t(Load32(base.layout.order, bytes));
}

int16_t WindowInteger(const BaseHandle& base, int32_t position) {
  uint8_t bytes[2];
  WindowBytes(base, position, 2, bytes);
  return int16_t(Load16(base.layout.order, bytes));
}

// The `count` bytes of `bits` into window positions `position` on, in the
// base's byte order.
void PutWindowBits(BaseHandle& base, int32_t position, uint32_t bits, int count) {
  for (int i = 0; i < count; ++i) {
    const int shift = base.layout.order == ByteOrder::Little ? 8 * i : 8 * (count - 1 - i);
    PutWindowByte(base, position + i, uint8_t(bits >> shift));
  }
}

void PutWindowLong(BaseHandle& base, int32_t position, int32_t value) {
  PutWindowBits(base, position, uint32_t(value), 4);
}

void PutWindowInteger(BaseHandle& base, int32_t position, int16_t value) {
  PutWindowBits(base, position, uint16_t(value), 2);
}

// The fields as the layout module decodes a control record (DecodeControl,
// which the scan reads): at bytes 0, 4, 8, 12 and 14.
void ReadControl(BaseHandle& base) {
  base.control_number = WindowLong(base, 1);
  base.next_mfn = WindowLong(base, 5);
  base.next_block = WindowLong(base, 9);
  base.next_offset = WindowInteger(base, 13);
  base.control_word = WindowInteger(base, 15);
  base.current_block = 1;
  std::memset(base.spare, 0, sizeof base.spare);
}

void WriteControl(BaseHandle& base) {
  PutWindowLong(base, 1, base.control_number);
  PutWindowLong(base, 5, base.next_mfn);
  PutWindowLong(base, 9, base.next_block);
  PutWindowInteger(base, 13, base.next_offset);
  PutWindowInteger(base, 15, base.control_word);
  std::memset(base.spare, 0, sizeof base.spare);
}

// An empty master file: no record yet, the first one would go to offset 64
// of block 1, whose position the control record counts from 1 (65).
void SetControlDefaults(BaseHandle& base) {
  base.current_block = 1;
  base.control_number = 0;
  base.next_mfn = 1;
  base.next_block = 1;
  base.next_offset = 65;
  base.control_word = 0;
  std::memset(base.spare, 0, sizeof base.spare);
}

}  // namespace sonda
