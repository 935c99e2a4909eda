/*
 * Turns a layout into words through a fixed local buffer.
 */
#include "outputs/layout_words.h"

namespace sonda {

std::string LayoutWords(const BaseLayout& layout) {
  char words[64];
  return std::string(words, DescribeLayout(layout, words));
}

}  // namespace sonda
