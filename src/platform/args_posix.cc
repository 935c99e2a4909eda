#include "platform/system_arguments.h"

namespace sonda {

// The arguments are bytes as the shell passed them: names are used as such.
void TakeSystemArguments(int& argc, char**& argv) {
  (void)argc;
  (void)argv;
}

}  // namespace sonda
