#include "engine/audit.h"
#include "platform/runtime_errors.h"

namespace sonda {

// The table's words, and the one failure of the audit's own that no file
// call gives.
const char* DosErrorText(int error) {
  if (error == kErrNotABase) return "not a CDS/ISIS base";
  return RuntimeErrorWords(error);
}

}  // namespace sonda
