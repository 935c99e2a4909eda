// Why a test skips, in one wording per reason, so that the test command
// (scripts/test.sh) can count the skips of each reason together. A skip
// gives the reason as the first line of its message and any detail on the
// lines after it:
//
//   GTEST_SKIP() << sonda_test::kNoSampleBases << "\n" << folder;
#pragma once

namespace sonda_test {

inline constexpr char kNoSampleBases[] = "no ../shared beside the clone (sample bases)";
inline constexpr char kRootWritesReadOnlyFiles[] = "read-only files cannot be refused to root";
inline constexpr char kNoDevFull[] = "no /dev/full on this system";
inline constexpr char kNoMountNamespace[] =
    "no mount namespace of its own to be had (needs root or CAP_SYS_ADMIN)";
inline constexpr char kNotRoot[] = "not root: a file cannot be given to another owner";
inline constexpr char kNoHelperThread[] =
    "no helper thread of the file layer: one processor, or built without it";

}  // namespace sonda_test
