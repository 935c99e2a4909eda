#include "scan/page_file.h"

#include "engine/audit.h"

namespace sonda {
namespace {

bool EndsInBaseExtension(const std::string& file) {
  if (file.size() < 4 || file[file.size() - 4] != '.') return false;
  std::string ext = file.substr(file.size() - 3);
  for (char& c : ext) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return ext == "mst" || ext == "xrf";
}

void WritePage(PageFile& page, const std::string& text) {
  if (page.error == 0) page.error = AppendReplacement(page.file, text.data(), text.size());
}

}  // namespace

std::string PageNameProblem(const std::string& name, const std::vector<FoundBase>& bases,
                            const std::string& baseline) {
  const std::string option = "--html " + name + ": ";
  const PathKind kind = KindOfPath(name);
  if (kind == PathKind::Directory) return option + "a directory, not a file";
  // A device, a pipe or a socket (/dev/stdout, say) is not replaced by a
  // file of the page.
  if (kind == PathKind::Other) return option + "not a regular file";
  if (EndsInBaseExtension(name)) return option + "a page is not named like a base's file";
  for (const FoundBase& base : bases) {
    const BaseFiles& files = base.files;
    for (const std::string* path : {&files.master, &files.xref}) {
      if (!path->empty() && SameFileEntry(name, *path)) {
        return option + "that is " + *path + ", a file of the base " + files.shown +
               ", which is only read";
      }
    }
  }
  if (!baseline.empty() && SameFileEntry(name, baseline)) {
    return option + "that is the baseline, which is only read";
  }
  return "";
}

int StartPage(PageFile& page, const std::string& name, const PageHeading& heading) {
  if (int error = OpenReplacement(name, page.file); error != 0) return error;
  page.open = true;
  std::string head;
  AppendPageHead(heading, head);
  WritePage(page, head);
  if (page.error != 0) AbandonPage(page);
  return page.error;
}

void WritePageSection(PageFile& page, std::string& section, BaseVerdict verdict,
                      const int64_t by_severity[3]) {
  WritePage(page, section);
  section = std::string();
  ++page.written;
  int* tally[kBaseVerdicts] = {&page.ending.clean, &page.ending.warnings, &page.ending.damaged,
                               &page.ending.unreadable, &page.ending.vanished};
  ++*tally[int(verdict)];
  for (int s = 0; s < 3; ++s) page.ending.findings[s] += by_severity[s];
}

void AbandonPage(PageFile& page) {
  if (!page.open) return;
  AbandonReplacement(page.file);
  page.open = false;
}

std::string FinishPage(PageFile& page, size_t bases, int exit_status) {
  const std::string name = page.file.target;
  if (page.written < bases) {
    AbandonPage(page);
    return "the page " + name + " was not written: the run stopped";
  }
  page.ending.exit_status = exit_status;
  std::string tail;
  AppendPageTail(page.ending, tail);
  WritePage(page, tail);
  int error = page.error;
  if (error == 0) {
    error = CommitReplacement(page.file);
    page.open = false;
  } else {
    AbandonPage(page);
  }
  if (error == 0) return "";
  return "cannot write the page " + name + ": " + DosErrorText(error);
}

}  // namespace sonda
