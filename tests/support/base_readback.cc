/*
 * Each MFN below the control record's next MFN is followed from its entry to its leader, directory
 * and field data, and gives one ReadBackRecord. Offsets are checked against the file or the
 * record's extent before the bytes there are used, and a failed check marks that record unreadable
 * while the walk goes on. RecordsOfPlan builds the same list from a plan, so that operator== can
 * compare the two item by item and Describe can word a difference.
 */
#include "support/base_readback.h"

#include "writer/encoding.h"

namespace sonda_test {
namespace {

const uint8_t* At(const std::string& file, size_t offset) {
  return reinterpret_cast<const uint8_t*>(file.data()) + offset;
}

// Undoes the sign of a large stored value: a 16-bit length of 40000 held as -25536 comes back as
// 40000. The 64-bit result keeps the sums in ReadRecordAt from overflowing.
int64_t Unsigned(int32_t value, int width) {
  return width == 4 ? int64_t(uint32_t(value)) : int64_t(uint16_t(value));
}

ReadBackRecord ReadRecordAt(const std::string& mst, int64_t start, sonda::BaseLayout layout) {
  ReadBackRecord r;
  // Set first and cleared only at the end, so each early return leaves the record marked. One that
  // fails in the directory keeps the fields read so far.
  r.unreadable = true;
  const sonda::LeaderShape& shape = sonda::ShapeOf(layout.leader);
  if (start < 0 || start + shape.leader_bytes > int64_t(mst.size())) return r;
  sonda::RecordLeader leader;
  sonda::DecodeLeader(layout, At(mst, size_t(start)), leader);
  const int64_t extent = sonda::RecordExtent(leader);
  if (!sonda::BaseFitsFieldCount(layout.leader, leader) || extent < leader.stored_base ||
      start + extent > int64_t(mst.size())) {
    return r;
  }
  for (int k = 0; k < leader.field_count; ++k) {
    sonda::DirectoryEntry e;
    sonda::DecodeDirectoryEntry(
        layout, At(mst, size_t(start + shape.leader_bytes + k * shape.entry_bytes)), e);
    const int64_t position = Unsigned(e.position, shape.entry_width);
    const int64_t length = Unsigned(e.length, shape.entry_width);
    // Field data must end within the record's extent, which was checked against the file above, so
    // substr stays in bounds.
    if (leader.stored_base + position + length > extent) return r;
    r.fields.push_back(
        {e.tag, mst.substr(size_t(start + leader.stored_base + position), size_t(length))});
  }
  r.status = leader.status == 0 ? sonda::WriterStatus::Active : sonda::WriterStatus::Inactive;
  r.unreadable = false;
  return r;
}

}  // namespace

std::vector<ReadBackRecord> ReadBackBase(const std::string& mst, const std::string& xrf,
                                         sonda::BaseLayout layout) {
  std::vector<ReadBackRecord> records;
  if (mst.size() < size_t(sonda::kControlBytes)) return records;
  const sonda::ControlRecord control = sonda::DecodeControl(layout.order, At(mst, 0));
  for (int32_t mfn = 1; mfn < control.next_mfn; ++mfn) {
    // Blocks of 512 bytes hold 127 entries after their first 4 bytes: MFN 127 lies at 4 + 126 * 4
    // = 508, the end of the first block, and MFN 128 at 512 + 4 = 516.
    const size_t slot = size_t(mfn - 1) / 127 * 512 + 4 + size_t(mfn - 1) % 127 * 4;
    ReadBackRecord r;
    if (slot + 4 > xrf.size()) {
      r.unreadable = true;
      // A missing entry still takes its place in the list, so that index mfn - 1 holds for the
      // MFNs after it.
      records.push_back(r);
      continue;
    }
    const int32_t entry = int32_t(sonda::Load32(layout.order, At(xrf, slot)));
    const sonda::XrefPlace place = sonda::DecodeXrefEntry(entry, layout.shift);
    const sonda::XrefParts parts = sonda::SplitXrefEntry(entry, layout.shift);
    if (place.status == sonda::RecordStatus::Deleted) {
      r.status = sonda::WriterStatus::Deleted;
    } else if (place.status == sonda::RecordStatus::NotInBase) {
      r.status = sonda::WriterStatus::Unused;
    } else {
      r = ReadRecordAt(mst, sonda::MasterByteOffset(place.block, place.position), layout);
      const bool entry_inactive = place.status == sonda::RecordStatus::Inactive;
      // The entry and the leader must agree on whether the record is inactive.
      if (entry_inactive != (r.status == sonda::WriterStatus::Inactive)) r.unreadable = true;
      // The flags are set after ReadRecordAt, whose result replaces the whole of r.
      r.xref_flags = uint16_t((parts.new_flag ? sonda::kXrefNewFlag : 0) |
                              (parts.changed_flag ? sonda::kXrefChangedFlag : 0));
    }
    records.push_back(r);
  }
  return records;
}

std::vector<ReadBackRecord> RecordsOfPlan(const sonda::BasePlan& plan) {
  std::vector<ReadBackRecord> records;
  for (const sonda::WriterRecord& w : plan.records) {
    ReadBackRecord r;
    r.status = w.status;
    // Deleted and unused MFNs keep no fields and zero flags, because ReadBackBase does not follow
    // their entries to a record.
    if (w.status == sonda::WriterStatus::Active || w.status == sonda::WriterStatus::Inactive) {
      r.fields = w.fields;
      r.xref_flags = w.xref_flags;
    }
    records.push_back(r);
  }
  return records;
}

bool operator==(const ReadBackRecord& a, const ReadBackRecord& b) {
  if (a.status != b.status || a.unreadable != b.unreadable || a.xref_flags != b.xref_flags ||
      a.fields.size() != b.fields.size()) {
    return false;
  }
  for (size_t k = 0; k < a.fields.size(); ++k) {
    if (a.fields[k].tag != b.fields[k].tag || a.fields[k].data != b.fields[k].data) return false;
  }
  return true;
}

std::string Describe(const ReadBackRecord& r) {
  // Indexed by the status's number, so the words must stay in the order of WriterStatus. An active
  // record with "abc" in tag 10 reads "active 1 fields [10:3] flags 0".
  static const char* const kWords[] = {"active", "inactive", "deleted", "unused"};
  std::string text = r.unreadable ? "unreadable" : kWords[int(r.status)];
  text += " " + std::to_string(r.fields.size()) + " fields";
  for (const sonda::WriterField& f : r.fields) {
    text += " [" + std::to_string(f.tag) + ":" + std::to_string(f.data.size()) + "]";
  }
  text += " flags " + std::to_string(r.xref_flags);
  return text;
}

}  // namespace sonda_test
