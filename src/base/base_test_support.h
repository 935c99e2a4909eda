// Helpers shared by the tests of master file access: bases written by the
// project's writer into a fresh directory and opened there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/base_handle.h"
#include "base/base_internal.h"
#include "support/base_damage.h"
#include "support/test_dirs.h"
#include "writer/base_files.h"

namespace sonda_test {

// A fatal error writes its line to standard output; the death test reads
// standard error, so the child sends one to the other.
#define EXPECT_RUNTIME_ERROR(statement, code, line)                                      \
  EXPECT_EXIT(                                                                           \
      {                                                                                  \
        ::dup2(2, 1);                                                                    \
        statement;                                                                       \
      },                                                                                 \
      ::testing::ExitedWithCode(code), line)

inline std::string MakeTempDir() { return NewTestDir("sonda-base"); }

// The image saved as DIR/NAME.MST and .XRF; returns DIR with a trailing '/'.
inline std::string SaveImage(const sonda::BaseImage& image, const std::string& name = "T") {
  std::string dir = MakeTempDir();
  EXPECT_TRUE(sonda::SaveBase(dir, name, image));
  return dir + "/";
}

// A handle that is closed (its files and read-ahead given back) when the
// test lets go of it.
struct HandleCloser {
  void operator()(sonda::BaseHandle* base) const {
    sonda::CloseBase(*base);
    delete base;
  }
};
using HandlePtr = std::unique_ptr<sonda::BaseHandle, HandleCloser>;

inline HandlePtr NewHandle() { return HandlePtr(new sonda::BaseHandle()); }

// A new handle with the image opened in it.
inline HandlePtr OpenImage(const sonda::BaseImage& image) {
  auto base = NewHandle();
  sonda::OpenBase(sonda::MakeText(SaveImage(image)), sonda::MakeText("T"), *base);
  return base;
}

// `count` records of one field of `bytes` letters each.
inline sonda::BasePlan PlainRecords(int count, int bytes) {
  sonda::BasePlan spec;
  for (int i = 0; i < count; ++i) {
    spec.records.push_back(sonda::MakeRecord({{10, std::string(size_t(bytes), char('a' + i % 26))}}));
  }
  return spec;
}

}  // namespace sonda_test
