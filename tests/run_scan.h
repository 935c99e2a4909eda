// Runs the built sonda-scan as a user would, without a terminal: in a new
// session, standard input from /dev/null, standard output and error
// captured apart.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace sonda_test {

struct ScanRun {
  int exit_code = -1;  // the exit status, or 128 + signal
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs sonda-scan with `args` in directory `cwd` (empty: the current one).
ScanRun RunScan(const std::vector<std::string>& args, const std::string& cwd = "");

// sonda-scan started as RunScan starts it, left running: its standard
// output and error are the read ends of two pipes.
struct ScanChild {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};
// With `out_path`, standard output is that file instead (opened for
// writing: /dev/full, say); `out` is then -1.
ScanChild StartScan(const std::vector<std::string>& args, const std::string& out_path = "");
// Reads both pipes to their ends and waits for the child.
ScanRun FinishScan(ScanChild& child);

// How StartScanWith starts sonda-scan: its streams, its limits and its
// files' world.
struct ScanSetup {
  std::string cwd;           // empty: the current directory
  std::string out_path;      // empty: a pipe, ScanChild::out
  int out_flags = O_WRONLY;  // out_path opened so: O_APPEND for >>, O_RDWR for 1<>
  std::string err_path;      // empty: a pipe, ScanChild::err
  int err_flags = O_WRONLY;
  int pipe_bytes = 0;         // the output pipe's size (F_SETPIPE_SZ); 0: the system's
  long long file_limit = -1;  // RLIMIT_FSIZE in bytes (ulimit -f); -1: none
  // In a mount namespace of its own (MountNamespaceWorks), its
  // /proc/self/fd hidden under an empty file system: no name for an open
  // descriptor, through which an unnamed file gets a name and a pipe is
  // opened anew.
  bool hide_descriptor_names = false;
};
ScanChild StartScanWith(const std::vector<std::string>& args, const ScanSetup& setup);

// True when a child may make a mount namespace of its own and mount there
// (root, or the capability): what ScanSetup's hide_descriptor_names needs.
bool MountNamespaceWorks();

// Puts the calling process (and the children it starts from now on) in a
// mount namespace of its own with a file system of `bytes` at `dir`: a
// disk that fills. False when that cannot be had.
bool MountSmallDisk(const std::string& dir, long long bytes);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace sonda_test
