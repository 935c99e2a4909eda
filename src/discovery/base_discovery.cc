#include "discovery/base_discovery.h"

#include <algorithm>
#include <utility>

#include "files/files.h"

namespace sonda {
namespace {

constexpr const char kMasterExtension[] = ".MST";
constexpr const char kXrefExtension[] = ".XRF";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// True when `name` ends in `extension` (".MST") in any letter case after a
// stem of at least one character.
bool HasExtension(std::string_view name, std::string_view extension) {
  if (name.size() <= extension.size()) return false;
  const std::string_view tail = name.substr(name.size() - extension.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (Lower(tail[i]) != Lower(extension[i])) return false;
  }
  return true;
}

std::string WithoutExtension(const std::string& name) { return name.substr(0, name.size() - 4); }

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return LastComponentStart(dir) == dir.size() ? dir + name : dir + "/" + name;
}

// The system's separators: on Windows a backslash too, and a drive's ':'.
std::string LastComponent(const std::string& path) { return path.substr(LastComponentStart(path)); }

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && LastComponentStart(path) == path.size() && path.back() != ':';
}

// `dir` without the separators it ends in, but for a root ("/", "C:\").
std::string WithoutEndingSeparators(std::string dir) {
  while (dir.size() > 1 && EndsInSeparator(dir)) {
    const std::string shorter = dir.substr(0, dir.size() - 1);
    if (LastComponentStart(shorter) == shorter.size() && !EndsInSeparator(shorter)) break;
    dir = shorter;
  }
  return dir;
}

// Why the file at `path` cannot be the base's `what` ("master file"), or
// "" when it can: it is a plain file, or a link to one.
std::string FileProblem(const std::string& path, PathKind kind, bool is_link, const char* what) {
  if (kind == PathKind::File) return "";
  const std::string file = std::string("the ") + what + " " + path;
  switch (kind) {
    case PathKind::File:
      return "";
    case PathKind::Directory:
      return file + " is a directory, not a file";
    case PathKind::Other:
      return file + " is not a plain file (a named pipe, a device or a socket)";
    case PathKind::Missing:
      return is_link ? file + " is a symbolic link to nothing" : file + " cannot be found";
  }
  return file + " cannot be read";
}

// The problem of a file found by name, or of none found.
std::string NamedFileProblem(const std::string& path, const std::string& stem,
                             const char* extension, const char* what) {
  const PathKind kind = KindOfPath(path);
  const bool is_link = IsSymbolicLink(path);
  if (kind == PathKind::Missing && !is_link) {
    std::string lower(extension);
    for (char& c : lower) c = Lower(c);
    return std::string("no ") + what + " " + stem + lower + " (in any letter case)";
  }
  return FileProblem(path, kind, is_link, what);
}

// A base named on the command line: by its path without extension, or by
// the path of one of its files.
FoundBase NamedBase(const std::string& operand) {
  FoundBase found;
  std::string stem = operand;
  std::string master, xref;
  const bool names_file =
      HasExtension(operand, kMasterExtension) || HasExtension(operand, kXrefExtension);
  // "x.mst" names the base x, unless a base x.mst is there (x.mst.mst).
  if (names_file && KindOfPath(FindInAnyCase(operand + kMasterExtension)) == PathKind::Missing &&
      LastComponent(operand).size() > 4) {
    stem = WithoutExtension(operand);
    if (HasExtension(operand, kMasterExtension)) master = FindInAnyCase(operand);
    if (HasExtension(operand, kXrefExtension)) xref = FindInAnyCase(operand);
  }
  found.files.shown = stem;
  found.relative = LastComponent(stem);
  if (LastComponent(stem).empty()) {
    found.problem = "no base or directory " + operand;
    return found;
  }
  if (master.empty()) master = FindInAnyCase(stem + kMasterExtension);
  if (xref.empty()) xref = FindInAnyCase(stem + kXrefExtension);
  found.problem = NamedFileProblem(master, stem, kMasterExtension, "master file");
  if (!found.problem.empty()) return found;
  found.files.master = master;
  found.problem = NamedFileProblem(xref, stem, kXrefExtension, "cross-reference file");
  if (!found.problem.empty()) return found;
  found.files.xref = xref;
  return found;
}

// A directory being searched: its entries in name order and the next one.
struct Frame {
  std::string dir;
  std::vector<DirectoryItem> items;
  CaseIndex names;
  size_t next = 0;
};

// The base of the master file entry `item` of `frame.dir`. Its name is the
// path without extension, unless another master file of the directory
// differs from it only in letter case: then the path of its master file,
// which names it alone.
FoundBase BaseOfEntry(const Frame& frame, const DirectoryItem& item, const std::string& prefix) {
  FoundBase found;
  const std::string stem = WithoutExtension(item.name);
  const bool alone = CaseVariants(frame.names, item.name) == 1;
  found.files.shown = Join(frame.dir, alone ? stem : item.name);
  found.relative = found.files.shown.substr(std::min(prefix.size(), found.files.shown.size()));
  const std::string master = Join(frame.dir, item.name);
  found.problem = FileProblem(master, item.kind, item.is_link, "master file");
  if (!found.problem.empty()) return found;
  found.files.master = master;
  const size_t xrf = FindCaseIndexed(frame.names, stem + kXrefExtension);
  if (xrf == kNoName) {
    found.problem =
        "no cross-reference file " + Join(frame.dir, stem) + ".xrf (in any letter case)";
    return found;
  }
  const DirectoryItem& xref = frame.items[xrf];
  found.problem =
      FileProblem(Join(frame.dir, xref.name), xref.kind, xref.is_link, "cross-reference file");
  if (found.problem.empty()) found.files.xref = Join(frame.dir, xref.name);
  return found;
}

// Lists `dir` into a new frame on the stack; a directory that cannot be
// read is a base that cannot be scanned, so that what lies below it is not
// left out unsaid.
void EnterDirectory(const std::string& dir, const std::string& prefix, std::vector<Frame>& stack,
                    std::vector<FoundBase>& bases) {
  Frame frame;
  frame.dir = dir;
  if (int error = ListDirectory(dir, frame.items); error != 0) {
    FoundBase found;
    found.files.shown = dir;
    found.relative = dir.substr(std::min(prefix.size(), dir.size()));
    found.problem = "cannot read the directory " + dir + ": " + DosErrorText(error);
    bases.push_back(std::move(found));
    return;
  }
  std::vector<std::string> names;
  names.reserve(frame.items.size());
  for (const DirectoryItem& item : frame.items) names.push_back(item.name);
  BuildCaseIndex(std::move(names), frame.names);
  stack.push_back(std::move(frame));
}

// Every base below `top`, depth first in name order. The stack of
// directories is explicit, so a tree of any depth is searched without
// deepening the call stack.
void SearchTree(const std::string& top, std::vector<FoundBase>& bases) {
  const std::string prefix = LastComponentStart(top) == top.size() ? top : top + "/";
  std::vector<Frame> stack;
  EnterDirectory(top, prefix, stack, bases);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.items.size()) {
      stack.pop_back();
      continue;
    }
    const DirectoryItem& item = frame.items[frame.next++];
    if (item.kind == PathKind::Directory && !item.is_link) {
      EnterDirectory(Join(frame.dir, item.name), prefix, stack, bases);  // `frame` may move
      continue;
    }
    if (HasExtension(item.name, kMasterExtension))
      bases.push_back(BaseOfEntry(frame, item, prefix));
  }
}

}  // namespace

void FindBases(const std::string& operand, std::vector<FoundBase>& bases) {
  if (KindOfPath(operand) != PathKind::Directory) {
    bases.push_back(NamedBase(operand));
    return;
  }
  const std::string dir = WithoutEndingSeparators(operand);
  const size_t before = bases.size();
  SearchTree(dir, bases);
  if (bases.size() == before) {
    FoundBase found;
    found.files.shown = operand;
    found.problem = "no base found below " + operand;
    bases.push_back(std::move(found));
  }
}

}  // namespace sonda
