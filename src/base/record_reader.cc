// ReadRecord: the lookup, the leader and directory, and the record cursor
// through which every byte of a record is read.
#include <cstring>

#include "base/base_internal.h"
#include "platform/fatal.h"

namespace sonda {
namespace {

constexpr int kLeaderBytes = 18;
constexpr int kDirectoryEntryBytes = 6;

// The window moves on by two blocks, so the file is read straight on.
void SettleCursor(BaseHandle& base, RecordCursor& cursor) {
  while (cursor.position > kWindowBytes) {
    ReadMasterBlock(BlockPlus(base.current_block, 2), base);
    cursor.position -= kWindowBytes;
  }
}

uint16_t WordAt(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t DoubleWordAt(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The next `size` bytes through the cursor: where they lie in the window as
// it is (the usual case), else copied into `crossing` by the cursor rule,
// which moves the window. REQUIRES: `crossing` holds `size` bytes.
const uint8_t* CursorBytes(BaseHandle& base, RecordCursor& cursor, int32_t size,
                           uint8_t* crossing) {
  if (!InWindow(cursor, size)) {
    CursorCopy(base, cursor, crossing, size);
    return crossing;
  }
  const uint8_t* p = base.window + cursor.position - 1;
  cursor.position += size;
  return p;
}

// 6 * field_count + 18 as 16-bit arithmetic with overflow checking gives
// it: the product must fit before the sum does, which makes the field
// counts -5461 to 5458 the ones that pass.
int16_t DataOffset(int16_t field_count) {
  if (field_count < -5461 || field_count > 5458) BaseFault(kErrOverflow, kBaseFieldCount);
  return int16_t(6 * field_count + 18);
}

void DecodeEntry(const uint8_t* p, DirectoryEntry& entry) {
  entry.tag = int16_t(WordAt(p));
  entry.position = int16_t(WordAt(p + 2));
  entry.length = int16_t(WordAt(p + 4));
}

// Reads the leader and directory of the record at mst_block / mst_offset.
// With `fill_table`, the directory's first TableFieldCount entries also go
// into the field table as GatherFields would put them when no field is cut,
// in the same pass; returns the next free cell of the field data that gives
// (1 without `fill_table`).
int32_t ReadLeaderAndDirectory(BaseHandle& base, bool fill_table) {
  ReadMasterBlock(base.mst_block, base);
  RecordCursor cursor{base.mst_offset};
  uint8_t crossing[kDirectoryEntries * kDirectoryEntryBytes];
  const uint8_t* p = CursorBytes(base, cursor, kLeaderBytes, crossing);
  RecordLeader& leader = base.leader;
  leader.mfn = int32_t(DoubleWordAt(p));
  leader.record_length = int16_t(WordAt(p + 4));
  leader.leader_number = int32_t(DoubleWordAt(p + 6));
  leader.leader_word = int16_t(WordAt(p + 10));
  leader.stored_base = int16_t(WordAt(p + 12));
  leader.field_count = int16_t(WordAt(p + 14));
  leader.status = int16_t(WordAt(p + 16));
  base.data_offset = DataOffset(leader.field_count);
  base.record_status = leader.status == 0 ? RecordStatus::Active : RecordStatus::Inactive;
  // A directory longer than the table: its first entries are kept and the
  // rest is not read at all. The leader values the report shows come first
  // and are whole.
  const int entries =
      leader.field_count < kDirectoryEntries ? leader.field_count : kDirectoryEntries;
  if (entries <= 0) return 1;
  p = CursorBytes(base, cursor, kDirectoryEntryBytes * entries, crossing);
  int32_t next = 1;  // at most 1 + 100 * 32767
  int j = 1;
  if (fill_table) {
    const int fields = TableFieldCount(leader.field_count);
    for (; j <= fields; ++j, p += kDirectoryEntryBytes) {
      DirectoryEntry& entry = base.directory[j];
      DecodeEntry(p, entry);
      base.field_table[j] = FieldEntry{entry.tag, uint16_t(next), entry.length};
      if (entry.length > 0) next += entry.length;
    }
  }
  for (; j <= entries; ++j, p += kDirectoryEntryBytes) DecodeEntry(p, base.directory[j]);
  return next;
}

}  // namespace

uint8_t CursorByte(BaseHandle& base, RecordCursor& cursor) {
  SettleCursor(base, cursor);
  uint8_t byte = cursor.position >= 1 ? base.window[cursor.position - 1] : 0;
  ++cursor.position;
  return byte;
}

int16_t CursorInteger(BaseHandle& base, RecordCursor& cursor) {
  uint8_t crossing[2];
  return int16_t(WordAt(CursorBytes(base, cursor, 2, crossing)));
}

int32_t CursorLong(BaseHandle& base, RecordCursor& cursor) {
  uint8_t crossing[4];
  return int32_t(DoubleWordAt(CursorBytes(base, cursor, 4, crossing)));
}

// Whole runs of the window at a time; the window moves exactly when the
// byte-by-byte rule would move it (before the first byte past 1024).
void CursorCopyAcross(BaseHandle& base, RecordCursor& cursor, uint8_t* out, int32_t count) {
  while (count > 0) {
    SettleCursor(base, cursor);
    if (cursor.position < 1) {  // not reached through ReadRecord
      *out++ = 0;
      ++cursor.position;
      --count;
      continue;
    }
    int32_t run = kWindowBytes + 1 - cursor.position;
    if (run > count) run = count;
    std::memmove(out, base.window + cursor.position - 1, size_t(run));  // as in CursorCopy
    out += run;
    cursor.position += run;
    count -= run;
  }
}

void ReadLeader(BaseHandle& base) { ReadLeaderAndDirectory(base, false); }

void ReadLeaderAndFields(BaseHandle& base) {
  const int32_t next = ReadLeaderAndDirectory(base, true);
  FinishFields(base, TableFieldCount(base.leader.field_count), next);
}

void SetSyntheticLeader(int32_t mfn, BaseHandle& base) {
  base.leader = RecordLeader{};
  base.leader.mfn = mfn;
  base.leader.stored_base = 18;
  base.leader.status = 1;
  base.data_offset = 18;
}

void ReadRecord(int32_t mfn, bool leader_only, BaseHandle& base) {
  if (mfn < 1 || mfn > base.next_mfn) {
    base.mst_block = 0;
    base.mst_offset = 0;
    base.record_status = RecordStatus::NotInBase;
    return;
  }
  ReadXrefBlock(LocateXref(mfn, base), base);
  DecodeXref(base.xref_slot, base);
  if (uint8_t(base.record_status) >= uint8_t(RecordStatus::Deleted)) {
    SetSyntheticLeader(mfn, base);
    if (!leader_only) GatherFields(base);
  } else if (leader_only) {
    ReadLeader(base);
  } else {
    ReadLeaderAndFields(base);
  }
}

}  // namespace sonda
