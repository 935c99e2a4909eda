// The local time, as words for a page or a report.
#pragma once

#include <ctime>
#include <string>

namespace sonda {

// `when` in local time as strftime's `format` gives it, in UTF-8 (on
// Windows the zone's name comes in the machine's language); empty when the
// time cannot be told.
std::string LocalTimeText(std::time_t when, const char* format);

}  // namespace sonda
