// Where an export's bytes go: standard output, or FILE as a file without
// a name until Commit (written whole or not at all).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/out_buffer.h"
#include "files/files.h"

namespace sonda {

class ExportSink {
 public:
  ExportSink() = default;
  ExportSink(const ExportSink&) = delete;
  ExportSink& operator=(const ExportSink&) = delete;
  // A file never committed leaves nothing.
  ~ExportSink() { AbandonReplacement(file_); }

  // Writes to descriptor `fd`.
  void UseDescriptor(int fd) { fd_ = fd; }
  // Writes to a new file that becomes `path` at Commit. Returns 0 or the
  // DOS error.
  int OpenFile(const std::string& path) { return OpenReplacement(path, file_); }

  // The bytes gathered, to be written at the next Flush.
  OutBuffer& buffer() { return buffer_; }
  // Writes the buffer out and empties it. False once a write failed
  // (error() says how).
  bool Flush();
  // Writes the buffer out, then `bytes` as they are. False as Flush.
  bool Write(std::string_view bytes);
  // FILE on disk under its name. REQUIRES: the last Flush succeeded.
  // Returns 0 or the DOS error; FILE is then as it was.
  int Commit() { return fd_ >= 0 ? 0 : CommitReplacement(file_); }

  bool streams() const { return fd_ >= 0; }
  // The first write's failure: a DOS error (or kWriteReaderGone) and the
  // system's error code behind it.
  int error() const { return error_; }
  int system_error() const { return system_error_; }
  // Bytes written so far.
  int64_t bytes() const { return bytes_; }

 private:
  bool Put(std::string_view bytes);
  int fd_ = -1;
  ReplacementFile file_;
  OutBuffer buffer_;
  int error_ = 0;
  int system_error_ = 0;
  int64_t bytes_ = 0;
};

}  // namespace sonda
