// The time of day in words, for what a program writes about its run.
#pragma once

#include <string>

namespace sonda {

// The local time now to the minute, with the zone: "2024-05-01 14:03 CEST";
// "" when the system cannot say.
std::string LocalTimeText();

}  // namespace sonda
