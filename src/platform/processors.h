// How many processors the program may run on: those of its affinity, as
// `taskset` or the job's limits leave it, at least 1.
#pragma once

namespace sonda {

int ProcessorsAvailable();

}  // namespace sonda
