// Timing a sonda run against the I/O floor of the same files, and the
// figures the table shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonda_bench {

// One run of a child program.
struct ChildRun {
  double seconds = 0;    // from fork to the end of wait4
  double user_s = 0;     // CPU time of the child in user space
  double system_s = 0;   // and in the kernel
  long max_rss_kib = 0;  // ru_maxrss of the child
  int exit_code = -1;    // the exit status, or 128 + signal
};

// How the child is started.
struct ChildSetup {
  bool new_session = true;  // setsid(): /dev/tty does not open
  bool quiet = true;        // standard input, output and error on /dev/null
};

// Runs `argv` (argv[0] is the program's path) and waits for it.
ChildRun RunChild(const std::vector<std::string>& argv, const ChildSetup& setup);

// The I/O floor: every file of `inputs` read once with read() in 128 KiB
// pieces, then `output_bytes` written to a new file `output` in pieces of
// the same size and closed. Returns the seconds taken, or -1 on a failure.
// `output` is removed before the clock starts.
double FloorSeconds(const std::vector<std::string>& inputs, const std::string& output,
                    int64_t output_bytes);

// Bytes of a file, or -1.
int64_t FileBytes(const std::string& path);

double Median(std::vector<double> values);

// Monotonic clock in seconds.
double Now();

}  // namespace sonda_bench
