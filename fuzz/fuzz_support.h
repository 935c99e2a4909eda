// What the fuzz targets share: the check that turns a broken property into
// a finding, and, for the targets that read a base, its two files made from
// the input in a scratch directory of the process's own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace sonda_fuzz {

// A property of the code under test that does not hold: a finding.
inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The base's files live in a directory of their own, entered once: the base
// is opened by a short relative name, so that no file name is ever held in
// memory that a jump back would leave behind.
inline void EnterScratchDirectory(const char* target) {
  static bool entered = false;
  if (entered) return;
  const char* root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(root) + "/sonda-fuzz-" + target + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
  entered = true;
}

inline void WriteWhole(const char* name, const uint8_t* data, size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= size_t(n);
  }
  ::close(fd);
}

// The input as a base F (F.MST and F.XRF in the current directory): its
// first 4 bytes (little-endian) give the length of the master file, taken
// modulo what is left; the rest is the cross-reference file. REQUIRES:
// size >= 4.
struct BaseBytes {
  const uint8_t* master;
  size_t master_size;
  const uint8_t* xref;
  size_t xref_size;
};
inline BaseBytes WriteBaseFiles(const uint8_t* data, size_t size) {
  const uint32_t split = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                         uint32_t(data[3]) << 24;
  const size_t rest = size - 4;
  const size_t master_size = split % (rest + 1);
  const BaseBytes bytes{data + 4, master_size, data + 4 + master_size, rest - master_size};
  WriteWhole("F.MST", bytes.master, bytes.master_size);
  WriteWhole("F.XRF", bytes.xref, bytes.xref_size);
  return bytes;
}

}  // namespace sonda_fuzz
