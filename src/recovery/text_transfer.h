// Files sent through a text-mode transfer: every LF byte became CR LF (a
// tag 10 is byte 0x0A, so nearly every directory is hit). The transfer is
// undone by turning every CR LF pair back into LF, which also collapses a
// CR LF that was really in the data: whether a base reads better undone is
// judged by how many of its records check out, never by the pairs alone,
// and a program that undoes it says so.
#pragma once

#include <cstdint>
#include <string>

#include "engine/audit.h"
#include "files/files.h"

namespace sonda {

// Sets `holds` when the file at `path` holds a CR LF pair. Returns 0 or the
// DOS error.
int HoldsCrLf(const std::string& path, bool& holds);

// Writes the file at `path` with every CR LF pair made LF into `out` (open,
// not committed); `pairs` counts them. Returns 0 or the DOS error.
int UndoCrLf(const std::string& path, ReplacementFile& out, int64_t& pairs);

// How many MFNs of an audit have a record that checks out where their
// entry puts it (no damage named about them): what a reading of a base is
// judged by.
int64_t RecordsThatCheckOut(const BaseAudit& audit);

// True when a text-mode transfer may have been through a file of
// `file_bytes` bytes of the damaged base `audit` describes, so that the
// file is worth searching for CR LF pairs: its size is no whole number of
// blocks (each LF became two bytes), or most of the records that entries
// put somewhere do not check out there (a transfer moves every byte after
// the first LF). A base damaged in a few places is never read a second
// time for it.
bool TransferMayHaveReached(const BaseAudit& audit, int64_t file_bytes);

}  // namespace sonda
