// Files of 512-byte records: the read-ahead, the records where a jump
// landed, and the stretch read in the background for a file read straight
// on.
#include <cstring>
#include <new>
#include <utility>

#include "files/files_internal.h"

namespace sonda {
namespace {

constexpr int64_t kKeptBytes = 2 * kBlockBytes;
constexpr int64_t kJumpReadBytes = 8 * kBlockBytes;

// The bytes a read from `offset` asks for: up to `most`, no further than the
// end of the file as it was at open. Past that end one record is still asked
// for, and finding nothing there is the caller's error.
int64_t WantedBytes(const RecordFile& file, int64_t offset, int64_t most) {
  if (offset >= file.size) return kBlockBytes;
  return file.size - offset < most ? file.size - offset : most;
}

// The view shows the read-ahead's bytes from `start` on.
void ShowReadAhead(RecordFile& file, int64_t start, int64_t fill) {
  file.view = file.state->read_ahead;
  file.view_start = start;
  file.view_fill = fill;
}

// The stretch that a fill continuing at `offset` will ask for, read in the
// background into the spare buffer behind room for the records kept in
// front. Without a helper thread nothing is read ahead.
void ReadStretchAhead(RecordFile& file, int64_t offset) {
  RecordFileState& s = *file.state;
  if (s.order != ReadOrder::StraightOn || offset >= file.size) return;
  if (s.background == nullptr) s.background = OpenIoChannel();
  if (s.background == nullptr) return;
  if (s.spare == nullptr) s.spare = NewIoBuffer(kReadAheadBytes);
  if (s.spare == nullptr) return;
  const int64_t size = WantedBytes(file, offset, int64_t(kReadAheadBytes) - kKeptBytes);
  DropIo(*s.background);  // a stretch of the stream before it started again
  AskIo(*s.background, IoRequest{file.fd, s.spare + kKeptBytes, size, offset, false});
}

// True when the background is reading, or has read, exactly the `wanted`
// bytes from `offset` on: its result is taken, the kept records are put in
// front of them, and the two buffers change places.
bool TakeStretchAhead(RecordFile& file, int64_t offset, int64_t wanted, int64_t keep,
                      IoResult& result) {
  RecordFileState& s = *file.state;
  IoRequest asked;
  if (s.background == nullptr || !PendingIo(*s.background, asked)) return false;
  if (keep != kKeptBytes || asked.offset != offset || asked.size != wanted) return false;
  result = AwaitIo(*s.background);
  std::memcpy(s.spare, s.read_ahead + file.view_fill - keep, size_t(keep));
  std::swap(s.read_ahead, s.spare);
  return true;
}

// Fills the read-ahead from `offset` on: as much as it holds, or up to the
// end of the file as it was at open, so that a run to the end costs no extra
// call that only finds the end.
//
// A fill that continues where the read-ahead ends keeps its last two records
// in front: the master window steps back one block after every move, and
// without them each refill would be followed by a read back of nearly the
// same bytes. A whole fill has the stretch after it read in the background,
// so that a file read straight on mostly finds its next stretch there.
int FillReadAhead(RecordFile& file, int64_t offset) {
  RecordFileState& s = *file.state;
  const bool keeps = offset == file.view_start + file.view_fill && file.view_fill >= kKeptBytes;
  const int64_t keep = keeps ? kKeptBytes : 0;
  const int64_t wanted = WantedBytes(file, offset, int64_t(kReadAheadBytes) - keep);
  IoResult result;
  if (!TakeStretchAhead(file, offset, wanted, keep, result)) {
    // memmove: with fewer than four records in it, the two kept overlap their new place.
    if (keep > 0) std::memmove(s.read_ahead, s.read_ahead + file.view_fill - keep, size_t(keep));
    result = DoIo(IoRequest{file.fd, s.read_ahead + keep, wanted, offset, false});
  }
  s.stats.reads += result.calls;
  s.stats.bytes += result.bytes;
  ShowReadAhead(file, offset - keep, keep + result.bytes);
  if (result.error != 0) return FileError(result.error, s.path, IoSide::Read);
  if (result.bytes == wanted) ReadStretchAhead(file, offset + result.bytes);
  return 0;
}

// A few records where a jump landed (a cross-reference entry aimed far from
// the record before), read into a buffer of their own: the walk mostly jumps
// back at once, and finds the read-ahead and the stretch being read after it
// as they were.
int ReadJumpRecords(RecordFile& file, int64_t offset) {
  RecordFileState& s = *file.state;
  ++s.stats.jumps;
  const int64_t wanted = WantedBytes(file, offset, kJumpReadBytes);
  const IoResult result = DoIo(IoRequest{file.fd, s.jump_buffer, wanted, offset, false});
  s.stats.reads += result.calls;
  s.stats.bytes += result.bytes;
  s.jump_start = offset;
  s.jump_fill = result.bytes;
  return result.error != 0 ? FileError(result.error, s.path, IoSide::Read) : 0;
}

// True when the `bytes` from `offset` on all lie in [start, start + fill).
bool Holds(int64_t start, int64_t fill, int64_t offset, int64_t bytes) {
  return offset >= start && offset - start <= fill - bytes;
}

// True when records asked for from `offset` on go straight on from the
// stretch [start, start + fill): they begin in its last two records or
// right after it.
bool GoesOnFrom(int64_t start, int64_t fill, int64_t offset) {
  const int64_t end = start + fill;
  return offset >= start && offset <= end && end - offset <= kKeptBytes;
}

// Where the `bytes` (at most two records) from `offset` on lie in memory,
// read first when neither the read-ahead nor the jump's records hold them.
// Reading on from where a jump landed starts the read-ahead again there.
int FetchRecords(RecordFile& file, int64_t offset, int64_t bytes, const unsigned char** where) {
  const RecordFileState& s = *file.state;
  const bool held = Holds(file.view_start, file.view_fill, offset, bytes) ||
                    Holds(s.jump_start, s.jump_fill, offset, bytes);
  if (!held) {
    int error;
    if (GoesOnFrom(file.view_start, file.view_fill, offset)) {
      error = FillReadAhead(file, file.view_start + file.view_fill);
    } else if (s.jump_fill > 0 && GoesOnFrom(s.jump_start, s.jump_fill, offset)) {
      error = FillReadAhead(file, offset);
    } else {
      error = ReadJumpRecords(file, offset);
    }
    if (error != 0) return error;
  }
  if (Holds(file.view_start, file.view_fill, offset, bytes)) {
    *where = file.view + (offset - file.view_start);
  } else if (Holds(s.jump_start, s.jump_fill, offset, bytes)) {
    *where = s.jump_buffer + (offset - s.jump_start);
  } else {
    return ShortReadError(s.path);  // fewer bytes there
  }
  return 0;
}

// ReadRecordsInPlace when the records are not all in the view.
int ReadRecordsFilling(RecordFile& file, int count, const unsigned char** records) {
  if (file.fd < 0 || count < 1 || count > 2) return kErrGeneralFailure;
  const int64_t offset = file.position * kBlockBytes;
  // The file ends where its size said when it was opened. A device such as
  // /dev/zero has no size yet hands out bytes for ever: a walk that asked it
  // for a block past the end would never meet one that is missing.
  if (!RecordsAhead(file, count)) return ShortReadError(file.state->path);
  if (int error = FetchRecords(file, offset, int64_t(count) * kBlockBytes, records); error != 0) {
    return error;
  }
  file.position += count;
  file.state->stats.blocks_read += count;
  return 0;
}

void FreeState(RecordFileState*& state) {
  if (state == nullptr) return;
  FreeIoBuffer(state->read_ahead);
  FreeIoBuffer(state->spare);
  FreeIoBuffer(state->jump_buffer);
  delete state;
  state = nullptr;
}

}  // namespace

int OpenRecordFile(std::string_view name, RecordFile& file, ReadOrder order) {
  std::string path = ResolveName(name);
  int fd = -1;
  int64_t size = 0;
  if (int error = OpenRegularFile(path, fd, size); error != 0) return error;
  RecordFileState* state = new (std::nothrow) RecordFileState();
  if (state != nullptr) {
    state->read_ahead = NewIoBuffer(kReadAheadBytes);
    state->jump_buffer = NewIoBuffer(kJumpReadBytes);
  }
  if (state == nullptr || state->read_ahead == nullptr || state->jump_buffer == nullptr) {
    FreeState(state);
    CloseQuietly(fd);
    return OutOfMemory();
  }
  state->path = std::move(path);
  state->order = order;
  file.fd = fd;
  file.size = size;
  file.position = 0;
  file.state = state;
  ShowReadAhead(file, 0, 0);
  return 0;
}

bool RecordAtEnd(const RecordFile& file) { return file.position * kBlockBytes >= file.size; }

int SeekRecord(RecordFile& file, int64_t record) {
  constexpr int64_t kLastRecord = (INT64_MAX - int64_t(kReadAheadBytes)) / kBlockBytes;
  if (record < 0 || record > kLastRecord) return kErrDeviceBase + 6;
  if (record != file.position && file.state != nullptr) ++file.state->stats.seeks;
  file.position = record;
  return 0;
}

bool RecordsAhead(const RecordFile& file, int count) {
  return (file.position + count) * kBlockBytes <= file.size;
}

int ReadRecordsInPlace(RecordFile& file, int count, const unsigned char** records) {
  const int64_t offset = file.position * kBlockBytes;
  const int64_t end = offset + int64_t(count) * kBlockBytes;
  if (count < 1 || count > 2 || offset < file.view_start ||
      end > file.view_start + file.view_fill || end > file.size) {
    return ReadRecordsFilling(file, count, records);
  }
  *records = file.view + (offset - file.view_start);
  file.position += count;
  file.state->stats.blocks_read += count;
  return 0;
}

int ReadOneRecord(RecordFile& file, unsigned char out[kBlockBytes]) {
  const unsigned char* record = nullptr;
  if (int error = ReadRecordsInPlace(file, 1, &record); error != 0) return error;
  std::memcpy(out, record, kBlockBytes);
  return 0;
}

size_t PeekBytes(RecordFile& file, int64_t offset, unsigned char* out, size_t count) {
  if (file.fd < 0 || offset < 0 || offset >= file.size) return 0;
  if (int64_t(count) > file.size - offset) count = size_t(file.size - offset);
  if (Holds(file.view_start, file.view_fill, offset, int64_t(count))) {
    std::memcpy(out, file.view + (offset - file.view_start), count);
    return count;
  }
  const IoResult result = DoIo(IoRequest{file.fd, out, int64_t(count), offset, false});
  file.state->stats.peeks += result.calls;
  return result.error == 0 && result.bytes == int64_t(count) ? count : 0;
}

int CloseRecordFile(RecordFile& file) {
  if (file.state == nullptr) return CloseDescriptor(file.fd, "", IoSide::Read);
  CloseIoChannel(file.state->background);  // before its buffer and descriptor go
  file.state->background = nullptr;
  const int error = CloseDescriptor(file.fd, file.state->path, IoSide::Read);
  FreeState(file.state);
  file.view = nullptr;
  file.view_start = file.view_fill = 0;
  return error;
}

}  // namespace sonda
