// What the tests ask of findings beyond what the engine uses: the names a
// message template holds, and whether a finding was made with exactly the
// values its template names.
#pragma once

#include <string>
#include <vector>

#include "engine/finding_codes.h"

namespace sonda_test {

// The {names} of a template, in the order they first appear.
inline std::vector<std::string> TemplateNames(const char* text) {
  std::vector<std::string> names;
  const std::string t = text;
  for (size_t open = t.find('{'); open != std::string::npos; open = t.find('{', open + 1)) {
    const size_t close = t.find('}', open);
    if (close == std::string::npos) break;
    const std::string name = t.substr(open + 1, close - open - 1);
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
  return names;
}

// True when the finding's form is one of its code's and it was given
// exactly the values the form's template names, no other.
inline bool FindingIsWhole(const sonda::Finding& finding) {
  const char* text = sonda::TemplateOf(sonda::RowOf(finding.code), finding.form);
  if (text == nullptr) return false;
  const size_t names = TemplateNames(text).size();
  if (names > size_t(sonda::kFindingValues)) return false;
  return finding.values_set == (1u << names) - 1;
}

}  // namespace sonda_test
