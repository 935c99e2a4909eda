/*
 * Turns a status into its word by indexing a table kept in the enum's order.
 */
#include "engine/mfn_status.h"

namespace sonda {

const char* StatusWord(MfnStatus status) {
  static const char* const kWords[kMfnStatuses] = {"active", "inactive", "deleted", "unused",
                                                   "missing"};
  return kWords[int(status)];
}

}  // namespace sonda
