// The way out after a failure: the error line, and the hook through which a
// fuzzing harness takes the exit over; and the closing note of a normal end.
#include "platform/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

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
        sonda::RuntimeError(215, sonda::Place(sonda::kModuleRun, 6));
      },
      ::testing::ExitedWithCode(215), "^Runtime error 215 at 0006:0006\\.\n$");
}

// The note comes last on standard error, with a line end; and one before
// it where standard error is the same file as standard output, whose text
// may end without one ("OK").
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
        std::fputs("OK", stdout);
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
      ::testing::ExitedWithCode(215), "^Runtime error 215 at 0006:0006\\.\n$");
}

}  // namespace
