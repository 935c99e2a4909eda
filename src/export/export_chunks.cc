/*
 * Spreads the choosing and formatting of MFNs over worker threads, which draw chunk numbers from a
 * shared counter and fill a ring of slots. The caller takes the chunks in index order with Next
 * and gives each back with Release, which frees its slot for a later chunk. Slots change hands
 * under one mutex and one condition variable; a chunk's contents are filled outside the lock, by
 * the one worker that drew its number.
 */
#include "export/export_chunks.h"

#include <system_error>

#include "export/choice_records.h"
#include "files/files.h"
#include "platform/runtime_errors.h"

namespace sonda {

ChunkedChoices::~ChunkedChoices() {
  {
    // Although quit_ is atomic, it is set under the lock: a worker that has just tested it and is
    // about to wait would otherwise miss the notification and never be joined.
    std::unique_lock<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  for (const std::unique_ptr<Worker>& w : workers_) {
    if (w->thread.joinable()) w->thread.join();
  }
}

bool ChunkedChoices::Start(const ChunkWork& work) {
  work_ = work;
  // Rounded up: 70000 MFNs give 69 chunks, the last with 368. With none, Next returns nullptr at
  // once.
  chunks_ = (int64_t(work.highest) + kChunkMfns - 1) / kChunkMfns;
  // A chunk for each worker and two more keep every one busy while the
  // output is put out in order, and bound what is held.
  slots_.resize(size_t(work.workers) + 2);
  for (int k = 0; k < work.workers; ++k) {
    workers_.push_back(std::make_unique<Worker>());
    Worker* worker = workers_.back().get();
    try {
      worker->thread = std::thread([this, worker] { Work(*worker); });
    } catch (const std::system_error&) {
      // Fewer workers than asked for still do every chunk, since none is assigned to a thread
      // beforehand.
      workers_.pop_back();
      break;
    }
  }
  return !workers_.empty();
}

bool ChunkedChoices::Stopped() const {
  return quit_.load(std::memory_order_relaxed) ||
         (work_.stop != nullptr && work_.stop->load(std::memory_order_relaxed));
}

void ChunkedChoices::Work(Worker& worker) {
  const int error = StartRecovery(*work_.audit, work_.master, worker.recovery);
  // A worker whose recovery didn't start still draws chunks and delivers them with this error and
  // nothing written; if it quit instead, Next would wait for them forever.
  const std::string why =
      error != 0 ? worker.recovery.error_text + ": " + FailureWords(error, LastSystemError()) : "";
  RecordWriter writer(work_.format);
  for (;;) {
    const int64_t k = next_.fetch_add(1);
    if (k >= chunks_) return;
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Chunk k reuses the slot of chunk k - slots_.size(). With 6 slots, chunk 6 waits until
      // released_ is 1, that is, until chunk 0 is given back; this count holds only if chunks are
      // released in order.
      changed_.wait(lock, [&] { return quit_ || k < released_ + int64_t(slots_.size()); });
      if (quit_) return;
      chunk = &slots_[size_t(k % int64_t(slots_.size()))];
    }
    chunk->index = k;
    chunk->first = int32_t(k * kChunkMfns + 1);
    chunk->last = int32_t(std::min<int64_t>((k + 1) * kChunkMfns, work_.highest));
    chunk->written_to = chunk->first - 1;
    chunk->count = 0;
    chunk->any_written = false;
    chunk->out.clear();
    chunk->stopped = false;
    chunk->error = why;
    if (error == 0) Fill(worker, writer, *chunk);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      chunk->ready = true;
    }
    changed_.notify_all();
  }
}

void ChunkedChoices::Fill(Worker& worker, RecordWriter& writer, Chunk& c) {
  Recovery& r = worker.recovery;
  ChooseFrom(r, c.first);
  // Every record of a chunk but the very first of the output has one
  // before it; the caller takes the comma off that one.
  writer.SetRecordsBehind(true);
  MfnChoice choice;
  ChoiceSource bytes(r, choice);
  std::vector<ExportField> fields;
  while (r.next <= c.last) {
    if ((r.next & 0x3FF) == 0 && Stopped()) {
      c.stopped = true;
      return;
    }
    if (!ChooseNext(r, choice)) break;
    WriteResult w;
    if (HasRecord(choice.outcome)) {
      // written_to still names the MFN before, so the caller resumes at this very record.
      if (DataBytes(choice) > kChunkRecordBytes) return;  // the caller writes it
      w = writer.Write(RecordOf(choice, fields), bytes, c.out);
      if (w.fate == RecordFate::Unreadable) break;
      c.any_written = c.any_written || w.fate == RecordFate::Written;
    } else {
      w.fate = RecordFate::NoRecord;
      writer.WriteNoRecord(choice.mfn, NoRecordWord(choice.outcome), c.out);
    }
    // Entries of earlier chunks are kept and overwritten; only `count` tells which belong to this
    // one.
    if (c.count == c.mfns.size()) c.mfns.emplace_back();
    ChunkedMfn& m = c.mfns[c.count++];
    m.choice = choice;
    m.result = std::move(w);
    c.written_to = choice.mfn;
    // A record that is not text ends the chunk but is counted in it, so the caller meets its
    // result in MFN order.
    if (m.result.fate == RecordFate::NotText || c.out.size() >= kChunkOutBytes) return;
  }
  if (r.error != 0) c.error = r.error_text + ": " + FailureWords(r.error, LastSystemError());
}

Chunk* ChunkedChoices::Next() {
  if (taken_ >= chunks_) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  Chunk& c = slots_[size_t(taken_ % int64_t(slots_.size()))];
  changed_.wait(lock, [&] { return c.ready && c.index == taken_; });
  ++taken_;
  return &c;
}

void ChunkedChoices::Release(Chunk* chunk) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    chunk->ready = false;
    ++released_;
  }
  changed_.notify_all();
}

void ChunkedChoices::GiveRebuiltStrays(Recovery& into) {
  for (const std::unique_ptr<Worker>& w : workers_) TakeRebuiltStrays(into, w->recovery);
}

}  // namespace sonda
