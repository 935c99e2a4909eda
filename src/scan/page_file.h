// The page of --html on its way to its file: the names it may not take,
// its head, each base's section as the base's turn comes, and its tail.
// It is put in place only when every base's section and every write went
// through; else the file of its name stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "discovery/base_discovery.h"
#include "files/files.h"
#include "outputs/html_page.h"

namespace sonda {

struct PageFile {
  bool open = false;
  std::string name;  // as given
  ReplacementFile file;
  int error = 0;         // the first failed write
  int system_error = 0;  // the system's error code behind it
  size_t written = 0;    // sections written
  PageEnding ending;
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

// Opens the page and writes its head. Returns 0 or the DOS error, and then
// leaves nothing behind.
int StartPage(PageFile& page, const std::string& name, const PageHeading& heading);

// Writes a base's section (and gives its memory back), counting the base's
// exit status (0 to 3) towards the page's ending.
void WritePageSection(PageFile& page, std::string& section, int status);

// Leaves the file of the page's name as it was. Accepts a page not open.
void AbandonPage(PageFile& page);

// Writes the tail and puts the page in place, when the sections of all
// `bases` were written. Returns "" or why the page was not written.
std::string FinishPage(PageFile& page, size_t bases, int exit_status);

}  // namespace sonda
