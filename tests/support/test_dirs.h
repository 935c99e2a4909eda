// Temporary directories of the tests, removed with everything in them when
// the test program that made them ends.
#pragma once

#include <string>

namespace sonda_test {

// A new directory $TMPDIR/PREFIX-XXXXXX (/tmp without TMPDIR), without a
// trailing slash, removed when the test program ends; "" and a failed test
// when it cannot be made. A child made by fork (a death test) removes
// nothing. With SONDA_KEEP_TEST_DIRS set, the directories stay for a look.
std::string NewTestDir(const std::string& prefix);

// The same removal for a directory made otherwise.
void RemoveAtExit(const std::string& dir);

}  // namespace sonda_test
