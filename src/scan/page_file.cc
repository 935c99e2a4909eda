/*
 * Vets the name of the HTML page and builds the page in two stages. StartPage opens a replacement
 * file and a scratch file, WritePageSection appends each base's part to the scratch file with its
 * entry and place, and FinishPage copies the parts into the replacement in page order and commits
 * it. The first error stays in PageFile: later writes are skipped, and FinishPage then abandons
 * the page and puts that error into words.
 */
#include "scan/page_file.h"

#include <algorithm>

#include "engine/audit.h"
#include "platform/runtime_errors.h"

namespace sonda {
namespace {

// Compares ASCII letters without regard to case: for "x.MST" the dot is fourth from the end and
// "MST" folds to "mst". A bare ".xrf" counts too.
bool EndsInBaseExtension(const std::string& file) {
  if (file.size() < 4 || file[file.size() - 4] != '.') return false;
  std::string ext = file.substr(file.size() - 3);
  for (char& c : ext) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return ext == "mst" || ext == "xrf";
}

// Notes the first failure of the page's writes: `error`, with the
// system's code behind it.
void NoteError(PageFile& page, int error) {
  // Must run straight after the failing call, before another system call can replace the code
  // LastSystemError reads. Later failures are dropped, so the message names the first.
  if (page.error != 0 || error == 0) return;
  page.error = error;
  page.system_error = LastSystemError();
}

void WritePage(PageFile& page, std::string_view text) {
  if (page.error == 0) NoteError(page, AppendReplacement(page.file, text.data(), text.size()));
}

}  // namespace

std::string PageNameProblem(const std::string& name, const std::vector<FoundBase>& bases,
                            const std::string& baseline, int out_fd, int err_fd) {
  const std::string option = "--html " + name + ": ";
  const ReplacementTarget target = FindReplacementTarget(name);
  switch (target.kind) {
    case TargetKind::Free:
    case TargetKind::RegularFile:
      break;
    case TargetKind::Directory:
      return option + "a directory, not a file";
    case TargetKind::NotRegular:
      return option + "not a regular file (a device, a terminal, a pipe or a socket)";
    case TargetKind::DescriptorLink:
      return option + "a link to an open descriptor, not a regular file";
    case TargetKind::Unusable:
      return option + SystemErrorWords(target.system_error);
  }
  // Both names are checked, as a link with a harmless name may end at a file named like a base's.
  // This comes before the identity test so that it also covers a file that does not exist yet.
  if (EndsInBaseExtension(name) || EndsInBaseExtension(target.path)) {
    return option + "a page is not named like a base's file";
  }
  // Without a known identity there is nothing to compare with the files and streams below.
  if (!target.identity.known) return "";
  for (const FoundBase& base : bases) {
    const BaseFiles& files = base.files;
    for (const std::string* path : {&files.master, &files.xref}) {
      if (!path->empty() && SameFile(target.identity, IdentityOfPath(*path))) {
        return option + "that is " + *path + ", a file of the base " + files.shown +
               ", which is only read";
      }
    }
  }
  if (!baseline.empty() && SameFile(target.identity, IdentityOfPath(baseline))) {
    return option + "that is the baseline, which is only read";
  }
  const char* streams[] = {"standard output", "standard error"};
  for (int i = 0; i < 2; ++i) {
    if (SameFile(target.identity, IdentityOfDescriptor(i == 0 ? out_fd : err_fd))) {
      return option + "that is " + streams[i] + ", which the run writes";
    }
  }
  return "";
}

int StartPage(PageFile& page, const std::string& name, const PageHeading& heading) {
  page.name = name;
  if (int error = OpenReplacement(name, page.file); error != 0) return error;
  if (int error = OpenScratchFile(page.parts); error != 0) {
    // AbandonPage would do nothing here, since `open` is not yet set, so the replacement is given
    // up directly.
    AbandonReplacement(page.file);
    return error;
  }
  page.open = true;
  page.heading = heading;
  page.clean_as_row = CleanAsRow(heading);
  page.entries.reserve(heading.bases);
  page.places.reserve(heading.bases);
  return 0;
}

void WritePageSection(PageFile& page, PagePart& part) {
  PageFile::Place place;
  place.offset = page.parts.size;
  if (page.error == 0)
    NoteError(page, AppendScratch(page.parts, part.html.data(), part.html.size()));
  place.bytes = page.parts.size - place.offset;
  // Pushed even after a failed write: entries and places must share their indexes, and FinishPage
  // takes a short count for a stopped run, not for a write error.
  page.places.push_back(place);
  page.entries.push_back(std::move(part.entry));
  // Swapped with an empty one, not assigned one: an empty string assigned
  // to it would leave it its buffer, and every part's would stay to the
  // end of the run.
  std::string().swap(part.html);
}

void AbandonPage(PageFile& page) {
  if (!page.open) return;
  AbandonReplacement(page.file);
  CloseScratchFile(page.parts);
  page.open = false;
}

namespace {

// Copies a part from the scratch file into the page.
void CopyPart(PageFile& page, const PageFile::Place& place) {
  char buffer[64 * 1024];
  // A part of 150,000 bytes goes in reads of 65,536, 65,536 and 18,928. An empty part is not read
  // at all.
  for (int64_t done = 0; done < place.bytes && page.error == 0;) {
    const size_t want = size_t(std::min<int64_t>(place.bytes - done, sizeof buffer));
    size_t got = 0;
    NoteError(page, ReadScratchAt(page.parts, place.offset + done, buffer, want, &got));
    // A short read without an error would otherwise pass for a whole part, or loop forever when
    // nothing was read. Setting the error ends the loop and makes the WritePage below do nothing;
    // no system code belongs to it.
    if (page.error == 0 && got != want) {
      page.error = kErrReadFault;
      page.system_error = 0;
    }
    WritePage(page, std::string_view(buffer, got));
    done += int64_t(got);
  }
}

bool IsRow(const PageFile& page, const PageEntry& entry) {
  return page.clean_as_row && entry.verdict == PageVerdict::Clean;
}

// The page in its order: the head, the rows of the clean bases, the
// sections of the others, the tail.
void WriteWholePage(PageFile& page, int exit_status) {
  const std::vector<size_t> order = PageOrder(page.entries);
  std::string text;
  AppendPageHead(page.heading, page.entries, order, exit_status, text);
  int64_t rows = 0;
  for (const PageEntry& entry : page.entries) rows += IsRow(page, entry) ? 1 : 0;
  if (rows > 0) AppendCleanTableStart(rows, text);
  WritePage(page, text);
  // Two passes over the same order, because the rows must all fall between the table's start and
  // end. With clean_as_row set and bases 1 and 5 of seven clean, rows is 2, this pass copies those
  // two and the next the other five.
  for (size_t i : order) {
    if (IsRow(page, page.entries[i])) CopyPart(page, page.places[i]);
  }
  text.clear();
  if (rows > 0) AppendCleanTableEnd(text);
  WritePage(page, text);
  for (size_t i : order) {
    if (!IsRow(page, page.entries[i])) CopyPart(page, page.places[i]);
  }
  text.clear();
  AppendPageTail(page.entries, text);
  WritePage(page, text);
}

}  // namespace

std::string FinishPage(PageFile& page, size_t bases, int exit_status) {
  const std::string& name = page.name;
  if (page.entries.size() < bases) {
    AbandonPage(page);
    return "the page " + name + " was not written: the run stopped";
  }
  WriteWholePage(page, exit_status);
  int error = page.error;
  if (error == 0) {
    // Closed before the commit, so that LastSystemError below tells of the commit and not of this
    // close.
    CloseScratchFile(page.parts);
    error = CommitReplacement(page.file);
    page.system_error = error != 0 ? LastSystemError() : 0;
    page.open = false;
  } else {
    AbandonPage(page);
  }
  if (error == 0) return "";
  return "cannot write the page " + name + ": " + FailureWords(error, page.system_error);
}

}  // namespace sonda
