#include "terminal/display_render.h"

#include <algorithm>

#include "terminal/terminal_charset.h"

namespace sonda {
namespace {

// The PC orders its colours blue, green, red by bit; ANSI red, green, blue.
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Cursor addressing costs about seven bytes, so a short gap of unchanged
// cells is cheaper to send again than to jump over.
constexpr int kLongestBridge = 3;

bool IsBlankPair(const uint8_t* cell) { return cell[0] == 0 && cell[1] == 0; }

bool SameCell(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1]; }

// A monochrome adapter shows black on black (with or without the bright and
// blink bits) as nothing at all.
bool Invisible(uint8_t attribute, bool monochrome) { return monochrome && (attribute & 0x77) == 0; }

void AppendPosition(int row, int column, std::string* out) {
  out->append("\x1b[");
  out->append(std::to_string(row));
  out->push_back(';');
  out->append(std::to_string(column));
  out->push_back('H');
}

struct FrameWriter {
  const RenderView& view;
  std::string* out;
  int attribute = -1;  // the rendition the terminal has now; -1 not yet set in this frame

  void Cell(const uint8_t* cell) {
    if (cell[1] != attribute) {
      AppendAttributeSgr(cell[1], view.monochrome, out);
      attribute = cell[1];
    }
    char glyph[4];
    const uint8_t code = Invisible(cell[1], view.monochrome) ? ' ' : cell[0];
    out->append(glyph, size_t(Cp437ToUtf8(code, glyph)));
  }
};

}  // namespace

void AppendAttributeSgr(uint8_t attribute, bool monochrome, std::string* out) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  out->append("\x1b[0");
  if (monochrome) {
    if (foreground & 0x08) out->append(";1");
    if ((foreground & 0x07) == 1 && background == 0) out->append(";4");
    if (blink) out->append(";5");
    if (background == 7) out->append(";7");
  } else {
    if (blink) out->append(";5");
    out->append(foreground & 0x08 ? ";9" : ";3");
    out->push_back(kAnsiColour[foreground & 0x07]);
    out->append(";4");
    out->push_back(kAnsiColour[background]);
  }
  out->push_back('m');
}

int RenderFrame(const uint8_t cells[kScreenBytes], uint8_t shown[kScreenBytes], bool repaint,
                const RenderView& view, std::string* out) {
  const int rows = std::min(view.rows, kScreenRows);
  const int columns = std::min(view.columns, kScreenColumns);
  const size_t frame_start = out->size();
  out->append("\0337");  // ESC 7: save the console's cursor and rendition
  FrameWriter writer{view, out};
  int sent = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    int cursor = -1;  // the column the terminal's cursor stands at in this row; -1 unknown
    for (int column = 0; column < kScreenColumns; ++column) {
      const int offset = (row * kScreenColumns + column) * 2;
      const uint8_t* cell = cells + offset;
      uint8_t* old = shown + offset;
      // Off the terminal: nothing can be sent, and a repaint after a resize
      // sends it once it can be seen.
      const bool needed = repaint ? !(IsBlankPair(cell) && IsBlankPair(old)) : !SameCell(cell, old);
      if (row >= rows || column >= columns || !needed) {
        old[0] = cell[0];
        old[1] = cell[1];
        continue;
      }
      if (cursor != column) {
        bool bridge = cursor >= 0 && column - cursor <= kLongestBridge;
        for (int c = cursor; bridge && c < column; ++c) {
          const int o = (row * kScreenColumns + c) * 2;
          bridge = !IsBlankPair(cells + o) && SameCell(cells + o, shown + o);
        }
        if (bridge) {
          for (int c = cursor; c < column; ++c) writer.Cell(cells + (row * kScreenColumns + c) * 2);
        } else {
          AppendPosition(row + 1, column + 1, out);
        }
      }
      writer.Cell(cell);
      old[0] = cell[0];
      old[1] = cell[1];
      ++sent;
      // At the terminal's last column the cursor waits to wrap; its place
      // is no longer certain.
      cursor = column + 1 < view.columns ? column + 1 : -1;
    }
  }
  if (sent == 0) {
    out->resize(frame_start);
  } else {
    out->append("\0338");  // ESC 8: and give them back
  }
  return sent;
}

}  // namespace sonda
