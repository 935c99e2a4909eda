// ReadRecord: the lookup, the leader and directory, the copy of the field
// data (the bytes of all fields one after another and a table of tag, start
// and length per field), and the record cursor through which every byte of
// a record is read. All in one file: ReadRecord runs once per MFN and takes
// its steps inline. The steps marked always_inline are those that the
// compiler, which sees the whole program at link time, would otherwise
// leave as calls out of the large readers (bench/PERFORMANCE.md).
//
// The reading is written once, over a leader layout and a byte order known
// to the compiler (ReadRecordAs), and made for each of the eight: each one
// then reads its numbers at fixed offsets, as a reader of one layout would.
#include <cstring>

#include "base/base_internal.h"
#include "platform/fatal.h"

namespace sonda {
namespace {

// A leader, or the directory entries the handle keeps, when they do not
// lie in the window as it is.
constexpr int kCrossingBytes = kDirectoryEntries * kLongestEntry;
static_assert(kCrossingBytes >= kLongestLeader);

// The entry of `slot` in xref_buffer, in byte order `order`: 0 for a slot
// outside 1..127.
inline int32_t XrefEntryOfSlot(const BaseHandle& base, uint8_t slot, ByteOrder order) {
  if (slot < 1 || slot > kXrefEntriesPerBlock) return 0;
  return int32_t(Load32(order, base.xref_buffer + 4 * slot));
}

// DecodeXref in byte order `order` and shift `shift`.
inline void DecodeXrefIn(ByteOrder order, uint8_t shift, uint8_t slot, BaseHandle& base) {
  const XrefPlace place = DecodeXrefEntry(XrefEntryOfSlot(base, slot, order), shift);
  base.mst_block = place.block;
  base.mst_offset = place.position;
  base.offset_fold = place.fold;
  base.record_status = place.status;
}

// The window moves on by two blocks, so the file is read straight on.
void SettleCursor(BaseHandle& base, RecordCursor& cursor) {
  while (cursor.position > kWindowBytes) {
    ReadMasterBlock(BlockPlus(base.current_block, 2), base);
    cursor.position -= kWindowBytes;
  }
}

}  // namespace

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
    std::memcpy(out, base.window + cursor.position - 1, size_t(run));
    out += run;
    cursor.position += run;
    count -= run;
  }
}

namespace {

// The next `size` bytes through the cursor: where they lie in the window as
// it is (the usual case), else copied into `crossing` by the cursor rule,
// which moves the window. REQUIRES: `crossing` holds `size` bytes.
[[gnu::always_inline]] inline const uint8_t* CursorBytes(BaseHandle& base, RecordCursor& cursor,
                                                         int32_t size, uint8_t* crossing) {
  if (!InWindow(cursor, size)) {
    CursorCopy(base, cursor, crossing, size);
    return crossing;
  }
  const uint8_t* p = base.window + cursor.position - 1;
  cursor.position += size;
  return p;
}

// Where the field data begin: L + D * field_count. The 18-byte leader
// computes it as 16-bit arithmetic with overflow checking, as the original
// readers of that layout did: the product must fit before the sum does,
// which makes the field counts -5461 to 5458 the ones that pass. The other
// leaders come from readers with 32-bit numbers, and no field count
// overflows there.
template <LeaderKind K>
inline int32_t DataOffsetOf(int16_t field_count) {
  if constexpr (K == LeaderKind::P18) {
    if (field_count < -5461 || field_count > 5458) BaseFault(kErrOverflow, kPlaceFieldCount);
    return int16_t(6 * field_count + 18);
  } else {
    return int32_t(DataStart(K, field_count));
  }
}

// The fields the table takes of a record of `field_count`: 0 to 100.
int TableFieldCount(int16_t field_count) {
  return field_count < 0 ? 0 : field_count < kFieldEntries ? field_count : kFieldEntries;
}

// Fills field_table[1..fields] from the directory, each field's bytes
// following those of the one before; returns the next free cell. No field
// is cut here: a record's fields nearly always fit.
int64_t TableAllFields(BaseHandle& base, int fields) {
  const DirectoryEntry* entry = base.directory + 1;
  FieldEntry* field = base.field_table + 1;
  int64_t next = 1;  // at most 1 + 100 * (2^31 - 1)
  for (int j = 0; j < fields; ++j) {
    const int32_t length = entry[j].length;
    field[j] = FieldEntry{entry[j].tag, uint16_t(next), length};
    if (length > 0) next += length;
  }
  return next;
}

// The table again for fields that do not all fit: the field that reaches
// the byte limit keeps what fits and is the last. Returns the fields
// filled; `next` is the next free cell.
int TableFieldsThatFit(BaseHandle& base, int fields, int64_t& next) {
  next = 1;
  int filled = 0;
  while (filled < fields) {
    const DirectoryEntry& entry = base.directory[++filled];
    const int32_t room = kFieldDataBytes + 1 - int32_t(next);
    const int32_t length = entry.length > room ? room : entry.length;
    base.field_table[filled] = FieldEntry{entry.tag, uint16_t(next), length};
    if (length > 0) next += length;
    if (entry.length > room) break;
  }
  return filled;
}

// Zeros field_table[filled + 1 .. written]; the entries above `written`
// are zeros already. Records differ by a few fields, so a fixed run of
// eight entries nearly always does it in a few stores.
void ClearTableAbove(BaseHandle& base, int filled, int written) {
  constexpr int kRun = 8;
  if (written - filled <= kRun && filled + kRun <= kFieldEntries) {
    // Through void*: FieldEntry is plain bytes, its initialisers are zeros.
    std::memset(static_cast<void*>(&base.field_table[filled + 1]), 0, kRun * sizeof(FieldEntry));
    return;
  }
  for (int j = filled + 1; j <= written; ++j) base.field_table[j] = FieldEntry{};
}

// The rest of GatherFields once field_table[1..fields] has been filled from
// the directory with no field cut, each field's bytes following those of
// the one before, and `next` is the next free cell that gives.
//
// At most 100 fields and 8000 bytes are kept. The field that reaches the
// byte limit keeps what fits, and its table entry gives that many bytes, so
// no entry points past the stored data; nothing after it is read.
//
// The table ends as ClearFieldData and then the gathering would leave it;
// the entries about to be filled are not cleared first.
[[gnu::always_inline]] inline void FinishFields(BaseHandle& base, int fields, int64_t next) {
  RecordCursor cursor{int32_t(base.mst_offset) + base.data_offset};
  if (cursor.position > kWindowBytes) {
    ReadMasterBlock(BlockPlus(base.mst_block, 2), base);
    cursor.position -= kWindowBytes;
  }
  int filled = fields;
  if (next > kFieldDataBytes + 1) filled = TableFieldsThatFit(base, fields, next);
  ClearTableAbove(base, filled, fields > base.field_table_used ? fields : base.field_table_used);
  base.field_table_used = uint8_t(filled);
  base.field_data[0] = uint8_t(base.leader.field_count & 0xFF);
  base.data_length = base.leader.record_length;
  CursorCopy(base, cursor, base.field_data + 1, int32_t(next - 1));
  base.data_next = uint16_t(next);
}

// Decodes the leader at `p` (layout K, byte order O) into the handle;
// returns how many directory entries are then read. A directory longer than
// the table: its first entries are kept and the rest is not read at all.
// The leader values the report shows come first and are whole.
template <LeaderKind K, ByteOrder O>
[[gnu::always_inline]] inline int DecodeLeaderAs(const uint8_t* p, BaseHandle& base) {
  RecordLeader& leader = base.leader;
  DecodeLeaderFields(ShapeOf(K), O, p, leader);
  base.data_offset = DataOffsetOf<K>(leader.field_count);
  base.record_status = leader.status == 0 ? RecordStatus::Active : RecordStatus::Inactive;
  return leader.field_count < kDirectoryEntries ? leader.field_count : kDirectoryEntries;
}

template <LeaderKind K, ByteOrder O>
[[gnu::always_inline]] inline void DecodeEntryAs(const uint8_t* p, DirectoryEntry& entry) {
  DecodeEntryFields(ShapeOf(K), O, p, entry);
}

// ReadLeader in layout K and byte order O: the leader and the directory
// through the cursor from mst_block / mst_offset. With kTableFields (when
// GatherFields follows), the directory's first entries also go into the
// field table in the same pass, as GatherFields would put them when no
// field is cut, and the rest of GatherFields follows.
template <LeaderKind K, ByteOrder O, bool kTableFields>
[[gnu::always_inline]] inline void ReadLeaderAs(BaseHandle& base) {
  constexpr int kLeaderBytes = ShapeOf(K).leader_bytes;
  constexpr int kEntryBytes = ShapeOf(K).entry_bytes;
  ReadMasterBlock(base.mst_block, base);
  RecordCursor cursor{base.mst_offset};
  uint8_t crossing[kCrossingBytes];
  const int entries = DecodeLeaderAs<K, O>(CursorBytes(base, cursor, kLeaderBytes, crossing), base);
  // At most `entries`.
  const int fields = kTableFields ? TableFieldCount(base.leader.field_count) : 0;
  int64_t next = 1;  // at most 1 + 100 * (2^31 - 1)
  if (entries > 0) {
    const uint8_t* p = CursorBytes(base, cursor, kEntryBytes * entries, crossing);
    int j = 1;
    for (; j <= fields; ++j, p += kEntryBytes) {
      DirectoryEntry& entry = base.directory[j];
      DecodeEntryAs<K, O>(p, entry);
      base.field_table[j] = FieldEntry{entry.tag, uint16_t(next), entry.length};
      if (entry.length > 0) next += entry.length;
    }
    for (; j <= entries; ++j, p += kEntryBytes) DecodeEntryAs<K, O>(p, base.directory[j]);
  }
  if constexpr (kTableFields) FinishFields(base, fields, next);
}

// ReadRecord of an MFN from 1 to next_mfn, in a base of shift `shift`.
template <LeaderKind K, ByteOrder O>
[[gnu::always_inline]] inline void ReadRecordAs(int32_t mfn, bool leader_only, uint8_t shift,
                                                BaseHandle& base) {
  ReadXrefBlock(LocateXref(mfn, base), base);
  DecodeXrefIn(O, shift, base.xref_slot, base);
  if (uint8_t(base.record_status) >= uint8_t(RecordStatus::Deleted)) {
    SetSyntheticLeader(mfn, base);
    if (!leader_only) GatherFields(base);
  } else if (leader_only) {
    ReadLeader(base);  // out of line: the check run always gathers the fields
  } else {
    ReadLeaderAs<K, O, true>(base);
  }
}

// The reader of each leader layout and byte order, with the base's shift:
// all layouts but the standard one, which ReadStandardRecord reads with
// shift 0. Indexed by the handle's reader_index - 1 (SetReadLayout).
// noipa: the compiler would otherwise split each one in two at its first
// test, and every record would pay a second call.
template <LeaderKind K, ByteOrder O>
[[gnu::noipa]] void ReadRecordOf(int32_t mfn, bool leader_only, BaseHandle& base) {
  ReadRecordAs<K, O>(mfn, leader_only, base.layout.shift, base);
}

// The MFN's range first, the same in every layout.
inline bool OutOfRange(int32_t mfn, BaseHandle& base) {
  if (mfn >= 1 && mfn <= base.next_mfn) return false;
  base.mst_block = 0;
  base.mst_offset = 0;
  base.record_status = RecordStatus::NotInBase;
  return true;
}

// ReadLeader's reader of each layout.
template <LeaderKind K, ByteOrder O>
void ReadLeaderOf(BaseHandle& base) {
  ReadLeaderAs<K, O, false>(base);
}

using RecordReader = void (*)(int32_t, bool, BaseHandle&);
using ReadLeaderFunction = void (*)(BaseHandle&);

constexpr RecordReader kRecordReaders[kLeaderKinds * 2] = {
    ReadRecordOf<LeaderKind::P18, ByteOrder::Little>, ReadRecordOf<LeaderKind::P18, ByteOrder::Big>,
    ReadRecordOf<LeaderKind::A20, ByteOrder::Little>, ReadRecordOf<LeaderKind::A20, ByteOrder::Big>,
    ReadRecordOf<LeaderKind::F22, ByteOrder::Little>, ReadRecordOf<LeaderKind::F22, ByteOrder::Big>,
    ReadRecordOf<LeaderKind::F24, ByteOrder::Little>, ReadRecordOf<LeaderKind::F24, ByteOrder::Big>,
};

constexpr ReadLeaderFunction kLeaderReaders[kLeaderKinds * 2] = {
    ReadLeaderOf<LeaderKind::P18, ByteOrder::Little>, ReadLeaderOf<LeaderKind::P18, ByteOrder::Big>,
    ReadLeaderOf<LeaderKind::A20, ByteOrder::Little>, ReadLeaderOf<LeaderKind::A20, ByteOrder::Big>,
    ReadLeaderOf<LeaderKind::F22, ByteOrder::Little>, ReadLeaderOf<LeaderKind::F22, ByteOrder::Big>,
    ReadLeaderOf<LeaderKind::F24, ByteOrder::Little>, ReadLeaderOf<LeaderKind::F24, ByteOrder::Big>,
};

}  // namespace

int32_t LocateXref(int32_t mfn, BaseHandle& base) {
  if (mfn < 1) {
    base.xref_slot = 0;
    base.slot_copy = 0;
    return 0;
  }
  const int32_t quotient = mfn / kXrefEntriesPerBlock;
  const int32_t remainder = mfn % kXrefEntriesPerBlock;
  int32_t block = quotient;
  int32_t slot = kXrefEntriesPerBlock;
  if (remainder != 0) {
    if (__builtin_add_overflow(quotient, 1, &block)) BaseFault(kErrOverflow, kPlaceMfnArithmetic);
    slot = remainder;
  }
  base.xref_slot = uint8_t(slot);
  base.slot_copy = int16_t(slot);
  return block;
}

void DecodeXref(uint8_t slot, BaseHandle& base) {
  DecodeXrefIn(base.layout.order, base.layout.shift, slot, base);
}

void SetReadLayout(BaseLayout layout, BaseHandle& base) {
  base.layout = layout;
  base.reader_index =
      layout == kStandardLayout ? 0 : uint8_t(1 + int(layout.leader) * 2 + int(layout.order));
}

void ReadLeader(BaseHandle& base) {
  kLeaderReaders[(int(base.layout.leader) * 2 + int(base.layout.order)) & 7](base);
}

// Only the entries the last records filled can be non-zero, so only they
// are cleared: a record of a few fields costs a few stores, not a hundred.
void ClearFieldData(BaseHandle& base) {
  for (int j = 1; j <= base.field_table_used; ++j) base.field_table[j] = FieldEntry{};
  base.field_table_used = 0;
  base.field_data[0] = 0;
  base.data_next = 1;
  base.data_length = 0;
}

// The directory's `position` values are not used: each field's bytes follow
// those of the field before it, from the start of the field data. So the
// table is made first, and all the bytes it takes are then copied in one
// run of the cursor, which moves the window as field-by-field copies would.
// The group is emptied first: this path serves leaders whose directory was
// not read with them (the synthetic leader of a record not read), while
// ReadRecord, on every record read, tables the fields in ReadLeader's pass
// and clears only above what that filled.
void GatherFields(BaseHandle& base) {
  ClearFieldData(base);
  const int fields = TableFieldCount(base.leader.field_count);
  FinishFields(base, fields, TableAllFields(base, fields));
}

void SetSyntheticLeader(int32_t mfn, BaseHandle& base) {
  base.leader = RecordLeader{};
  base.leader.mfn = mfn;
  base.leader.stored_base = 18;
  base.leader.status = 1;
  base.data_offset = 18;
}

namespace {

// ReadRecord of a base in the standard layout, and of one in any other: a
// jump to the layout's reader, which saves no register on the way. noipa,
// as for the readers: neither is split, nor taken into ReadRecord, where
// the standard reading would make every other layout save its registers
// before its jump.
[[gnu::noipa]] void ReadStandardRecord(int32_t mfn, bool leader_only, BaseHandle& base) {
  if (OutOfRange(mfn, base)) return;
  ReadRecordAs<LeaderKind::P18, ByteOrder::Little>(mfn, leader_only, 0, base);
}

[[gnu::noipa]] void ReadOtherLayoutRecord(int32_t mfn, bool leader_only, BaseHandle& base) {
  if (OutOfRange(mfn, base)) return;
  kRecordReaders[(base.reader_index - 1) & 7](mfn, leader_only, base);
}

}  // namespace

// The standard layout's reader called straight, any other through the
// jump.
void ReadRecord(int32_t mfn, bool leader_only, BaseHandle& base) {
  if (base.reader_index == 0) {
    ReadStandardRecord(mfn, leader_only, base);
  } else {
    ReadOtherLayoutRecord(mfn, leader_only, base);
  }
}

}  // namespace sonda
