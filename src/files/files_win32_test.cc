// The file layer over Win32: the errors of opening by the table, files
// that another handle holds, names past 260 characters and in other
// letter case, the report held against a second writer, files written
// whole or not at all, scratch files read at offsets, pipes whose reader
// went, holes, directories and the system's words; a copy read before its
// commit, and reads run ahead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/files.h"
#include "platform/runtime_errors.h"
#include "platform/wide_text.h"
#include "support/test_dirs.h"

namespace sonda {
namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) {
  std::u16string wide;
  EXPECT_TRUE(Utf8ToWide(text, wide)) << text;
  return std::wstring(wide.begin(), wide.end());
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(PathOf(path), std::ios::binary) << bytes;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Blocks(int count, char fill) { return std::string(size_t(count) * kBlockBytes, fill); }

class FilesWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = sonda_test::NewTestDir("sonda-files");
    ASSERT_FALSE(dir_.empty());
  }
  std::string dir_;
};

TEST_F(FilesWin32Test, OpeningFailsAsTheTableSays) {
  fs::create_directory(PathOf(dir_ + "\\folder"));
  Write(dir_ + "\\file", Blocks(1, 'x'));
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {dir_ + "\\missing.mst", kErrFileNotFound},
      {dir_ + "\\no folder\\x.mst", kErrPathNotFound},
      {dir_ + "\\file\\x.mst", kErrPathNotFound},  // a path through a plain file
      {dir_ + "\\folder", kErrAccessDenied},
      {"NUL", kErrAccessDenied},  // a device, never read
      {"", kErrFileNotFound},
      {dir_ + "\\" + std::string(300, 'n') + ".mst", kErrPathNotFound},  // a name too long
      {dir_ + "\\a*b", kErrPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 80));
    RecordFile file;
    EXPECT_EQ(OpenRecordFile(c.name, file), c.error);
    EXPECT_EQ(file.fd, -1);
  }
}

// Another handle (the cataloguing program) holds the file; the base is
// read whatever it allows itself, unless it lets nobody read.
TEST_F(FilesWin32Test, AFileHeldByAnotherHandle) {
  const std::string path = dir_ + "\\CDS.MST";
  Write(path, Blocks(2, 'a') + Blocks(1, 'b'));
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Case {
    const char* what;
    DWORD access;
    DWORD share;
    int error;
  };
  const Case cases[] = {
      {"writing, sharing all", GENERIC_READ | GENERIC_WRITE, kAll, 0},
      {"writing, sharing reading and writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       0},
      {"writing, sharing reading only", GENERIC_WRITE, FILE_SHARE_READ, 0},
      {"reading, sharing nothing", GENERIC_READ, 0, kErrSharingViolation},
      {"writing, sharing writing only", GENERIC_WRITE, FILE_SHARE_WRITE, kErrSharingViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE held =
        ::CreateFileW(Wide(path).c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RecordFile file;
    EXPECT_EQ(OpenRecordFile(path, file), c.error);
    if (c.error == 0) {
      unsigned char block[kBlockBytes];
      ASSERT_EQ(SeekRecord(file, 2), 0);
      EXPECT_EQ(ReadOneRecord(file, block), 0);
      EXPECT_EQ(block[0], 'b');
      EXPECT_EQ(CloseRecordFile(file), 0);
    }
    ::CloseHandle(held);
  }
}

// Names used whole: past 260 characters, outside the code page, with
// either separator; found in the letter case the file system keeps.
TEST_F(FilesWin32Test, NamesWholeAndInTheirStoredCase) {
  std::string deep = dir_;
  for (int i = 0; i < 9; ++i) deep += "\\pasta com um nome bem comprido " + std::to_string(i);
  fs::create_directories(PathOf(deep));
  ASSERT_GT(deep.size(), 260u);
  const std::string greek = dir_ + "\\\xce\xb2\xce\xac\xcf\x83\xce\xb7.mst";
  Write(deep + "\\Cds.Mst", Blocks(1, 'd'));
  Write(greek, Blocks(1, 'g'));
  struct Case {
    std::string asked;
    std::string resolved;
  };
  const Case cases[] = {
      {deep + "\\CDS.MST", deep + "\\Cds.Mst"},
      {deep + "/cds.mst", deep + "\\Cds.Mst"},
      {greek, greek},
      {dir_ + "\\missing.mst", dir_ + "\\missing.mst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.substr(c.asked.size() > 60 ? c.asked.size() - 60 : 0));
    EXPECT_EQ(ResolveName(c.asked), c.resolved);
    // The same rule without the separators turned.
    if (c.asked.find('/') == std::string::npos) EXPECT_EQ(FindInAnyCase(c.asked), c.resolved);
  }
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(deep + "\\CDS.MST", file), 0);
  EXPECT_EQ(file.size, kBlockBytes);
  CloseRecordFile(file);
  OutputFile out;
  ASSERT_EQ(CreateOutputFile(deep + "\\relat\xc3\xb3rio.txt", out), 0);
  ASSERT_EQ(WriteOutput(out, "line\r\n", 6), 0);
  ASSERT_EQ(CloseOutputFile(out), 0);
  EXPECT_EQ(ReadAll(deep + "\\relat\xc3\xb3rio.txt"), "line\r\n");
  EXPECT_TRUE(SameFileEntry(deep + "\\CDS.MST", deep + "/cds.mst"));
  EXPECT_FALSE(SameFileEntry(deep + "\\CDS.MST", greek));
}

// While one run writes the report, no other may open it for writing: it
// is refused before it empties the file.
TEST_F(FilesWin32Test, TheReportIsHeldAgainstASecondWriter) {
  const std::string path = dir_ + "\\report.txt";
  Write(path, "old lines that are longer\n");
  OutputFile first;
  ASSERT_EQ(CreateOutputFile(path, first), 0);
  EXPECT_EQ(ReadAll(path), "") << "emptied once held";
  ASSERT_EQ(WriteOutput(first, "first\n", 6), 0);
  ASSERT_EQ(FlushOutput(first), 0);
  OutputFile second;
  EXPECT_EQ(CreateOutputFile(path, second), kErrSharingViolation);
  EXPECT_EQ(ReadAll(path), "first\n") << "others may read it meanwhile";
  EXPECT_EQ(CloseOutputFile(first), 0);
  ASSERT_EQ(CreateOutputFile(path, second), 0);
  EXPECT_EQ(CloseOutputFile(second), 0);
  OutputFile null_device;
  EXPECT_EQ(CreateOutputFile("NUL", null_device), 0) << "a device is written, never emptied";
  EXPECT_EQ(CloseOutputFile(null_device), 0);
}

// The new file takes the target's place whole at the commit, over an
// existing one (whose attributes it keeps) or where there was none; an
// abandoned one leaves nothing behind.
TEST_F(FilesWin32Test, ReplacementsWholeOrNotAtAll) {
  const std::string target = dir_ + "\\page.html";
  struct Case {
    const char* what;
    bool existing;
    bool commit;
  };
  const Case cases[] = {
      {"new, committed", false, true},
      {"over an existing file, committed", true, true},
      {"over an existing file, abandoned", true, false},
      {"new, abandoned", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PathOf(target));
    if (c.existing) {
      Write(target, "the old page");
      ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    ReplacementFile file;
    ASSERT_EQ(OpenReplacement(target, file), 0);
    ASSERT_EQ(AppendReplacement(file, "0123456789", 10), 0);
    ASSERT_EQ(WriteReplacementAt(file, 2, "ab", 2), 0);
    ASSERT_EQ(WriteReplacementAt(file, 14, "z", 1), 0);
    ASSERT_EQ(AppendReplacement(file, "!", 1), 0);
    EXPECT_EQ(ReadAll(target), c.existing ? "the old page" : "") << "nothing shows before";
    if (c.commit) {
      ASSERT_EQ(CommitReplacement(file), 0);
      EXPECT_EQ(ReadAll(target), std::string("01ab456789\0\0\0\0z!", 16));
      const DWORD attributes = ::GetFileAttributesW(Wide(target).c_str());
      EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, c.existing);
    } else {
      AbandonReplacement(file);
      EXPECT_EQ(ReadAll(target), c.existing ? "the old page" : "");
    }
    for (const auto& entry : fs::directory_iterator(PathOf(dir_))) {
      EXPECT_NE(entry.path().filename().string().rfind(".sonda-", 0), 0u) << "left behind";
    }
    ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A copy checked before its commit: written behind and at offsets,
// synced and read through its hidden name while it is still open (the
// program reads it as another handle would), named only by the commit;
// a file removed.
TEST_F(FilesWin32Test, AReplacementReadBeforeItsCommit) {
  const std::string target = dir_ + "\\COPY.MST";
  ReplacementFile file;
  ASSERT_EQ(OpenReplacement(target, file), 0);
  const std::string head = Blocks(2, 'h');
  ASSERT_EQ(AppendReplacementBehind(file, head.data(), head.size()), 0);
  ASSERT_EQ(WriteReplacementAt(file, 1, "ab", 2), 0);
  ASSERT_EQ(AppendReplacementBehind(file, "tail", 4), 0);
  ASSERT_EQ(StartSyncReplacement(file), 0);
  ASSERT_EQ(SyncReplacement(file), 0);
  // An append goes on after the bytes written at an offset.
  const std::string expected = "habtail" + head.substr(7);
  PlainFile read;
  ASSERT_EQ(OpenPlainFile(ReplacementReadPath(file), read), 0);
  std::string bytes(expected.size() + 8, '\0');
  int64_t got = 0;
  ASSERT_EQ(ReadPlainAt(read, 0, reinterpret_cast<unsigned char*>(bytes.data()),
                        int64_t(bytes.size()), &got),
            0);
  EXPECT_EQ(bytes.substr(0, size_t(got)), expected);
  ClosePlainFile(read);
  EXPECT_EQ(KindOfPath(target), PathKind::Missing);
  ASSERT_EQ(CommitReplacement(file), 0);
  EXPECT_EQ(ReadAll(target), expected);
  EXPECT_EQ(RemoveFile(target), 0);
  EXPECT_EQ(KindOfPath(target), PathKind::Missing);
  EXPECT_EQ(RemoveFile(target), 2);
}

// Reads run ahead of the caller give what a read here gives, to the
// file's end and no further.
TEST_F(FilesWin32Test, PlainReadsAhead) {
  const std::string path = dir_ + "\\P.MST";
  std::string bytes = Blocks(300, 'x');
  for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = char(i);
  Write(path, bytes);
  PlainFile file;
  ASSERT_EQ(OpenPlainFile(path, file), 0);
  PlainRead read;
  std::string ahead(80000, '\0');
  for (const int64_t offset : {int64_t(0), int64_t(1000), file.size - 100, file.size}) {
    StartPlainRead(file, offset, reinterpret_cast<unsigned char*>(ahead.data()), 70000, read);
    int64_t got = -1;
    EXPECT_EQ(FinishPlainRead(read, &got), 0) << offset;
    const size_t expected = size_t(std::min<int64_t>(70000, file.size - offset));
    EXPECT_EQ(ahead.substr(0, size_t(got)), bytes.substr(size_t(offset), expected)) << offset;
  }
  StartPlainRead(file, 0, reinterpret_cast<unsigned char*>(ahead.data()), 70000, read);
  EndPlainReads(read);
  EXPECT_FALSE(read.pending);
  ClosePlainFile(file);
}

// What a page's name would replace: a file on a disk or a name not yet
// taken, nothing else; a hidden name while a file is written is kept to
// be removed on every way out.
TEST_F(FilesWin32Test, WhatANameWouldReplace) {
  Write(dir_ + "\\page.html", "old");
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir_ + "\\sub").c_str(), nullptr));
  struct Case {
    std::string name;
    TargetKind kind;
  };
  const Case cases[] = {
      {dir_ + "\\page.html", TargetKind::RegularFile},
      {dir_ + "\\new.html", TargetKind::Free},
      {dir_ + "\\sub", TargetKind::Directory},
      {"NUL", TargetKind::NotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplacementTarget target = FindReplacementTarget(c.name);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(Replaceable(target), c.kind == TargetKind::Free || c.kind == TargetKind::RegularFile);
    ReplacementFile file;
    EXPECT_EQ(OpenReplacement(c.name, file) == 0, Replaceable(target));
    if (file.fd >= 0) {
      EXPECT_GE(file.removal_ticket, 0) << "the hidden name is kept to be removed";
      AbandonReplacement(file);
      EXPECT_EQ(file.removal_ticket, -1);
    }
  }
  EXPECT_EQ(ReadAll(dir_ + "\\page.html"), "old");
}

// A stream on a disk file notes where the program's bytes begin (the end,
// for a file opened to append to), and writes through.
TEST_F(FilesWin32Test, AStreamOnADiskFileNotesWhereItsBytesBegin) {
  const std::string path = dir_ + "\\out.txt";
  Write(path, "before\n");
  const int fd = ::_wopen(Wide(path).c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
  ASSERT_GE(fd, 0);
  ASSERT_GE(::_lseeki64(fd, 0, SEEK_END), 0);
  StreamWriter writer;
  OpenStreamWriter(fd, writer);
  EXPECT_TRUE(writer.regular);
  EXPECT_EQ(writer.start, 7);
  EXPECT_EQ(WriteStream(writer, "a line\n", 7).error, 0);
  CloseStreamWriter(writer);
  ::_close(fd);
  EXPECT_EQ(ReadAll(path), "before\na line\n");
}

// Appends and reads at offsets take turns: a read moves the handle's
// position, and an append still goes at the end.
TEST_F(FilesWin32Test, ScratchAppendsAndReadsTakeTurns) {
  ScratchFile file;
  ASSERT_EQ(OpenScratchFile(file), 0);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const std::string piece = "piece " + std::to_string(i) + ";";
    ASSERT_EQ(AppendScratch(file, piece.data(), piece.size()), 0);
    expected += piece;
    char first[6];
    size_t got = 0;
    ASSERT_EQ(ReadScratchAt(file, 0, first, sizeof first, &got), 0);
    EXPECT_EQ(std::string(first, got), expected.substr(0, 6));
  }
  std::string all(expected.size(), '\0');
  size_t got = 0;
  ASSERT_EQ(ReadScratchAt(file, 0, all.data(), all.size(), &got), 0);
  EXPECT_EQ(all.substr(0, got), expected);
  EXPECT_EQ(file.size, int64_t(expected.size()));
  EXPECT_EQ(CloseScratchFile(file), 0);
}

TEST_F(FilesWin32Test, AWriteToAPipeWhoseReaderWentIsSaidSo) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(write_end), 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(WriteToDescriptor(fd, "read", 4), 0);
  ::CloseHandle(read_end);
  EXPECT_EQ(WriteToDescriptor(fd, "gone", 4), kWriteReaderGone);
  ::_close(fd);
}

// A sparse file's hole is told apart where the file system keeps holes; a
// plain file has none to tell.
TEST_F(FilesWin32Test, HolesOfASparseFile) {
  const std::string plain_path = dir_ + "\\plain";
  Write(plain_path, Blocks(8, 'p'));
  PlainFile plain;
  ASSERT_EQ(OpenPlainFile(plain_path, plain), 0);
  EXPECT_EQ(NextDataAt(plain, 1000), 1000);
  ClosePlainFile(plain);

  const std::string sparse_path = dir_ + "\\sparse";
  const HANDLE handle = ::CreateFileW(Wide(sparse_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  const bool sparse =
      ::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER at{};
  at.QuadPart = 4 << 20;  // 4 MiB of hole, then data
  ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN);
  DWORD written = 0;
  ::WriteFile(handle, "data", 4, &written, nullptr);
  ::CloseHandle(handle);
  PlainFile file;
  ASSERT_EQ(OpenPlainFile(sparse_path, file), 0);
  const int64_t next = NextDataAt(file, 0);
  ClosePlainFile(file);
  if (!sparse || next == 0) {
    GTEST_SKIP() << "the file system keeps no holes here";
  }
  EXPECT_GT(next, 0);
  EXPECT_LE(next, 4 << 20);
}

TEST_F(FilesWin32Test, DirectoriesListedInNameOrder) {
  fs::create_directory(PathOf(dir_ + "\\b folder"));
  Write(dir_ + "\\C.MST", "");
  Write(dir_ + "\\a.xrf", "");
  Write(dir_ + "\\\xc3\xa9.mst", "");
  std::vector<DirectoryItem> items;
  ASSERT_EQ(ListDirectory(dir_, items), 0);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].name, "C.MST");
  EXPECT_EQ(items[1].name, "a.xrf");
  EXPECT_EQ(items[2].name, "b folder");
  EXPECT_EQ(items[2].kind, PathKind::Directory);
  EXPECT_EQ(items[3].name, "\xc3\xa9.mst");
  EXPECT_EQ(items[3].kind, PathKind::File);
  EXPECT_EQ(KindOfPath(dir_ + "\\b folder"), PathKind::Directory);
  EXPECT_EQ(KindOfPath("NUL"), PathKind::Other);
  EXPECT_EQ(KindOfPath(dir_ + "\\none"), PathKind::Missing);
  EXPECT_EQ(ListDirectory(dir_ + "\\none", items), kErrPathNotFound);
}

// A symbolic link is one whatever it points at, a file or nothing; it is
// listed as a link, with the kind of what it names.
TEST_F(FilesWin32Test, SymbolicLinksAsTheyAre) {
  Write(dir_ + "\\file.mst", "");
  fs::create_directory(PathOf(dir_ + "\\folder"));
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const bool made = ::CreateSymbolicLinkW(Wide(dir_ + "\\to file.mst").c_str(),
                                          Wide(dir_ + "\\file.mst").c_str(), unprivileged) &&
                    ::CreateSymbolicLinkW(Wide(dir_ + "\\to nothing.mst").c_str(),
                                          Wide(dir_ + "\\gone.mst").c_str(), unprivileged);
  // Wine says it made them and makes none.
  const DWORD link = ::GetFileAttributesW(Wide(dir_ + "\\to nothing.mst").c_str());
  if (!made || link == INVALID_FILE_ATTRIBUTES || (link & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  struct Case {
    std::string name;
    bool link;
    PathKind kind;
  };
  const Case cases[] = {
      {"file.mst", false, PathKind::File},    {"folder", false, PathKind::Directory},
      {"to file.mst", true, PathKind::File},  {"to nothing.mst", true, PathKind::Missing},
      {"none.mst", false, PathKind::Missing},
  };
  std::vector<DirectoryItem> items;
  ASSERT_EQ(ListDirectory(dir_, items), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSymbolicLink(dir_ + "\\" + c.name), c.link);
    EXPECT_EQ(KindOfPath(dir_ + "\\" + c.name), c.kind);
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const DirectoryItem& i) { return i.name == c.name; });
    if (c.name == "none.mst") continue;
    ASSERT_NE(item, items.end());
    EXPECT_EQ(item->is_link, c.link);
    EXPECT_EQ(item->kind, c.kind);
  }
}

TEST_F(FilesWin32Test, TheSystemsWordsForItsCodes) {
  for (const int code : {int(ERROR_FILE_NOT_FOUND), int(ERROR_SHARING_VIOLATION),
                         int(ERROR_LOCK_VIOLATION), int(ERROR_DISK_FULL), 0x7FFFFFF}) {
    SCOPED_TRACE(code);
    const std::string words = SystemErrorWords(code);
    EXPECT_FALSE(words.empty());
    EXPECT_NE(words.back(), '.');
    EXPECT_EQ(words.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace sonda
