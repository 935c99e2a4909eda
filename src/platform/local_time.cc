/*
 * Formats the current local time to the minute with its zone, or gives an empty string on failure.
 */
#include "platform/local_time.h"

#include <time.h>

namespace sonda {

std::string LocalTimeText() {
  const time_t now = time(nullptr);
  struct tm local {};
  char text[64];
  if (localtime_r(&now, &local) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local) == 0) {
    return "";
  }
  return text;
}

}  // namespace sonda
