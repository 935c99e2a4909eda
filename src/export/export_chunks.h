// The MFNs of a large base chosen and written on threads of their own, a
// chunk of MFNs at a time, and handed back in MFN order: the choosing and
// the formatting of the records run on several processors while one
// thread puts the output out in order. The choice of an MFN stands alone
// (recovery.h: ChooseFrom), so each worker has its own recovery and its
// own writer. A chunk is held in memory until its turn, and only a few are
// ahead at a time; a record longer than kChunkRecordBytes, and what comes
// after it in its chunk, is left to the caller, which writes it piece by
// piece.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/export_records.h"
#include "recovery/recovery.h"

namespace sonda {

// A chunk's MFNs, and how much output it holds at most before it ends
// early (the caller writes the rest): room for records of 1 KiB each.
constexpr int32_t kChunkMfns = 1024;
constexpr size_t kChunkOutBytes = 1 << 20;
// The data of a record a worker writes at most.
constexpr int64_t kChunkRecordBytes = 1 << 20;

struct ChunkedMfn {
  MfnChoice choice;
  WriteResult result;
};

struct Chunk {
  int64_t index = -1;
  int32_t first = 0;
  int32_t last = 0;
  // The worker chose and wrote MFNs first to `written_to` (first - 1 for
  // none); the caller does the rest of the chunk.
  int32_t written_to = 0;
  std::vector<ChunkedMfn> mfns;  // the first `count` are the chunk's
  size_t count = 0;
  bool any_written = false;  // a record of the chunk is in `out`
  OutBuffer out;
  bool stopped = false;
  std::string error;  // a read error, in words
  bool ready = false;
};

struct ChunkWork {
  const BaseAudit* audit = nullptr;
  std::string master;  // the master file the audit read
  FormatOptions format;
  const std::atomic<bool>* stop = nullptr;
  int32_t highest = 0;
  int workers = 2;
};

class ChunkedChoices {
 public:
  ChunkedChoices() = default;
  ChunkedChoices(const ChunkedChoices&) = delete;
  ChunkedChoices& operator=(const ChunkedChoices&) = delete;
  // Stops and joins the workers.
  ~ChunkedChoices();

  // Starts the workers on MFNs 1 to work.highest. False when no thread
  // could be had (then the caller does the whole base itself).
  bool Start(const ChunkWork& work);
  // The next chunk in MFN order, once it is done; nullptr after the last.
  // It stays the caller's until Release.
  Chunk* Next();
  void Release(Chunk* chunk);
  // The records rebuilt under their entry's MFN by every worker, into
  // `into`, for StraysLeft. Call once every chunk is released.
  void GiveRebuiltStrays(Recovery& into);

 private:
  struct Worker {
    std::thread thread;
    Recovery recovery;
  };
  void Work(Worker& worker);
  void Fill(Worker& worker, RecordWriter& writer, Chunk& chunk);
  bool Stopped() const;

  ChunkWork work_;
  int64_t chunks_ = 0;
  std::vector<Chunk> slots_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<int64_t> next_{0};
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t released_ = 0;  // chunks given back, in order
  int64_t taken_ = 0;     // chunks handed to the caller
};

}  // namespace sonda
