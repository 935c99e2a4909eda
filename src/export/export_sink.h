// Where an export's bytes go: standard output, or FILE as a file without
// a name until Commit (written whole or not at all). A full buffer is
// written on a thread of its own while the next one fills, so that the
// kernel's copying of a large export runs beside the work; with one
// processor, or no thread to be had, it is written here and now, with the
// same bytes and errors.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "export/out_buffer.h"
#include "files/files.h"

namespace sonda {

class ExportSink {
 public:
  ExportSink() = default;
  ExportSink(const ExportSink&) = delete;
  ExportSink& operator=(const ExportSink&) = delete;
  // Waits for the thread; a file never committed leaves nothing.
  ~ExportSink();

  // Writes to descriptor `fd`.
  void UseDescriptor(int fd);
  // Writes to a new file that becomes `path` at Commit. Returns 0 or the
  // DOS error.
  int OpenFile(const std::string& path);

  // The bytes gathered, to be written at the next Flush.
  OutBuffer& buffer() { return buffer_; }
  // Hands the buffer over to be written, and gives a new one. False once a
  // write failed (error() says how).
  bool Flush();
  // Writes what is left and waits for every write. False on a failure.
  bool Finish();
  // FILE on disk under its name. REQUIRES: Finish succeeded. Returns 0 or
  // the DOS error; FILE is then as it was.
  int Commit();

  bool streams() const { return fd_ >= 0; }
  // The first write's failure: a DOS error (or kWriteReaderGone) and the
  // system's error code behind it.
  int error() const { return error_; }
  int system_error() const { return system_error_; }
  // Bytes written so far (all of them after Finish).
  int64_t bytes() const { return bytes_; }

 private:
  // Writes `out` where the bytes go; on this thread or the helper's.
  void WriteOut(const OutBuffer& out, int& error, int& system_error);
  void StartHelper();
  void HelperLoop();
  // Waits until the helper has no buffer, and takes its outcome.
  void AwaitHelper(std::unique_lock<std::mutex>& lock);

  int fd_ = -1;
  ReplacementFile file_;
  OutBuffer buffer_;
  OutBuffer handed_;  // the buffer being written by the helper
  int error_ = 0;
  int system_error_ = 0;
  int64_t bytes_ = 0;

  bool helper_tried_ = false;
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool work_ = false;  // handed_ is to be written
  bool quit_ = false;
  int helper_error_ = 0;
  int helper_system_error_ = 0;
  int64_t helper_bytes_ = 0;
};

}  // namespace sonda
