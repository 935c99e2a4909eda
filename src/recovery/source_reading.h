// A base's files as a program reads them: audited with every record the
// walk found kept (BaseAudit::beyond), and, when the base is damaged and a
// text-mode transfer may have been through a file of it, read again with
// that file's CR LF pairs made LF (text_transfer.h), the master file, the
// cross-reference file and both: the reading under which the most records
// check out is taken, the base's own on a tie. An undone file never gets a
// name: it is gone when the reading is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audit.h"
#include "files/files.h"

namespace sonda {

// What a reading undid of a text-mode transfer.
struct TransferUndo {
  bool master = false;  // the master file was read with its CR LF pairs made LF
  bool xref = false;
  int64_t master_pairs = 0;  // the pairs found in it (when it was searched)
  int64_t xref_pairs = 0;
};

struct SourceReadingSettings {
  AuditSettings audit;        // the stop flag, the buffers; keep_beyond is set here
  std::string undone_beside;  // a path the undone files are made beside
  bool sync_undone = false;   // put an undone file on disk before it is read
};

// The reading taken: its files (the base's own or undone ones) and their
// audit, which the reading owns.
struct SourceReading {
  BaseFiles files;
  std::unique_ptr<BaseAudit> audit;
  TransferUndo undone;
  ReplacementFile undone_master;
  ReplacementFile undone_xref;
  SourceReading() = default;
  SourceReading(const SourceReading&) = delete;
  SourceReading& operator=(const SourceReading&) = delete;
  ~SourceReading();
};

// Why a reading failed: stopped, or `text`, followed in a message by the
// words of `error` (a DOS error; 0: the text says all) and `system_error`
// (the system's error code behind it).
struct ReadingFailure {
  bool stopped = false;
  std::string text;
  int error = 0;
  int system_error = 0;
};

// Reads the base `base` into `reading` as above. False with `failure` set
// when it cannot be read or undone, or the stop flag came (an audit that
// was under way is released).
bool ReadSource(const BaseFiles& base, const SourceReadingSettings& settings,
                SourceReading& reading, ReadingFailure& failure);

}  // namespace sonda
