#include "scan/page_file.h"

#include "engine/audit.h"
#include "platform/runtime_errors.h"

namespace sonda {
namespace {

bool EndsInBaseExtension(const std::string& file) {
  if (file.size() < 4 || file[file.size() - 4] != '.') return false;
  std::string ext = file.substr(file.size() - 3);
  for (char& c : ext) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return ext == "mst" || ext == "xrf";
}

void WritePage(PageFile& page, const std::string& text) {
  if (page.error != 0) return;
  page.error = AppendReplacement(page.file, text.data(), text.size());
  if (page.error != 0) page.system_error = LastSystemError();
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
  if (EndsInBaseExtension(name) || EndsInBaseExtension(target.path)) {
    return option + "a page is not named like a base's file";
  }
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
  page.open = true;
  std::string head;
  AppendPageHead(heading, head);
  WritePage(page, head);
  if (page.error != 0) AbandonPage(page);
  return page.error;
}

void WritePageSection(PageFile& page, std::string& section, int status) {
  WritePage(page, section);
  section = std::string();
  ++page.written;
  int* tally[] = {&page.ending.clean, &page.ending.warnings, &page.ending.damaged,
                  &page.ending.unreadable};
  ++*tally[status >= 0 && status <= 3 ? status : 3];
}

void AbandonPage(PageFile& page) {
  if (!page.open) return;
  AbandonReplacement(page.file);
  page.open = false;
}

std::string FinishPage(PageFile& page, size_t bases, int exit_status) {
  const std::string& name = page.name;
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
    page.system_error = error != 0 ? LastSystemError() : 0;
    page.open = false;
  } else {
    AbandonPage(page);
  }
  if (error == 0) return "";
  return "cannot write the page " + name + ": " + FailureWords(error, page.system_error);
}

}  // namespace sonda
