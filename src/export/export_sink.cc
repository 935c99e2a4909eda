#include "export/export_sink.h"

#include <system_error>
#include <utility>

#include "platform/process.h"

namespace sonda {

ExportSink::~ExportSink() {
  if (helper_.joinable()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    helper_.join();
  }
  AbandonReplacement(file_);
}

void ExportSink::UseDescriptor(int fd) { fd_ = fd; }

int ExportSink::OpenFile(const std::string& path) { return OpenReplacement(path, file_); }

void ExportSink::WriteOut(const OutBuffer& out, int& error, int& system_error) {
  error = fd_ >= 0 ? WriteToDescriptor(fd_, out.data(), out.size())
                   : AppendReplacement(file_, out.data(), out.size());
  system_error = error != 0 ? LastSystemError() : 0;
}

void ExportSink::HelperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return work_ || quit_; });
    if (!work_) return;
    lock.unlock();
    int error = 0, system_error = 0;
    WriteOut(handed_, error, system_error);
    lock.lock();
    if (error == 0) helper_bytes_ += int64_t(handed_.size());
    if (helper_error_ == 0) {
      helper_error_ = error;
      helper_system_error_ = system_error;
    }
    work_ = false;
    changed_.notify_all();
  }
}

void ExportSink::StartHelper() {
  helper_tried_ = true;
  if (UsableProcessors() < 2) return;
  try {
    helper_ = std::thread([this] { HelperLoop(); });
  } catch (const std::system_error&) {
    // No thread to be had: every buffer is written here.
  }
}

void ExportSink::AwaitHelper(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !work_; });
  bytes_ = helper_bytes_;
  if (error_ == 0 && helper_error_ != 0) {
    error_ = helper_error_;
    system_error_ = helper_system_error_;
  }
}

bool ExportSink::Flush() {
  if (error_ != 0) return false;
  if (buffer_.empty()) return true;
  if (!helper_tried_) StartHelper();
  if (!helper_.joinable()) {
    WriteOut(buffer_, error_, system_error_);
    if (error_ != 0) return false;
    bytes_ += int64_t(buffer_.size());
    helper_bytes_ = bytes_;
    buffer_.clear();
    return true;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    AwaitHelper(lock);
    if (error_ != 0) return false;
    std::swap(buffer_, handed_);
    work_ = true;
  }
  changed_.notify_all();
  buffer_.clear();
  return true;
}

bool ExportSink::Finish() {
  if (helper_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    AwaitHelper(lock);
  }
  if (error_ != 0) return false;
  if (!buffer_.empty()) {
    WriteOut(buffer_, error_, system_error_);
    if (error_ != 0) return false;
    bytes_ += int64_t(buffer_.size());
    helper_bytes_ = bytes_;
    buffer_.clear();
  }
  return true;
}

int ExportSink::Commit() { return fd_ >= 0 ? 0 : CommitReplacement(file_); }

}  // namespace sonda
