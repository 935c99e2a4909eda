// Standard output and standard error are never a file of a base the run
// reads: `sonda-scan --json CDS >> CDS.MST` would append to the master
// file, `2>> CDS.XRF` an error line to the cross-reference file, and
// `-j 1 A B >> B.mst` A's summary to B before B is scanned. Every base is
// found before anything is written, so the check covers all of them.
#pragma once

#include <string>
#include <vector>

#include "discovery/base_discovery.h"

namespace sonda {

// Why descriptor `fd` may not be written, or "": "standard output is
// PATH, the master file of the base SHOWN, which is only read".
// `stream_words` names the stream ("standard output").
std::string StreamIntoBase(int fd, const char* stream_words, const std::vector<FoundBase>& bases);

// Neither stream is a file of `bases`: 0. Otherwise the problem goes to
// the stream that is safe (standard error first), none when neither is,
// and the answer is the exit status of a command line that cannot be used.
int RefuseStreamsIntoBases(int out_fd, int err_fd, const std::vector<FoundBase>& bases);

// The same for a command line that is not read whole (a usage error,
// --help, --version): the bases are those that any argument not an option
// would name. Looked for only when a stream is a regular file.
int RefuseStreamsIntoArguments(int out_fd, int err_fd, int argc, const char* const* argv);

}  // namespace sonda
