/*
 * Replaces the buffer's storage with a larger block, at least doubling it so that repeated small
 * appends stay cheap.
 */
#include "export/out_buffer.h"

#include <algorithm>

namespace sonda {

void OutBuffer::Widen(size_t count) {
  const size_t capacity = std::max({size_t(4096), size_ + count, capacity_ * 2});
  std::unique_ptr<char[]> bytes(new char[capacity]);
  // An empty buffer may have no block yet, and memcpy must not be given null.
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

}  // namespace sonda
