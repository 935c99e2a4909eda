#include "export/export_sink.h"

namespace sonda {

// Written on the caller's thread: a helper thread that wrote each full
// buffer while the next filled made the export of a million records to a
// file slower, not faster (bench/PERFORMANCE.md, 2027-01-04).
bool ExportSink::Flush() {
  if (error_ != 0) return false;
  if (buffer_.empty()) return true;
  error_ = fd_ >= 0 ? WriteToDescriptor(fd_, buffer_.data(), buffer_.size())
                    : AppendReplacement(file_, buffer_.data(), buffer_.size());
  if (error_ != 0) {
    system_error_ = LastSystemError();
    return false;
  }
  bytes_ += int64_t(buffer_.size());
  buffer_.clear();
  return true;
}

}  // namespace sonda
