// A base read back MFN by MFN through its entries, as a reader of a sound
// base reads it: per MFN its status and, for a record, its fields (tags and
// bytes, in directory order) and its entry's flags. Independent of the
// audit and of the recovery, so that the tests can hold a copy against the
// records that were written. A record that cannot be read is marked, never
// guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/base_writer.h"

namespace sonda_test {

struct ReadBackRecord {
  sonda::WriterStatus status = sonda::WriterStatus::Unused;
  std::vector<sonda::WriterField> fields;
  uint16_t xref_flags = 0;  // kXrefNewFlag, kXrefChangedFlag
  bool unreadable = false;  // the entry puts a record where none can be read
};

// Same status, flags and fields (tags and bytes, in order).
bool operator==(const ReadBackRecord& a, const ReadBackRecord& b);

// MFNs 1 to the control record's next MFN less 1 (index mfn - 1).
std::vector<ReadBackRecord> ReadBackBase(const std::string& mst, const std::string& xrf,
                                         sonda::BaseLayout layout);

// The records a plan means, as ReadBackBase gives them (a deleted MFN's
// kept record is not read).
std::vector<ReadBackRecord> RecordsOfPlan(const sonda::BasePlan& plan);

// "active 3 fields", for a failure's message.
std::string Describe(const ReadBackRecord& r);

}  // namespace sonda_test
