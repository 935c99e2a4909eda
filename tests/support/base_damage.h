// Damage done by hand to bases the project's writer wrote, for the tests,
// the benchmark's damaged base and the fuzz corpus: entries aimed anywhere,
// bytes patched, files cut or grown, control records and leaders given
// other values, and records started at places of the test's choosing. The
// writer itself writes only sound bases; whatever a fixture breaks is
// broken here, in the written image, by MFN and by the places the writer
// reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "writer/base_writer.h"

namespace sonda_test {

// Entries and the control record ----------------------------------------------

// MFN `mfn`'s entry, in the image's byte order; 0 past the file's end.
int32_t XrefEntryOf(const sonda::BaseImage& image, int32_t mfn);
// Replaces MFN `mfn`'s entry (an entry aimed at another record, past the end
// of the file, or any value), in the image's byte order; the file grows by
// whole blocks when needed.
void SetXrefEntry(sonda::BaseImage& image, int32_t mfn, int32_t entry);
// Replaces the 16 bytes of the control record, in the image's byte order,
// and image.control.
void SetControl(sonda::BaseImage& image, const sonda::ControlRecord& control);

// Bytes ---------------------------------------------------------------------------

// Writes `bytes` at `offset`, growing the file with zeros when needed.
void PatchBytes(std::string& file, size_t offset, std::string_view bytes);
void PatchInt16(std::string& file, size_t offset, int16_t value,
                sonda::ByteOrder order = sonda::ByteOrder::Little);
void PatchInt32(std::string& file, size_t offset, int32_t value,
                sonda::ByteOrder order = sonda::ByteOrder::Little);
// Cuts the file to `length` bytes (a partial last block) or pads it with zeros.
void ResizeFile(std::string& file, size_t length);

// Leaders -------------------------------------------------------------------------

// Values a record's leader carries instead of those the writer gave it.
struct LeaderChange {
  std::optional<int32_t> mfn = {};
  std::optional<int32_t> record_length = {};  // its low 16 bits in P18, A20
  std::optional<int16_t> field_count = {};
  std::optional<int16_t> status = {};
  // The length the first field's directory entry gives instead of its
  // data's (a record without fields has no entry to change).
  std::optional<int32_t> first_field_length = {};
};
using LeaderChanges = std::map<int32_t, LeaderChange>;  // by MFN

// Stores `change` in MFN `mfn`'s leader where the writer put its record,
// in the image's layout. REQUIRES: the MFN has a record in the image (the
// program stops otherwise).
void ChangeLeader(sonda::BaseImage& image, int32_t mfn, const LeaderChange& change);
void ChangeLeaders(sonda::BaseImage& image, const LeaderChanges& changes);

// Places --------------------------------------------------------------------------

using RecordPlaces = std::map<int32_t, sonda::MasterPlace>;  // by MFN

// The plan's base with the records named in `places` started there instead
// of where the writer would start them: at any byte of a block (a leader
// may cross its end anywhere), over earlier records, or after a stretch of
// zeros. The records after one follow it by the plan's crossing rule.
// Refused as the writer refuses (a place that is not a multiple of 2^s, a
// master file past what the shift addresses, ...), in image.error.
sonda::BaseImage BuildBaseAt(const sonda::BasePlan& plan, const RecordPlaces& places);

}  // namespace sonda_test
