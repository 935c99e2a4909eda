/*
 * Compares the file identity behind each output descriptor with the master and cross-reference
 * files of the bases, and turns a match into a message and an exit status. Both refusals end in
 * the same check; the one for raw arguments first gathers the bases itself.
 */
#include "scan/stream_guard.h"

#include "files/files.h"
#include "scan/scan_program.h"

namespace sonda {
namespace {

bool MayBeBaseFile(int fd) { return IdentityOfDescriptor(fd).regular; }

}  // namespace

std::string StreamIntoBase(int fd, const char* stream_words, const std::vector<FoundBase>& bases) {
  const FileIdentity stream = IdentityOfDescriptor(fd);
  // A base's files are regular files: a terminal, a pipe or a device is none.
  if (!stream.regular) return "";
  for (const FoundBase& base : bases) {
    const BaseFiles& files = base.files;
    const std::string* paths[] = {&files.master, &files.xref};
    const char* words[] = {"master file", "cross-reference file"};
    for (int i = 0; i < 2; ++i) {
      // Identities are compared because a descriptor carries no path; an empty path is passed over
      // before any lookup.
      if (paths[i]->empty() || !SameFile(stream, IdentityOfPath(*paths[i]))) continue;
      return std::string(stream_words) + " is " + *paths[i] + ", the " + words[i] +
             " of the base " + files.shown + ", which is only read";
    }
  }
  return "";
}

int RefuseStreamsIntoBases(int out_fd, int err_fd, const std::vector<FoundBase>& bases) {
  const std::string out = StreamIntoBase(out_fd, "standard output", bases);
  const std::string err = StreamIntoBase(err_fd, "standard error", bases);
  if (out.empty() && err.empty()) return 0;
  const std::string text = "sonda-scan: " + (out.empty() ? err : out) + "\n";
  // With only standard output refused, its problem goes to err_fd, and the reverse; with both
  // refused neither branch runs and the status alone tells.
  if (err.empty()) {
    WriteToDescriptor(err_fd, text.data(), text.size());
  } else if (out.empty()) {
    WriteToDescriptor(out_fd, text.data(), text.size());
  }
  return kExitUsage;
}

int RefuseStreamsIntoArguments(int out_fd, int err_fd, int argc, const char* const* argv) {
  if (!MayBeBaseFile(out_fd) && !MayBeBaseFile(err_fd)) return 0;
  std::vector<FoundBase> bases;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_end && arg == "--") {
      // Only the first -- is dropped: after it, -x or a second -- is looked up as a base.
      options_end = true;
    } else if (!arg.empty() && (options_end || arg[0] != '-')) {
      FindBases(arg, bases);
    }
  }
  return RefuseStreamsIntoBases(out_fd, err_fd, bases);
}

}  // namespace sonda
