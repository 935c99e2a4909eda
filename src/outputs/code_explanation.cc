/*
 * Finds a finding code by trying each name in turn, and lays out its catalogue row as labelled
 * paragraphs whose texts start in one column.
 */
#include "outputs/code_explanation.h"

#include "outputs/shown_text.h"

namespace sonda {
namespace {

constexpr size_t kIndent = 14;  // "  What to do: "

// The resize pads a short label ("Message:" gets four spaces) but would cut one over 12
// characters, so a longer label needs a larger kIndent.
void AddWrapped(std::vector<std::string>& lines, const char* label, std::string_view text) {
  std::string first = std::string("  ") + label;
  first.resize(kIndent, ' ');
  for (std::string& line : WrapText(first, text, kIndent)) lines.push_back(std::move(line));
}

}  // namespace

bool CodeOfName(std::string_view name, FindingCode& code) {
  for (int c = 0; c < kFindingCodes; ++c) {
    if (name == CodeName(FindingCode(c))) {
      code = FindingCode(c);
      return true;
    }
  }
  // `code` keeps the caller's value here.
  return false;
}

std::vector<std::string> ExplainCode(FindingCode code) {
  const FindingRow& row = RowOf(code);
  std::vector<std::string> lines;
  lines.push_back(std::string(row.name) + " (" + SeverityWord(row.severity) + ")");
  for (const MessageTemplate& form : row.forms) {
    // A form with null text adds no lines.
    if (form.text != nullptr) AddWrapped(lines, "Message:", form.text);
  }
  AddWrapped(lines, "Meaning:", row.meaning);
  AddWrapped(lines, "What to do:", row.action);
  lines.emplace_back();
  return lines;
}

}  // namespace sonda
