// Files as the original platform offered them, over POSIX. Every failure is
// returned as a DOS error number (0 = success); the errno -> DOS table lives
// in dos_errors.cc and nowhere else. Callers end the program through RuntimeError.
//
// Names are used whole, whatever their length; a backslash stands for '/'.
// A file that is read (a base file, ATT.CFG) is found by the exact name
// first; when no such entry exists, an entry of the same directory whose
// name differs only in letter case (a to z) is used instead. A file that is
// created (the report) gets exactly the name given.
//
// A failure of the files that sonda reads and writes (record, output and
// input files) also notes the file's name and the system's words for it
// (NoteFailure), for the line that RuntimeError adds on standard error; the
// plain files below, for any thread, leave the system's error code for
// LastSystemError instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/blocks.h"
#include "platform/fatal.h"

namespace sonda {

struct IoChannel;  // background_io.h: the file layer's helper thread

// The path that opening `name` for reading uses: backslashes turned into
// '/', then the letter-case match of the last component. When nothing
// matches, the name with '/' is returned and opening it reports the error.
std::string ResolveName(std::string_view name);
// The path that creating `name` uses: backslashes turned into '/', nothing
// else.
std::string SlashedName(std::string_view name);

// Read-ahead of a record file and the buffer of an output file. Both are
// taken once per open file and given back at close, so memory does not grow
// with the size of a base or a report. Large enough that system calls cost
// little per byte, small enough that the master's read-ahead, the report's
// buffer and the kernel's copies into them stay in the processor's cache
// (the A/B runs of the sizes and of writing behind: bench/PERFORMANCE.md).
//
// A file read straight on (the master file) can have a second buffer of the
// same size and a channel to the helper thread (background_io.h): the next
// stretch is read while the caller works through the present one. An output
// file that fills its buffer hands each full one to the helper to write,
// and goes on in another (see OutputFile).
constexpr size_t kReadAheadBytes = 128 * 1024;
constexpr size_t kOutputBufferBytes = 64 * 1024;
constexpr int kOutputBuffers = 4;

// The file layer's own part of an open file: its name, counters, buffers
// and helper channel (files_internal.h).
struct RecordFileState;
struct OutputFileState;

// A file of 512-byte records, read only. Reads are served from a bounded
// read-ahead buffer, so moving back within it costs no system call. The
// fields are for reading; only the file layer changes them.
struct RecordFile {
  int fd = -1;
  int64_t size = 0;      // bytes, taken when the file is opened
  int64_t position = 0;  // current record, counted from 0
  // The current view: bytes [view_start, view_start + view_fill) of the
  // file, at `view` (the read-ahead).
  const unsigned char* view = nullptr;
  int64_t view_start = 0;
  int64_t view_fill = 0;
  RecordFileState* state = nullptr;  // owned by the file layer

  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
};

// How a record file is read. A file read straight on, from start to end (the
// master file while the records are examined), has the stretch after its
// read-ahead read in the background once it has been read straight on.
enum class ReadOrder : uint8_t { Scattered, StraightOn };

// Opens an existing file by name as a file of records, for reading only: a
// file that may be read is enough. It must be a regular file: a directory,
// a named pipe, a device or a socket gives 5 before anything is read from
// it, and the open neither waits nor makes it the controlling terminal.
// REQUIRES: `file` is not open.
int OpenRecordFile(std::string_view name, RecordFile& file, ReadOrder order = ReadOrder::Scattered);
// True when the position is at or past the end of the file (its size when
// it was opened).
bool RecordAtEnd(const RecordFile& file);
// Moves the position only; the file is touched at the next read. A negative
// record, or one so far out that its byte offset and a read-ahead behind it
// would not fit 64 bits, gives 156 (seek error).
int SeekRecord(RecordFile& file, int64_t record);
// Reads the record at the position into `out` and advances. Fewer than 512
// bytes there (a partial block, or the end of the file) gives 100.
int ReadOneRecord(RecordFile& file, unsigned char out[kBlockBytes]);
// True when the `count` records from the position on all lie wholly in the
// file. The position is below 2^55 (SeekRecord), so this cannot overflow.
bool RecordsAhead(const RecordFile& file, int count);
// The records from the position on that `count` calls of ReadOneRecord would
// read, left where they lie in the read-ahead instead of copied out:
// *records points at their count * 512 bytes until the next read of the
// file. Advances past them. REQUIRES: 1 <= count <= 2.
int ReadRecordsInPlace(RecordFile& file, int count, const unsigned char** records);
int CloseRecordFile(RecordFile& file);
// Up to `count` bytes of the file from byte `offset` on into `out`, leaving
// the position, the read-ahead and the other counters as they are: taken
// from the read-ahead when it holds them all, else read from the file
// (counted in stats.peeks). Returns how many were copied: fewer when the
// file (its size when it was opened) ends first, 0 for an offset outside
// it or a failed read. Never an error: a caller that must have the bytes
// reads them the usual way, and meets the failure there.
size_t PeekBytes(RecordFile& file, int64_t offset, unsigned char* out, size_t count);

// A text file created new (an existing one is emptied), written through a
// buffer of its own. CR LF line ends are the caller's. While it is open a
// regular file holds an advisory lock (flock): a second run that creates the
// same file meanwhile is refused with 5 before it empties it. A pipe or
// terminal is written without blocking, so that a stop is seen while it has
// no room (see DoIo). Full buffers are written on the helper thread while
// the caller fills the next; an error of a write done behind the caller is
// returned by the next call that writes or flushes, and the bytes given
// after the failing ones are dropped. The fields are for reading; only the
// file layer changes them.
struct OutputFile {
  int fd = -1;
  unsigned char* buffer = nullptr;  // being filled: `fill` bytes so far
  size_t fill = 0;
  OutputFileState* state = nullptr;  // owned by the file layer

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
};
int CreateOutputFile(std::string_view name, OutputFile& file);
int WriteOutput(OutputFile& file, const char* data, size_t size);
// Room for up to `size` bytes (at most kOutputBufferBytes) at the end of the
// buffer, which is flushed first when it has less: *room points at it, and
// CommitOutput then adds the bytes written there to the file. Saves a copy
// of every report line. Returns 0 or the DOS error of the flush.
int ReserveOutput(OutputFile& file, size_t size, char** room);
// REQUIRES: size <= what the last ReserveOutput asked for.
void CommitOutput(OutputFile& file, size_t size);
int FlushOutput(OutputFile& file);
int CloseOutputFile(OutputFile& file);  // flushes first

// A text file opened for reading byte by byte (read only: no writability
// test).
struct InputFile {
  int fd = -1;
  std::string path;
  size_t fill = 0;
  size_t next = 0;
  unsigned char* buffer = nullptr;
};
// Like a record file it must be a regular file (5 otherwise).
int OpenInputFile(std::string_view name, InputFile& file);
// The next byte in `byte`, or -1 at the end of the file. Returns a DOS error.
int ReadInputByte(InputFile& file, int& byte);
int CloseInputFile(InputFile& file);

// True when `name` can be opened for reading and writing (the file is not
// actually opened for writing).
bool FileExists(std::string_view name);

// True when `a` and `b` name the same file: the same inode, or the same
// directory entry when names are compared without letter case.
bool SameFileEntry(std::string_view a, std::string_view b);

// True when descriptor `fd` is open on the file that reading `name` would
// open (found in any letter case): the same device and inode.
bool DescriptorIsFile(int fd, std::string_view name);
// Plain files for callers on any thread ------------------------------------
// No read-ahead, no helper thread and no state outside the records below,
// so that each thread can read files of its own at once. Names are used as
// given: no backslash or letter-case matching. Every failure is a DOS error
// number, as above, and leaves the system's error code behind it for
// LastSystemError.

// The system's error code (an errno value) behind the calling thread's last
// failed call of this section, for the words of a message (FailureWords,
// runtime_errors.h): ENOSPC and EFBIG are both 101, and say different
// things. 0 when that failure had none (a file that ended before its size
// said, a call on a file that is not open). Read it right after the
// failure: each later one of the thread replaces it.
int LastSystemError();

// A file opened for reading only (no writability test), read at offsets.
struct PlainFile {
  int fd = -1;
  int64_t size = 0;  // bytes, taken when the file is opened
};
// Opens `path` for reading. A directory gives 5 (EISDIR); a file of any other kind
// opens, and its size is what fstat says (0 for a pipe, which is then never
// read from). REQUIRES: `file` is not open.
int OpenPlainFile(std::string_view path, PlainFile& file);
// Reads up to `size` bytes from `offset` into `out`, no further than the
// size the file had when opened; *got is the count read. Fewer bytes than
// that size promises (the file shrank) give 100.
int ReadPlainAt(const PlainFile& file, int64_t offset, unsigned char* out, int64_t size,
                int64_t* got);
int ClosePlainFile(PlainFile& file);

// A read of a plain file that runs ahead of its caller, on the file
// layer's helper thread where there is one: StartPlainRead hands it over
// (without a helper it is done by FinishPlainRead), FinishPlainRead waits
// for it and gives its outcome as ReadPlainAt does. The buffer belongs to
// the read until it is finished; the file must stay open until then. For
// the thread that started it.
struct PlainRead {
  const PlainFile* file = nullptr;
  unsigned char* out = nullptr;
  int64_t offset = 0;
  int64_t size = 0;
  IoChannel* channel = nullptr;  // taken at the first read, kept for the next
  bool pending = false;
};
void StartPlainRead(const PlainFile& file, int64_t offset, unsigned char* out, int64_t size,
                    PlainRead& read);
int FinishPlainRead(PlainRead& read, int64_t* got);
// Waits for a read in flight and gives the helper's channel back.
void EndPlainReads(PlainRead& read);
// The first byte at or after `offset` that the file system does not hold as
// a hole (SEEK_DATA), up to the size the file had when opened: `offset`
// itself where the file system does not tell holes apart. A hole reads as
// zeros, so a reader may take its bytes as such without reading them.
int64_t NextDataAt(const PlainFile& file, int64_t offset);

// An unnamed file for data that may not fit in memory, created in $TMPDIR
// (or /tmp when that is unset) and gone once closed or the program ends.
struct ScratchFile {
  int fd = -1;
  int64_t size = 0;  // bytes appended so far
};
int OpenScratchFile(ScratchFile& file);
int AppendScratch(ScratchFile& file, const void* data, size_t size);
// Reads up to `size` bytes from `offset`; *got is the count read.
int ReadScratchAt(const ScratchFile& file, int64_t offset, void* out, size_t size, size_t* got);
int CloseScratchFile(ScratchFile& file);

// A file written whole or not at all: its bytes go to a new file in the
// directory of `target` that has no name yet (a hidden named one,
// ".sonda-XXXXXX", where the file system keeps no unnamed files or /proc is
// not mounted), and only CommitReplacement puts it at `target`, by one
// rename: whoever opens `target` finds the file it had, or none, or the
// whole new one, never a part. The name is used as given; an existing file
// of that name is replaced only at the commit. Created with mode 0666 less
// the umask.
struct ReplacementFile {
  int fd = -1;
  std::string target;
  std::string named;  // the named file's path; empty while the file has no name
  IoChannel* channel = nullptr;  // writes behind the caller (AppendReplacementBehind)
  int behind_error = 0;          // the first failure of a write behind, DOS
};
// REQUIRES: `file` is not open.
int OpenReplacement(std::string_view target, ReplacementFile& file);
int AppendReplacement(ReplacementFile& file, const char* data, size_t size);
// Writes `size` bytes from byte `offset` of the file on, over bytes written
// before or past its end: bytes never written read as zeros (a hole where
// the file system keeps one). An AppendReplacement after it goes on after
// these bytes.
int WriteReplacementAt(ReplacementFile& file, int64_t offset, const char* data, size_t size);
// Puts the bytes on disk, gives the file the name `target` and closes it.
// On a failure `target` is as it was, and the new file is gone.
int CommitReplacement(ReplacementFile& file);
// Closes the file and removes it; `target` is as it was. Accepts a closed one.
void AbandonReplacement(ReplacementFile& file);
// Adds `size` bytes at the file's position, as AppendReplacement, but
// written behind the caller by the file layer's helper thread where one is
// to be had: the bytes must stay as they are until the next call on the
// file, which waits for them. Returns 0 or the DOS error of this or an
// earlier write behind.
int AppendReplacementBehind(ReplacementFile& file, const char* data, size_t size);
// Waits for a write behind; returns 0 or its DOS error.
int SettleReplacement(ReplacementFile& file);
// Starts putting the bytes written so far on disk, without waiting for it
// (SyncReplacement or the commit waits). Returns 0 or the DOS error.
int StartSyncReplacement(ReplacementFile& file);
// Puts the bytes written so far on disk, the file still without its name
// (to check it before it is committed). Returns 0 or the DOS error.
int SyncReplacement(ReplacementFile& file);
// A path through which the file can be opened for reading before it is
// committed: the unnamed file's, or the hidden name's. REQUIRES: open.
std::string ReplacementReadPath(const ReplacementFile& file);
// Removes the file `path` names (a file this program made). Returns 0 or
// the DOS error.
int RemoveFile(std::string_view path);

// All `size` bytes to an open descriptor (standard output) by WriteAll
// (write_all.h): retried after signals and short writes, given up for a
// pending stop when nobody takes them. Returns 0, a DOS error, or
// kWriteReaderGone for a pipe or socket whose reader has gone (SIGPIPE
// turned into an error).
constexpr int kWriteReaderGone = -1;
int WriteToDescriptor(int fd, const char* data, size_t size);

// What a path names, following symbolic links.
enum class PathKind { Missing, File, Directory, Other };
PathKind KindOfPath(std::string_view path);

// The entries of a directory but "." and "..", sorted by name in byte order,
// each with the kind of what it names (links followed).
struct DirectoryItem {
  std::string name;
  PathKind kind = PathKind::Other;
  bool is_link = false;  // a symbolic link
};
int ListDirectory(std::string_view path, std::vector<DirectoryItem>& items);

}  // namespace sonda
