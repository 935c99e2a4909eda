// The bytes an export gathers before they go out: a buffer that grows as
// needed and whose room is written through a pointer, so that the formats
// write a record with plain stores and no check per byte. The bytes past
// its size are never set until written.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace sonda {

class OutBuffer {
 public:
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  void clear() { size_ = 0; }
  // Drops the bytes after the first `size`. REQUIRES: size <= size().
  void Truncate(size_t size) { size_ = size; }
  // Room for `count` more bytes at the end: where to write them; Grow then
  // adds those written. The room is valid until the next call but Grow.
  char* Room(size_t count) {
    if (capacity_ - size_ < count) Widen(count);
    return bytes_.get() + size_;
  }
  // REQUIRES: count <= the room the last Room call asked for.
  void Grow(size_t count) { size_ += count; }
  void Append(const char* data, size_t count) {
    std::memcpy(Room(count), data, count);
    size_ += count;
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Append(char c) {
    *Room(1) = c;
    ++size_;
  }

 private:
  void Widen(size_t count);
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace sonda
