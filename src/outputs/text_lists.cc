/*
 * Formats numbers and words for text output. A WrappedList holds one unfinished line, which Add
 * sends to the sink only when the next item would not fit, so End must follow the last Add.
 */
#include "outputs/text_lists.h"

namespace sonda {

std::string Grouped(int64_t value) {
  // Negated as unsigned, since the lowest int64_t has no positive counterpart.
  const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  const std::string digits = std::to_string(magnitude);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 commas fall at i = 1 and 4, with 6 and 3 digits left.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

void WrappedList::Add(const std::string& item) {
  if (items_ > 0 && commas_) line_ += ',';
  if (items_ > 0 && line_.size() + 1 + item.size() > kTextWidth) {
    EmitLine(sink_, line_);
    line_.assign(indent_, ' ');
  } else if (items_ > 0 || (!line_.empty() && line_.back() != ' ')) {
    line_ += ' ';
  }
  line_ += item;
  ++items_;
}

void AddWords(WrappedList& list, const std::string& text) {
  std::string word;
  for (size_t k = 0; k <= text.size(); ++k) {
    // The extra step at text.size() adds the last word.
    if (k == text.size() || text[k] == ' ') {
      if (!word.empty()) list.Add(word);
      word.clear();
    } else {
      word += text[k];
    }
  }
}

}  // namespace sonda
