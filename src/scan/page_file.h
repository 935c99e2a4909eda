// The page of --html on its way to its file: the names it may not take,
// each base's part as the base's turn comes, and the whole page at the
// end. It is put in place only when every base's part and every write
// went through; else the file of its name stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "discovery/base_discovery.h"
#include "files/files.h"
#include "outputs/html_page.h"

namespace sonda {

// Each base's part goes to a scratch file as its turn comes, and the page
// keeps a small record of it; the page's file is written at the end, the
// head with the totals first, then the parts in the order of the page
// (outputs/html_page.h), so that memory does not grow with the bases but
// by a record each.
struct PageFile {
  bool open = false;
  std::string name;  // as given
  ReplacementFile file;
  ScratchFile parts;
  int error = 0;         // the first failed write
  int system_error = 0;  // the system's error code behind it
  PageHeading heading;
  bool clean_as_row = false;  // read by the scans: set before they start
  struct Place {
    int64_t offset = 0, bytes = 0;  // of the part in `parts`
  };
  std::vector<PageEntry> entries;  // of the parts written, in that order
  std::vector<Place> places;
};

// Why `name` cannot be the page, or "". Decided on what the name is: a
// symbolic link is followed to the file it ends at, and the page takes
// that file's place, never the link's. The page never takes the place of a
// directory, of anything else but a regular file (a terminal, a pipe, a
// device, /dev/stdout or another link to an open descriptor), of a file
// the run reads (a base's, or the baseline: "" for none) or writes
// (standard output and error, `out_fd` and `err_fd`), nor of a name like a
// base's file.
std::string PageNameProblem(const std::string& name, const std::vector<FoundBase>& bases,
                            const std::string& baseline, int out_fd, int err_fd);

// Opens the page and the scratch file of its parts. Returns 0 or the DOS
// error, and then leaves nothing behind.
int StartPage(PageFile& page, const std::string& name, const PageHeading& heading);

// Keeps a base's part (and gives its memory back) until the page is
// finished.
void WritePageSection(PageFile& page, PagePart& part);

// Leaves the file of the page's name as it was. Accepts a page not open.
void AbandonPage(PageFile& page);

// Writes the page, its parts in page order, and puts it in place, when the
// parts of all `bases` were written. Returns "" or why the page was not
// written.
std::string FinishPage(PageFile& page, size_t bases, int exit_status);

}  // namespace sonda
