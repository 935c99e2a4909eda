#include "engine/audit.h"
#include "platform/runtime_errors.h"

namespace sonda {

const char* DosErrorText(int error) { return RuntimeErrorWords(error); }

}  // namespace sonda
