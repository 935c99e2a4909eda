// ReadRecord: the lookup, the leader and directory, and the record cursor
// through which every byte of a record is read.
#include <cstring>

#include "base/base_internal.h"
#include "platform/fatal.h"

namespace sonda {
namespace {

constexpr int kDirectoryEntryBytes = 6;

// The window moves on by two blocks, so the file is read straight on.
void SettleCursor(BaseHandle& base, RecordCursor& cursor) {
  while (cursor.position > kWindowBytes) {
    ReadMasterBlock(BlockPlus(base.current_block, 2), base);
    cursor.position -= kWindowBytes;
  }
}

// True when `size` bytes from the cursor lie in the window as it is.
bool InWindow(const RecordCursor& cursor, int32_t size) {
  return cursor.position >= 1 && cursor.position <= kWindowBytes - size + 1;
}

// Near the end of the window each byte may need the window moved first.
uint32_t CursorValueByBytes(BaseHandle& base, RecordCursor& cursor, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= uint32_t(CursorByte(base, cursor)) << (8 * i);
  return value;
}

inline uint16_t CursorWord(BaseHandle& base, RecordCursor& cursor) {
  if (!InWindow(cursor, 2)) return uint16_t(CursorValueByBytes(base, cursor, 2));
  const uint8_t* p = base.window + cursor.position - 1;
  cursor.position += 2;
  return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t CursorDoubleWord(BaseHandle& base, RecordCursor& cursor) {
  if (!InWindow(cursor, 4)) return CursorValueByBytes(base, cursor, 4);
  const uint8_t* p = base.window + cursor.position - 1;
  cursor.position += 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 6 * field_count + 18 as 16-bit arithmetic with overflow checking gives
// it: the product must fit before the sum does, which makes the field
// counts -5461 to 5458 the ones that pass.
int16_t DataOffset(int16_t field_count) {
  int32_t product = 6 * int32_t(field_count);
  int32_t sum = product + 18;
  if (product < INT16_MIN || product > INT16_MAX || sum > INT16_MAX) {
    BaseFault(kErrOverflow, kBaseFieldCount);
  }
  return int16_t(sum);
}

}  // namespace

uint8_t CursorByte(BaseHandle& base, RecordCursor& cursor) {
  SettleCursor(base, cursor);
  uint8_t byte = cursor.position >= 1 ? base.window[cursor.position - 1] : 0;
  ++cursor.position;
  return byte;
}

int16_t CursorInteger(BaseHandle& base, RecordCursor& cursor) {
  return int16_t(CursorWord(base, cursor));
}

int32_t CursorLong(BaseHandle& base, RecordCursor& cursor) {
  return int32_t(CursorDoubleWord(base, cursor));
}

// Whole runs of the window at a time; the window moves exactly when the
// byte-by-byte rule would move it (before the first byte past 1024).
void CursorCopy(BaseHandle& base, RecordCursor& cursor, uint8_t* out, int32_t count) {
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
    // memmove: GCC turns a memcpy of bounded size into a string
    // instruction slower than the library routine.
    std::memmove(out, base.window + cursor.position - 1, size_t(run));
    out += run;
    cursor.position += run;
    count -= run;
  }
}

void ReadLeader(BaseHandle& base) {
  ReadMasterBlock(base.mst_block, base);
  RecordCursor cursor{base.mst_offset};
  RecordLeader& leader = base.leader;
  leader.mfn = int32_t(CursorDoubleWord(base, cursor));
  leader.record_length = int16_t(CursorWord(base, cursor));
  leader.leader_number = int32_t(CursorDoubleWord(base, cursor));
  leader.leader_word = int16_t(CursorWord(base, cursor));
  leader.stored_base = int16_t(CursorWord(base, cursor));
  leader.field_count = int16_t(CursorWord(base, cursor));
  leader.status = int16_t(CursorWord(base, cursor));
  base.data_offset = DataOffset(leader.field_count);
  base.record_status = leader.status == 0 ? RecordStatus::Active : RecordStatus::Inactive;
  // A directory longer than the table: its first entries are kept and the
  // rest is not read at all. The leader values the report shows come first
  // and are whole.
  const int entries =
      leader.field_count < kDirectoryEntries ? leader.field_count : kDirectoryEntries;
  if (entries <= 0) return;
  if (InWindow(cursor, kDirectoryEntryBytes * entries)) {
    // The usual case: the whole directory lies in the window as it is.
    const uint8_t* p = base.window + cursor.position - 1;
    for (int j = 1; j <= entries; ++j, p += kDirectoryEntryBytes) {
      DirectoryEntry& entry = base.directory[j];
      entry.tag = int16_t(uint16_t(p[0] | p[1] << 8));
      entry.position = int16_t(uint16_t(p[2] | p[3] << 8));
      entry.length = int16_t(uint16_t(p[4] | p[5] << 8));
    }
    return;
  }
  for (int j = 1; j <= entries; ++j) {
    DirectoryEntry& entry = base.directory[j];
    entry.tag = int16_t(CursorWord(base, cursor));
    entry.position = int16_t(CursorWord(base, cursor));
    entry.length = int16_t(CursorWord(base, cursor));
  }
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
  } else {
    ReadLeader(base);
  }
  if (!leader_only) GatherFields(base);
}

}  // namespace sonda
