// A helper thread that does the files' system calls beside the program:
// reading the stretch of a file that comes next while the program works
// through the one before, and writing a full buffer while it fills the
// next. The kernel's copying of the bytes then runs on another processor
// instead of in front of the audit.
//
// One helper serves the whole program, through a few channels, one per
// file, each with at most one request in flight: a second busy thread is
// all that a machine of two processors leaves room for. The buffer of a
// request belongs to the helper until its result has been taken. Without a
// helper (one processor, no thread to be had, after a fork, or a build
// with SONDA_BACKGROUND_IO off) no channel is handed out, and the files do
// their own system calls, with the same bytes and the same errors.
//
// Used by the file layer only, from one thread.
#pragma once

#include <cstdint>

namespace sonda {

struct IoRequest {
  int fd = -1;
  unsigned char* data = nullptr;
  int64_t size = 0;
  int64_t offset = 0;  // reads only: where in the file (pread); writes go on
  bool write = false;
};

struct IoResult {
  int64_t bytes = 0;  // read (fewer at the end of the file) or written
  int64_t calls = 0;  // system calls made
  int error = 0;      // the system's code of the failing call (errno; GetLastError's)
};

// The request done here and now: reads up to the end of the file or `size`
// bytes, EINTR retried; writes all of them by WriteAll (write_all.h), which
// waits for room on a descriptor opened without blocking and gives the write
// up (kWriteGivenUp) when a stop is pending and no room comes.
IoResult DoIo(const IoRequest& request);

struct IoChannel;

// A free channel, the helper started on first use; nullptr when all are
// taken, the machine has a single processor or the program was built
// without the helper (the caller then does its own system calls).
IoChannel* OpenIoChannel();
// Waits for the request in flight and frees the channel. Accepts nullptr.
void CloseIoChannel(IoChannel* channel);

// Hands a request over. REQUIRES: none is in flight on the channel.
void AskIo(IoChannel& channel, const IoRequest& request);
// True when a request has been handed over and its result not yet taken;
// `request` then describes it.
bool PendingIo(const IoChannel& channel, IoRequest& request);
// Takes back a request the helper has not started on, or waits for the one
// it has and throws its result away.
void DropIo(IoChannel& channel);
// Waits until the request in flight is done and takes its result; with none
// in flight, an empty result. A request the helper has not started on yet
// (it is busy with another channel's) is done here and now instead.
IoResult AwaitIo(IoChannel& channel);

}  // namespace sonda
