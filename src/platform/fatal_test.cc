// The way out after a failure: the error line, and the hook through which a
// fuzzing harness takes the exit over; and the closing note of a normal end.
#include "platform/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::jmp_buf g_back;
int g_flushes = 0;

void CountFlush() { ++g_flushes; }

void JumpBack(int code, uint32_t place) {
  EXPECT_EQ(code, 100);
  EXPECT_EQ(place, sonda::Place(sonda::kModuleBase, 4));
  std::longjmp(g_back, 1);
}

TEST(RuntimeErrorTest, HookThatNeverReturnsTakesTheExitOver) {
  sonda::RegisterFlushHook(CountFlush);
  sonda::SetRuntimeErrorHook(JumpBack);
  if (setjmp(g_back) == 0) sonda::RuntimeError(100, sonda::Place(sonda::kModuleBase, 4));
  sonda::SetRuntimeErrorHook(nullptr);
  sonda::UnregisterFlushHook(CountFlush);
  EXPECT_EQ(g_flushes, 0) << "nothing is flushed before the hook has had its turn";
}

void Ignore(int, uint32_t) {}

TEST(RuntimeErrorTest, HookThatReturnsLetsTheProgramEnd) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        sonda::SetRuntimeErrorHook(Ignore);
        sonda::NoteFailure(215, "", "the MFN would pass 2147483647");
        sonda::RuntimeError(215, sonda::Place(sonda::kModuleRun, 6));
      },
      ::testing::ExitedWithCode(215),
      "^Runtime error 215 at 0006:0006\\.\nsonda: the MFN would pass 2147483647\n$");
}

// The words of a failure come from its note only when the note is the
// failure's own: one left by a failure the program got over says nothing of
// a later one.
TEST(RuntimeErrorTest, WordsFromTheNoteOfTheSameErrorOrGeneral) {
  char words[256];
  sonda::NoteFailure(2, "cds/CDS.MST.MST", "No such file or directory");
  sonda::FormatFailureWords(2, words, sizeof words);
  EXPECT_STREQ(words, "sonda: cds/CDS.MST.MST: No such file or directory");
  sonda::FormatFailureWords(215, words, sizeof words);
  EXPECT_STREQ(words, "sonda: arithmetic overflow on values read from the base");
  sonda::NoteFailure(203, "", "out of memory for the buffers of a file");
  sonda::FormatFailureWords(203, words, sizeof words);
  EXPECT_STREQ(words, "sonda: out of memory for the buffers of a file");
  const std::string long_name(5000, 'a');
  sonda::NoteFailure(3, long_name, "File name too long");
  char long_words[8192];
  sonda::FormatFailureWords(3, long_words, sizeof long_words);
  EXPECT_LT(std::strlen(long_words), size_t(4300));
  EXPECT_NE(std::strstr(long_words, "...: File name too long"), nullptr);
}

// The note comes last on standard error, after standard output's text, with
// a line end. (The console ends its own last line before it.)
TEST(ClosingNoteTest, LastOnStandardError) {
  EXPECT_EXIT(
      {
        sonda::SetClosingNote("sonda: X: a note");
        std::fputs("OK", stdout);
        sonda::ExitProgram(0);
      },
      ::testing::ExitedWithCode(0), "^sonda: X: a note\n$");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        sonda::SetClosingNote("sonda: X: a note");
        std::fputs("OK\n", stdout);
        sonda::ExitProgram(0);
      },
      ::testing::ExitedWithCode(0), "^OK\nsonda: X: a note\n$");
  EXPECT_EXIT(
      {
        sonda::SetClosingNote("sonda: X: a note");
        sonda::SetClosingNote("");
        sonda::ExitProgram(3);
      },
      ::testing::ExitedWithCode(3), "^$");
}

TEST(ClosingNoteTest, NotWrittenAfterARuntimeError) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        sonda::SetClosingNote("sonda: X: a note");
        sonda::RuntimeError(215, sonda::Place(sonda::kModuleRun, 6));
      },
      ::testing::ExitedWithCode(215),
      "^Runtime error 215 at 0006:0006\\.\nsonda: arithmetic overflow on values read from the base\n$");
}

// The files kept to be removed on every way out: as many as there are
// places, names never cut, and a file given back no longer removed.
TEST(KeptFilesTest, KeptFilesAreRemovedAndForgottenOnesAreNot) {
  const std::string dir = ::testing::TempDir();
  std::vector<std::string> paths;
  std::vector<int> tickets;
  for (int i = 0;; ++i) {
    const std::string path =
        dir + "sonda-kept-" + std::to_string(::getpid()) + "-" + std::to_string(i);
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const int ticket = sonda::KeepFileToRemove(path);
    paths.push_back(path);
    tickets.push_back(ticket);
    if (ticket < 0) break;
    ASSERT_LT(i, 100) << "places without end";
  }
  ASSERT_GE(tickets.size(), 3u);
  EXPECT_EQ(sonda::KeepFileToRemove(""), -1);
  EXPECT_EQ(sonda::KeepFileToRemove(std::string(5000, 'x')), -1) << "a path is never cut";
  sonda::ForgetFileToRemove(tickets[0]);
  sonda::ForgetFileToRemove(-1);
  sonda::RemoveKeptFiles();
  for (size_t i = 0; i < paths.size(); ++i) {
    const bool removed = i > 0 && tickets[i] >= 0;
    EXPECT_EQ(::access(paths[i].c_str(), F_OK) != 0, removed) << paths[i];
    if (tickets[i] >= 0) sonda::ForgetFileToRemove(tickets[i]);
    ::unlink(paths[i].c_str());
  }
}

}  // namespace
