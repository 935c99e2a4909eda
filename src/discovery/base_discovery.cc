#include "discovery/base_discovery.h"

#include <algorithm>

#include "files/files.h"

namespace sonda {
namespace {

// Deeper directories than this are not searched.
constexpr int kMaxDepth = 64;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// True when `name` is `stem` + "." + `extension` with the extension in any
// letter case.
bool NamesFile(const std::string& name, const std::string& stem, const char* extension) {
  const std::string_view ext(extension);
  if (name.size() != stem.size() + 1 + ext.size()) return false;
  if (name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    if (Lower(name[stem.size() + 1 + i]) != ext[i]) return false;
  }
  return true;
}

// The stem of a name ending in "." + extension (any case), or "".
std::string StemOf(const std::string& name, const char* extension) {
  const size_t ext = std::string_view(extension).size();
  if (name.size() <= ext + 1) return "";
  const std::string stem = name.substr(0, name.size() - ext - 1);
  return NamesFile(name, stem, extension) ? stem : "";
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return LastComponentStart(dir) == dir.size() ? dir + name : dir + "/" + name;
}

// The first entry in name order that is stem.extension in some case; with
// `files_only`, the first that is also a plain file. The items are sorted
// by name in byte order, so the names that begin with "stem." stand
// together: a directory of many bases is searched in about log n steps a
// name, not n.
const DirectoryItem* FindFile(const std::vector<DirectoryItem>& items, const std::string& stem,
                              const char* extension, bool files_only = true) {
  const std::string prefix = stem + ".";
  auto item = std::lower_bound(
      items.begin(), items.end(), prefix,
      [](const DirectoryItem& a, const std::string& name) { return a.name < name; });
  for (; item != items.end() && item->name.compare(0, prefix.size(), prefix) == 0; ++item) {
    if ((item->kind == PathKind::File || !files_only) && NamesFile(item->name, stem, extension)) {
      return &*item;
    }
  }
  return nullptr;
}

// Why there is no file of the base with this extension.
std::string NoFile(const std::vector<DirectoryItem>& items, const std::string& stem,
                   const char* extension, const std::string& shown, const char* what) {
  if (const DirectoryItem* other = FindFile(items, stem, extension, false)) {
    return std::string(what) + " " + other->name + " of " + shown + " is not a plain file";
  }
  return std::string("no ") + what + " " + shown + "." + extension + " (in any letter case)";
}

FoundBase BaseIn(const std::vector<DirectoryItem>& items, const std::string& dir,
                 const std::string& stem, const std::string& shown) {
  FoundBase found;
  found.files.shown = shown;
  const DirectoryItem* mst = FindFile(items, stem, "mst");
  const DirectoryItem* xrf = FindFile(items, stem, "xrf");
  if (mst == nullptr) {
    found.problem = NoFile(items, stem, "mst", shown, "master file");
    if (!StemOf(stem, "mst").empty()) found.problem += "; name the base without its extension";
    return found;
  }
  found.files.master = Join(dir, mst->name);
  if (xrf == nullptr) {
    found.problem = NoFile(items, stem, "xrf", shown, "cross-reference file");
    return found;
  }
  found.files.xref = Join(dir, xrf->name);
  return found;
}

void SearchDirectory(const std::string& dir, int depth, std::vector<FoundBase>& bases) {
  std::vector<DirectoryItem> items;
  if (int error = ListDirectory(dir, items); error != 0) {
    FoundBase found;
    found.files.shown = dir;
    found.problem = "cannot read the directory " + dir + ": " + DosErrorText(error);
    bases.push_back(found);
    return;
  }
  for (const DirectoryItem& item : items) {
    if (item.kind == PathKind::Directory) {
      if (!item.is_link && depth < kMaxDepth)
        SearchDirectory(Join(dir, item.name), depth + 1, bases);
      continue;
    }
    if (item.kind != PathKind::File) continue;
    const std::string stem = StemOf(item.name, "mst");
    // One base per stem, at the first of its master files in name order.
    if (stem.empty() || FindFile(items, stem, "mst") != &item) continue;
    bases.push_back(BaseIn(items, dir, stem, Join(dir, stem)));
  }
}

}  // namespace

void FindBases(const std::string& operand, std::vector<FoundBase>& bases) {
  if (KindOfPath(operand) == PathKind::Directory) {
    std::string dir = operand;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t before = bases.size();
    SearchDirectory(dir, 0, bases);
    if (bases.size() == before) {
      FoundBase found;
      found.files.shown = operand;
      found.problem = "no base found below " + operand;
      bases.push_back(found);
    }
    return;
  }
  // The system's separators: on Windows a backslash too.
  const size_t start = LastComponentStart(operand);
  const std::string dir = start == 0 ? "." : operand.substr(0, start);
  const std::string stem = operand.substr(start);
  std::vector<DirectoryItem> items;
  FoundBase found;
  found.files.shown = operand;
  if (stem.empty()) {
    found.problem = "no base or directory " + operand;
  } else if (int error = ListDirectory(dir, items); error != 0) {
    found.problem = "cannot read the directory " + dir + ": " + DosErrorText(error);
  } else {
    found = BaseIn(items, start == 0 ? "" : dir, stem, operand);
  }
  bases.push_back(found);
}

}  // namespace sonda
