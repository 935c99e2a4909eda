// A 4000-byte cell area for tests, with guard bytes on both sides so that a
// write outside the area shows, and a background every untouched cell keeps.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

namespace sonda {

constexpr uint8_t kGuard = 0xEE;
constexpr char kBackground = '.';
constexpr uint8_t kBackgroundAttribute = 0x01;

// Entry i holds 0xA0 + i, so every cell tells which index coloured it.
inline uint8_t Entry(int index) { return uint8_t(0xA0 + index); }

struct CellArea {
  uint8_t bytes[64 + 4000 + 64];

  CellArea() {
    std::memset(bytes, kGuard, sizeof bytes);
    for (int i = 0; i < 4000; i += 2) {
      cells()[i] = kBackground;
      cells()[i + 1] = kBackgroundAttribute;
    }
  }
  uint8_t* cells() { return bytes + 64; }
  char Char(int row, int column) { return char(cells()[(row - 1) * 160 + (column - 1) * 2]); }
  uint8_t Attr(int row, int column) { return cells()[(row - 1) * 160 + (column - 1) * 2 + 1]; }
  bool Untouched(int row, int column) {
    return Char(row, column) == kBackground && Attr(row, column) == kBackgroundAttribute;
  }
  bool GuardsIntact() const {
    for (int i = 0; i < 64; ++i) {
      if (bytes[i] != kGuard || bytes[64 + 4000 + i] != kGuard) return false;
    }
    return true;
  }
  // The cells that differ from the background.
  std::set<std::pair<int, int>> Changed() {
    std::set<std::pair<int, int>> changed;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (!Untouched(r, c)) changed.insert({r, c});
      }
    }
    return changed;
  }
};

}  // namespace sonda
