#include "export/export_sink.h"

namespace sonda {

// Written on the caller's thread: a helper thread that wrote each full
// buffer while the next filled made the export of a million records to a
// file slower, not faster (bench/PERFORMANCE.md, 2027-01-04, the export
// branch).
bool ExportSink::Put(std::string_view bytes) {
  if (error_ != 0) return false;
  if (bytes.empty()) return true;
  error_ = fd_ >= 0 ? WriteToDescriptor(fd_, bytes.data(), bytes.size())
                    : AppendReplacement(file_, bytes.data(), bytes.size());
  if (error_ != 0) {
    system_error_ = LastSystemError();
    return false;
  }
  bytes_ += int64_t(bytes.size());
  return true;
}

bool ExportSink::Flush() {
  if (!Put(buffer_.view())) return false;
  buffer_.clear();
  return true;
}

bool ExportSink::Write(std::string_view bytes) { return Flush() && Put(bytes); }

}  // namespace sonda
