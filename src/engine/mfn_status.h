// The status of an MFN as the counts, the record lines and a baseline give
// it.
#pragma once

#include <cstdint>

namespace sonda {

// Missing is an MFN outside the base (for a comparison with a baseline).
enum class MfnStatus : uint8_t { Active, Inactive, Deleted, Unused, Missing };
constexpr int kMfnStatuses = int(MfnStatus::Missing) + 1;

// "active", "inactive", "deleted", "unused", "missing".
const char* StatusWord(MfnStatus status);

}  // namespace sonda
