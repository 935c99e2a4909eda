// What the file layer does alike on every system: the notes and numbers of
// its failures, its buffers, letter case.
#include <algorithm>
#include <new>
#include <utility>

#include "files/files_internal.h"
#include "platform/runtime_errors.h"

namespace sonda {

// Gathers the steps that the record, plain and replacement file code share. Failures take one of
// two ways: NoteFileFailure and the functions beside it leave a note for the runtime error
// message, while PlainFailure keeps just the system's code, per thread. Names are matched through
// a CaseIndex, which has to be built before it is searched. Background work goes through an I/O
// channel opened at first need: a read is started, then finished or given up, and a write is
// settled before the next one is handed over. Without a channel, both fall back to a call made on
// the caller's own thread.
int NoteFileFailure(int code, int error, const std::string& path) {
  NoteFailure(code, path.empty() ? "\"\"" : path, SystemErrorWords(error));
  return code;
}

int FileError(int error, const std::string& path, IoSide side) {
  return NoteFileFailure(DosError(error, side), error, path);
}

int ShortReadError(const std::string& path) {
  NoteFailure(kErrDiskRead, path, "fewer than 512 bytes where a block should be");
  return kErrDiskRead;
}

int OutOfMemory() {
  NoteFailure(kErrHeapOverflow, "", "out of memory for the buffers of a file");
  return kErrHeapOverflow;
}

namespace {
// A page: see NewIoBuffer.
constexpr std::align_val_t kIoBufferAlignment{4096};
}  // namespace

unsigned char* NewIoBuffer(size_t size) {
  return static_cast<unsigned char*>(::operator new[](size, kIoBufferAlignment, std::nothrow));
}

void FreeIoBuffer(unsigned char*& buffer) {
  // Memory from the aligned form of new must go back through delete with the same alignment.
  if (buffer != nullptr) ::operator delete[](buffer, kIoBufferAlignment);
  buffer = nullptr;
}

namespace {

// Bytes outside a to z stay as they are, whatever the locale, and the length never changes, so
// names of different sizes can be told apart before folding.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The system's code behind the last failure of a plain-file call on each
// thread. These calls run on any thread, so they note no failure for the
// line of a runtime error (NoteFailure keeps one note for the program).
thread_local int t_system_error = 0;

}  // namespace

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

// `names` must arrive sorted in byte order, since FindCaseIndexed searches them by halves. For
// "A.txt", "B", "a.TXT", by_folded becomes 0, 2, 1 and folded becomes "A.TXT", "A.TXT", "B".
void BuildCaseIndex(std::vector<std::string> names, CaseIndex& index) {
  index.names = std::move(names);
  const size_t count = index.names.size();
  index.by_folded.resize(count);
  for (size_t i = 0; i < count; ++i) index.by_folded[i] = uint32_t(i);
  std::vector<std::string> folded(count);
  for (size_t i = 0; i < count; ++i) folded[i] = Folded(index.names[i]);
  // Stable: names of one folded form stay in byte order, the smallest first.
  std::stable_sort(index.by_folded.begin(), index.by_folded.end(),
                   [&folded](uint32_t a, uint32_t b) { return folded[a] < folded[b]; });
  index.folded.resize(count);
  // Each position occurs once in by_folded, so no string is moved from twice.
  for (size_t i = 0; i < count; ++i) index.folded[i] = std::move(folded[index.by_folded[i]]);
}

// An exact name wins over one that differs in case. Among "A.txt", "B", "a.TXT", the wanted
// "a.txt" has no exact match, and its folded form first stands at position 0, which gives "A.txt".
size_t FindCaseIndexed(const CaseIndex& index, std::string_view wanted) {
  const auto exact = std::lower_bound(index.names.begin(), index.names.end(), wanted);
  if (exact != index.names.end() && *exact == wanted) return size_t(exact - index.names.begin());
  const std::string folded = Folded(wanted);
  const auto match = std::lower_bound(index.folded.begin(), index.folded.end(), folded);
  if (match == index.folded.end() || *match != folded) return kNoName;
  return index.by_folded[size_t(match - index.folded.begin())];
}

size_t CaseVariants(const CaseIndex& index, std::string_view name) {
  const auto same = std::equal_range(index.folded.begin(), index.folded.end(), Folded(name));
  return size_t(same.second - same.first);
}

std::string CaseMatchAmong(std::vector<std::string> names, std::string_view last) {
  std::sort(names.begin(), names.end());
  CaseIndex index;
  BuildCaseIndex(std::move(names), index);
  const size_t found = FindCaseIndexed(index, last);
  return found == kNoName ? "" : index.names[found];
}

// A later success does not reset the code, so it tells something only right after a failure on the
// same thread.
int PlainFailure(int code, int system_error) {
  t_system_error = system_error;
  return code;
}

int PlainIoFailure(int system_error, IoSide side) {
  return PlainFailure(DosError(system_error, side), system_error);
}

int LastSystemError() { return t_system_error; }

// `file` and `out` are kept as pointers and must outlive the read.
void StartPlainRead(const PlainFile& file, int64_t offset, unsigned char* out, int64_t size,
                    PlainRead& read) {
  read.file = &file;
  read.out = out;
  read.offset = offset;
  read.size = size;
  read.pending = true;
  const bool inside = file.fd >= 0 && offset >= 0 && size > 0 && offset < file.size;
  // The read stays pending with nothing asked, and FinishPlainRead then lets ReadPlainAt give the
  // result or the error.
  if (!inside) return;
  if (read.channel == nullptr) read.channel = OpenIoChannel();
  if (read.channel == nullptr) return;
  // Cut at the file's end: 4096 bytes wanted 100 before it become 100, so getting those 100 is no
  // short read.
  const int64_t wanted = std::min(size, file.size - offset);
  AskIo(*read.channel, IoRequest{file.fd, out, wanted, offset, false});
}

int FinishPlainRead(PlainRead& read, int64_t* got) {
  *got = 0;
  if (!read.pending) return PlainFailure(kErrGeneralFailure, 0);
  read.pending = false;
  IoRequest asked;
  if (read.channel == nullptr || !PendingIo(*read.channel, asked)) {
    return ReadPlainAt(*read.file, read.offset, read.out, read.size, got);
  }
  const IoResult result = AwaitIo(*read.channel);
  *got = result.bytes;
  if (result.error != 0) return PlainIoFailure(result.error, IoSide::Read);
  return result.bytes < asked.size ? PlainFailure(kErrDiskRead, 0) : 0;
}

// Unlike CloseBehind, this drops the outcome. The same PlainRead can be started again, with a new
// channel.
void EndPlainReads(PlainRead& read) {
  if (read.channel != nullptr) {
    DropIo(*read.channel);
    CloseIoChannel(read.channel);
  }
  read.channel = nullptr;
  read.pending = false;
}

// The first error stays in behind_error and is returned by each later call. It is recorded here,
// on the caller's thread, because LastSystemError looks only at its own thread.
int SettleReplacement(ReplacementFile& file) {
  if (file.channel == nullptr) return file.behind_error;
  const IoResult result = AwaitIo(*file.channel);
  if (result.error != 0 && file.behind_error == 0) {
    file.behind_error = PlainIoFailure(result.error, IoSide::Write);
  }
  return file.behind_error;
}

// A result of 0 means only that the write was handed over; its failure shows at the next settling
// call. `data` is passed on without a copy made here, so keep it unchanged until then.
int AppendReplacementBehind(ReplacementFile& file, const char* data, size_t size) {
  if (file.fd < 0) return PlainFailure(kErrGeneralFailure, 0);
  if (const int error = SettleReplacement(file); error != 0) return error;
  if (file.channel == nullptr) file.channel = OpenIoChannel();
  if (file.channel == nullptr) return AppendReplacement(file, data, size);
  AskIo(*file.channel, IoRequest{file.fd, reinterpret_cast<unsigned char*>(const_cast<char*>(data)),
                                 int64_t(size), 0, true});
  return 0;
}

// The file's helper channel given back, its write waited for.
void CloseBehind(ReplacementFile& file) {
  // The result can be ignored, as the error remains in behind_error, where CommitReplacement looks
  // for it.
  SettleReplacement(file);
  CloseIoChannel(file.channel);
  file.channel = nullptr;
}

}  // namespace sonda
