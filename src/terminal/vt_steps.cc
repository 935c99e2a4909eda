/*
 * Turns a stream of terminal bytes into an ordered list of steps, so that plain text and control
 * sequences can be carried out one by one. The bytes are cut at each ESC: what lies before it
 * becomes text, what follows is decoded or skipped. The reader carries two things from call to
 * call, an unfinished sequence and the current attribute, so one stream needs one reader and its
 * pieces must arrive in order.
 */
#include "terminal/vt_steps.h"

namespace sonda {
namespace {

constexpr char kEsc = '\x1b';
// ANSI orders its colours red, green, blue by bit; the PC blue, green, red.
constexpr uint16_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The parameters of a control sequence: numbers between ';', empty as 0.
std::vector<int> Parameters(std::string_view body) {
  // Starting with one zero means values[0] exists even for an empty body, so "ESC[m" acts as the
  // reset "ESC[0m".
  std::vector<int> values(1, 0);
  for (const char c : body) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9' && values.back() < 10000) {
      // The bound is tested before multiplying, so a value stops at 99999 at most and further
      // digits are dropped instead of overflowing.
      values.back() = values.back() * 10 + (c - '0');
    }
  }
  return values;
}

// The attribute after select-graphic-rendition `values`, from `attribute`.
// Reverse video swaps the two colours once all are set.
uint16_t Rendition(uint16_t attribute, const std::vector<int>& values) {
  bool reverse = false;
  for (const int v : values) {
    if (v == 0) {
      attribute = kVtDefaultAttribute;
      reverse = false;
    } else if (v == 1) {
      attribute |= 0x08;
    } else if (v == 4) {
      attribute |= kVtUnderscore;
    } else if (v == 5) {
      attribute |= 0x80;
    } else if (v == 7) {
      reverse = true;
    } else if (v >= 30 && v <= 37) {
      // Only the three colour bits change, so "1;31" and "31;1" both turn 0x07 into 0x0C.
      attribute = uint16_t((attribute & ~0x07) | kPcColour[v - 30]);
    } else if (v >= 90 && v <= 97) {
      attribute = uint16_t((attribute & ~0x0F) | kPcColour[v - 90] | 0x08);
    } else if (v == 39) {
      attribute = uint16_t((attribute & ~0x0F) | 0x07);
    } else if (v >= 40 && v <= 47) {
      attribute = uint16_t((attribute & ~0x70) | (kPcColour[v - 40] << 4));
    } else if (v == 49) {
      attribute = uint16_t(attribute & ~0xF0);
    }
  }
  if (reverse) {
    // The two halves of the low byte trade places, 0x1E becoming 0xE1, while the underline bit in
    // the high byte stays put.
    attribute =
        uint16_t((attribute & 0xFF00) | ((attribute & 0x0F) << 4) | ((attribute & 0xF0) >> 4));
  }
  return attribute;
}

void AddStep(std::vector<VtStep>& steps, VtStepKind kind) {
  VtStep step;
  step.kind = kind;
  steps.push_back(step);
}

// One control sequence, "ESC [" `body` `final`.
void ReadSequence(VtReader& reader, std::string_view body, char final, std::vector<VtStep>& steps) {
  const bool is_private = !body.empty() && body[0] == '?';
  if (is_private && (final == 'h' || final == 'l')) {
    const std::string_view mode = body.substr(1);
    if (mode == "25")
      AddStep(steps, final == 'h' ? VtStepKind::ShowCursor : VtStepKind::HideCursor);
    if (mode == "1049") {
      AddStep(steps, final == 'h' ? VtStepKind::EnterAlternate : VtStepKind::LeaveAlternate);
    }
    return;
  }
  if (is_private) return;
  const std::vector<int> values = Parameters(body);
  if (final == 'H' || final == 'f') {
    VtStep step;
    step.kind = VtStepKind::MoveTo;
    // Positions count from 1, so a missing or zero number means 1: "ESC[H" is the top left corner,
    // "ESC[;5H" row 1, column 5.
    step.row = values[0] > 0 ? values[0] : 1;
    step.column = values.size() > 1 && values[1] > 0 ? values[1] : 1;
    steps.push_back(step);
  } else if (final == 'm') {
    // The result is kept in the reader because the next rendition may change only part of it.
    reader.attribute = Rendition(reader.attribute, values);
    VtStep step;
    step.kind = VtStepKind::Rendition;
    step.attribute = reader.attribute;
    steps.push_back(step);
  } else if (final == 'J' && values[0] == 2) {
    AddStep(steps, VtStepKind::ClearScreen);
  }
}

void AddText(std::vector<VtStep>& steps, std::string_view text) {
  if (text.empty()) return;
  // Text on both sides of a skipped sequence joins into one step.
  if (steps.empty() || steps.back().kind != VtStepKind::Text) AddStep(steps, VtStepKind::Text);
  steps.back().text.append(text);
}

}  // namespace

std::vector<VtStep> ReadVtSteps(VtReader& reader, std::string_view bytes) {
  std::string input = reader.pending;
  input.append(bytes);
  reader.pending.clear();
  std::vector<VtStep> steps;
  size_t at = 0;
  while (at < input.size()) {
    const size_t esc = input.find(kEsc, at);
    AddText(steps, std::string_view(input).substr(at, esc == std::string::npos ? esc : esc - at));
    if (esc == std::string::npos) break;
    // The byte after ESC decides the kind of sequence, so a lone ESC at the end has to wait for
    // the next call.
    if (esc + 1 >= input.size()) {
      reader.pending = input.substr(esc);
      break;
    }
    const char next = input[esc + 1];
    if (next == '7' || next == '8') {
      AddStep(steps, next == '7' ? VtStepKind::SaveCursor : VtStepKind::RestoreCursor);
      at = esc + 2;
      continue;
    }
    if (next != '[') {
      // A sequence this layer never writes: its intermediate bytes and its
      // final one.
      size_t end = esc + 1;
      while (end < input.size() && input[end] >= 0x20 && input[end] <= 0x2F) ++end;
      if (end >= input.size()) {
        reader.pending = input.substr(esc);
        break;
      }
      at = end + 1;
      continue;
    }
    // The search begins past the '[' because that byte is itself in the range of final bytes and
    // would end the sequence at once.
    size_t end = esc + 2;
    while (end < input.size() && !(input[end] >= 0x40 && input[end] <= 0x7E)) ++end;
    if (end >= input.size()) {
      // Kept from its ESC on, so that "ESC[3" followed by "1m" is read whole the next time.
      reader.pending = input.substr(esc);
      break;
    }
    ReadSequence(reader, std::string_view(input).substr(esc + 2, end - esc - 2), input[end], steps);
    at = end + 1;
  }
  return steps;
}

}  // namespace sonda
