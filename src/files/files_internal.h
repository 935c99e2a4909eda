// The file layer's own: what record and output files keep behind their
// public fields, and the steps the layer's files share. For src/files and
// its tests only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/background_io.h"
#include "files/dos_errors.h"
#include "files/files.h"

namespace sonda {

// Counters of the underlying system calls, for tests of the read pattern
// (files_test_support.h).
struct FileStats {
  int64_t reads = 0;        // read/pread calls on the file
  int64_t jumps = 0;        // reads of a few records where a jump landed
  int64_t blocks_read = 0;  // 512-byte records handed to the caller
  int64_t bytes = 0;        // bytes the reads brought in
  int64_t seeks = 0;        // SeekRecord calls that changed the position
  int64_t peeks = 0;        // pread calls of PeekBytes
};

struct RecordFileState {
  std::string path;  // as opened, for the words of a runtime error
  FileStats stats;
  ReadOrder order = ReadOrder::Scattered;
  // The read-ahead, which the file's view shows.
  unsigned char* read_ahead = nullptr;
  // The few records read where a jump landed: bytes [jump_start,
  // jump_start + jump_fill), kept apart so that the read-ahead survives it.
  int64_t jump_start = 0;
  int64_t jump_fill = 0;
  unsigned char* jump_buffer = nullptr;
  // A file read straight on: the stretch after the read-ahead, read in the
  // background into `spare` (see FillReadAhead in record_file.cc).
  unsigned char* spare = nullptr;
  IoChannel* background = nullptr;
};

struct OutputFileState {
  std::string path;  // as created, for the words of a runtime error
  // Full buffers handed to the helper thread, the newest last written. The
  // caller goes on in the oldest: the helper's write read a buffer on
  // another processor, and storing into it again at once would wait for its
  // cache lines to come back from there.
  unsigned char* behind[kOutputBuffers - 1] = {};
  int oldest_behind = 0;
  IoChannel* background = nullptr;
};

// Notes the file's name and the system's words for `error`, for the runtime
// error `code` that follows. Returns `code`.
int NoteFileFailure(int code, int error, const std::string& path);
// DosError, noted.
int FileError(int error, const std::string& path, IoSide side);
// The error for a failed open of `path`: a missing file in a missing
// directory is "path not found", as DOS reports it. Noted.
int OpenError(int error, const std::string& path, IoSide side);
// A read that found fewer bytes than the records asked for (100), noted.
int ShortReadError(const std::string& path);
// Memory for a file's buffers or state could not be had (203), noted.
int OutOfMemory();

// A buffer that the kernel copies file bytes into or out of, `size` bytes
// starting on a page; nullptr when there is no memory. The copy is a string
// move, which some processors run much slower when the buffer
// lies a few bytes off the page offset of the file's bytes, as an
// allocator's header would leave it.
unsigned char* NewIoBuffer(size_t size);
// Gives a buffer of NewIoBuffer back and sets it to nullptr; accepts nullptr.
void FreeIoBuffer(unsigned char*& buffer);

// True when `a` and `b` are equal but for the letter case of a to z.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
// `name` with a to z folded to capitals.
std::string Folded(std::string_view name);
// The name the letter-case rule takes for `last` among `names` (entries of
// one directory, in any order); "" when none.
std::string CaseMatchAmong(std::vector<std::string> names, std::string_view last);

// A plain-file call's failure `code` (plain files: files.h); `system_error`
// is the system's code behind it, 0 when the layer itself found the fault.
// Returns `code`.
int PlainFailure(int code, int system_error);
// PlainFailure with the DOS error of `system_error`.
int PlainIoFailure(int system_error, IoSide side);

// Waits for a replacement file's write behind the caller (its error kept
// in behind_error) and gives its helper channel back: before the file is
// closed, committed or abandoned.
void CloseBehind(ReplacementFile& file);

// POSIX: opens without blocking on a FIFO and without taking a terminal as
// the controlling one, never as a standard stream's number. A descriptor
// for reading is then put back into blocking mode; one for writing stays as
// it is, so that a write to a pipe or terminal that has no room can be
// waited on with the stop in view (DoIo). Returns 0 or errno.
int OpenDescriptor(const std::string& path, int flags, mode_t mode, int& fd);
// Closes `fd` when it is open and sets it to -1; returns 0 or the error,
// noted.
int CloseDescriptor(int& fd, const std::string& path, IoSide side);
// Closes `fd` when it is open and sets it to -1, whatever the close says:
// for a file given up after another failure.
void CloseQuietly(int& fd);
// Opens an existing regular file of `path` for reading (anything else is 5);
// `size` is then its size in bytes. Returns 0 or the error, noted.
int OpenRegularFile(const std::string& path, int& fd, int64_t& size);
// Creates `path` for writing the report, or opens it when it exists,
// without emptying it first: a regular file is then held against a second
// run that creates the same file (5 on Linux, where the run holds an
// advisory lock; on Windows no other program may write it, 32), and only
// then emptied. Returns 0 or the error, noted.
int CreateLockedOutput(const std::string& path, int& fd);
// The read of `request`: from its offset on until its size or the end of
// the file, interrupted calls retried; the position of the descriptor, where
// it has one, is not relied upon.
IoResult ReadFullyAt(const IoRequest& request);

}  // namespace sonda
