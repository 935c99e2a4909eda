// sonda-scan held to its bounds: how soon a stop signal ends a run whose
// reader has stalled (against sonda's with its report stalled), and how
// the number of jobs bears on a directory of many tiny bases.
#pragma once

#include <string>

namespace sonda_bench {

// A sound base of 20,000 records in `dir`; `runs` times each of sonda-scan
// --json --records with its standard output a pipe nobody reads, and sonda
// with its report such a pipe, ended by SIGINT (and sonda-scan by SIGTERM)
// once the pipe is full: the milliseconds from the signal to the end.
// Prints the medians and the highest, and the target (100 ms). Returns 0,
// or 1 when a run did not end as it should.
int RunStopBench(const std::string& scan, const std::string& sonda, const std::string& dir,
                 int runs);

// `count` bases of 5 records each in `dir`/tiny, scanned `runs` times at
// each -j from 1 to 256, the values interleaved; prints each median and
// its ratio to -j 1, and the target (none above 1.5). Returns 0, or 1 on
// a failed run.
int RunTinyBasesBench(const std::string& scan, const std::string& dir, int count, int runs,
                      bool remove_bases);

}  // namespace sonda_bench
