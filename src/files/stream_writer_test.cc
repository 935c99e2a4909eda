// The standard streams as the scans write them: a pipe gets a descriptor
// of its own that does not block, a socket is paced, a regular file notes
// where the program's bytes begin; a write that fails inside a line takes
// that part back from a regular file it ended, and from nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "files/files.h"

namespace sonda {
namespace {

// A directory of the test's own, removed with what it holds at the end.
struct TestDir {
  std::string path = [] {
    std::string pattern = ::testing::TempDir() + "sonda-stream-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
  }();
  ~TestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Blocks(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

TEST(StreamWriterTest, EachKindOfStreamWrittenItsWay) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  StreamWriter pipe_writer;
  OpenStreamWriter(ends[1], pipe_writer);
  EXPECT_GE(pipe_writer.own_fd, 0);
  EXPECT_EQ(pipe_writer.fd, pipe_writer.own_fd);
  EXPECT_GT(pipe_writer.own_fd, 2);
  EXPECT_FALSE(Blocks(pipe_writer.fd));
  EXPECT_TRUE(Blocks(ends[1])) << "the stream's own description was changed";
  EXPECT_TRUE(SameFile(IdentityOfDescriptor(pipe_writer.fd), IdentityOfDescriptor(ends[1])));
  EXPECT_FALSE(pipe_writer.paced);
  ASSERT_EQ(WriteStream(pipe_writer, "line\n", 5).error, 0);
  char got[8] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 5);
  CloseStreamWriter(pipe_writer);
  EXPECT_EQ(pipe_writer.fd, -1);
  close(ends[0]);
  close(ends[1]);

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  StreamWriter socket_writer;
  OpenStreamWriter(pair[1], socket_writer);
  EXPECT_EQ(socket_writer.fd, pair[1]);
  EXPECT_EQ(socket_writer.own_fd, -1);
  EXPECT_TRUE(socket_writer.paced);
  close(pair[0]);
  close(pair[1]);

  const TestDir dir;
  const std::string path = dir.path + "/out";
  std::ofstream(path) << "before\n";
  for (int flags : {O_WRONLY, O_WRONLY | O_APPEND}) {
    const int fd = open(path.c_str(), flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
    StreamWriter file_writer;
    OpenStreamWriter(fd, file_writer);
    EXPECT_EQ(file_writer.fd, fd);
    EXPECT_TRUE(file_writer.regular);
    EXPECT_FALSE(file_writer.paced);
    EXPECT_EQ(file_writer.start, (flags & O_APPEND) != 0 ? 7 : 3);
    close(fd);
  }
}

// In a child whose file size limit is `limit`: writes `lines` to `path`
// opened with `flags`; kFailedAsExpected when the write failed with
// "file too large" and took back the part of a line it wrote.
constexpr int kFailedAsExpected = 0;
int WriteUnderALimit(const std::string& path, int flags, off_t limit, const std::string& lines) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{rlim_t(limit), rlim_t(limit)};
    setrlimit(RLIMIT_FSIZE, &size);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) _exit(10);
    StreamWriter writer;
    OpenStreamWriter(fd, writer);
    const StreamWrite result = WriteStream(writer, lines.data(), lines.size());
    if (result.error != kErrDiskWrite || result.system_error != EFBIG) _exit(11);
    if (!result.taken_back || result.line_cut) _exit(12);
    _exit(kFailedAsExpected);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(StreamWriterTest, AWriteThatFailsInsideALineTakesThatPartBackFromTheFileItEnded) {
  const std::string lines = "first line\nsecond line\nthird line\n";
  struct Case {
    const char* what;
    std::string before;
    int flags;
    off_t limit;
    std::string after;  // what the file holds then
  };
  const Case cases[] = {
      {"a new file, write only", "", O_WRONLY, 15, "first line\n"},
      {"a new file, read and write", "", O_RDWR, 30, "first line\nsecond line\n"},
      {"appended, its first line cut", "kept\n", O_WRONLY | O_APPEND, 8, "kept\n"},
      {"appended, later lines cut", "kept\n", O_WRONLY | O_APPEND, 20, "kept\nfirst line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TestDir dir;
    const std::string path = dir.path + "/out";
    std::ofstream(path) << c.before;
    EXPECT_EQ(WriteUnderALimit(path, c.flags, c.limit, lines), kFailedAsExpected);
    EXPECT_EQ(Contents(path), c.after);
  }
}

// A pipe keeps what it took: a reader that goes away in the middle of a
// line leaves that line cut, and the write says so.
TEST(StreamWriterTest, APipeKeepsThePartOfALineItTook) {
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int room = fcntl(ends[1], F_GETPIPE_SZ);
  std::string lines;
  while (lines.size() < size_t(room) * 2) lines += std::string(99, 'x') + "\n";
  StreamWriter writer;
  OpenStreamWriter(ends[1], writer);
  std::thread reader([&] {
    usleep(100 * 1000);  // the pipe is full by now, and the writer waits
    close(ends[0]);
  });
  const StreamWrite result = WriteStream(writer, lines.data(), lines.size());
  reader.join();
  EXPECT_EQ(result.error, kWriteReaderGone);
  EXPECT_EQ(result.system_error, EPIPE);
  EXPECT_FALSE(result.taken_back);
  EXPECT_EQ(result.line_cut, room % 100 != 0);
  CloseStreamWriter(writer);
  close(ends[1]);
}

}  // namespace
}  // namespace sonda
