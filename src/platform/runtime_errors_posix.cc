#include <cstring>

#include "platform/runtime_errors.h"

namespace sonda {

// strerrordesc_np, not strerror: it keeps no buffer that another thread's
// call could overwrite, and its words do not depend on the locale.
const char* SystemErrorWords(int system_error) {
  const char* words = strerrordesc_np(system_error);
  return words != nullptr ? words : "an error the system does not name";
}

}  // namespace sonda
