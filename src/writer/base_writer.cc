/*
 * Encodes a base as two byte streams, a master file of padded records and a cross-reference file
 * of 32-bit entries, and hands them to two sinks. StartBase comes first, then one add call per MFN
 * in MFN order, with AddGap between them where a hole is wanted, then FinishBase. An add call
 * finds the record's start, checks it, encodes the record into the writer's buffer and then adds
 * its entry. The calls share a BaseWriter, whose fill is the next free byte of the master file;
 * its first error stops the calls that follow.
 */
#include "writer/base_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

namespace sonda {
namespace {

// The limit of a signed 32-bit number. It bounds the entries, and also record lengths and block
// numbers, which are held in numbers of that width.
constexpr int64_t kMaxEntry = std::numeric_limits<int32_t>::max();
constexpr size_t kMaxFields = 32767;  // the field count is a signed 16-bit number
// The limit where the leader keeps the record length in two bytes. Padded lengths are even, so
// 32766 is the longest that passes.
constexpr int32_t kShortLayoutLongest = 32767;

// `bytes` rounded up to a multiple of `unit`, by a mask: the writer asks it
// for every record, and a division costs more than the rest of the
// record's arithmetic. REQUIRES: unit a power of two, bytes >= 0.
int64_t RoundUp(int64_t bytes, int64_t unit) { return (bytes + unit - 1) & ~(unit - 1); }

// What a record's length is padded to: even, and a multiple of 2^s.
int64_t PaddingUnit(const WriterLayout& layout) {
  // Shifts 0 and 1 both give 2, and shift 3 gives 8, so 1001 bytes are padded to 1002 or to 1008.
  // A record that starts at a multiple of 2^shift therefore ends at one too, where the next may
  // start.
  return int64_t(1) << (layout.shift > 1 ? layout.shift : 1);
}

// Keeps the first reason and returns false, so that callers can return its result. Outer methods
// may call it again with a general message after an inner one has failed; the inner, more exact
// message stays.
bool Fail(BaseWriter& w, std::string why) {
  if (w.error.empty()) w.error = std::move(why);
  return false;
}

// The master file's buffer handed to the sink, and the other one filled
// next: a sink that writes behind keeps the first until its next call.
bool FlushMaster(BaseWriter& w) {
  if (w.buffered == 0) return true;
  if (!w.mst->Append(w.buffer.get(), w.buffered)) return Fail(w, "cannot write the master file");
  w.flushed += int64_t(w.buffered);
  w.buffered = 0;
  std::swap(w.buffer, w.spare);
  return true;
}

// Room for `size` more bytes of the master file in the buffer, flushing it
// first when it has less; nullptr when the bytes cannot be buffered (more
// than the buffer holds) or the sink failed.
uint8_t* MasterRoom(BaseWriter& w, size_t size) {
  // This null comes without an error set, while the one after a failed flush has w.error filled.
  // AddRecord tells the two cases apart by that.
  if (size > kMasterBufferBytes) return nullptr;
  if (kMasterBufferBytes - w.buffered < size && !FlushMaster(w)) return nullptr;
  uint8_t* room = w.buffer.get() + w.buffered;
  // The bytes count as written from here on, though the buffer holds old or unset bytes. The
  // caller has to fill all of them before it asks for room again, since that call may flush them.
  // A size of 0 gives a pointer that is not null.
  w.buffered += size;
  return room;
}

// Meant for short runs: the control area, or a gap of less than a block before a record or at the
// file's end. Long holes go through AddGap, because a size above the buffer's is turned down here.
bool AppendMasterZeros(BaseWriter& w, size_t size) {
  uint8_t* room = MasterRoom(w, size);
  if (room == nullptr) return false;
  std::memset(room, 0, size);
  return true;
}

// A record too large for the buffer is encoded on its own and handed over
// whole.
bool AppendLargeRecord(BaseWriter& w, int32_t mfn, const WriterRecord& r, size_t length) {
  // What is buffered comes earlier in the file, so it has to reach the sink before the record
  // does.
  if (!FlushMaster(w)) return false;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
  if (bytes == nullptr)
    return Fail(w, "no memory for a record of " + std::to_string(length) + " bytes");
  EncodeRecord(w.layout, mfn, r, bytes.get());
  // The record's memory is freed on return, so a sink that writes behind has to be done with it
  // first; hence the Settle.
  if (!w.mst->Append(bytes.get(), length) || !w.mst->Settle()) {
    return Fail(w, "cannot write the master file");
  }
  w.flushed += int64_t(length);
  return true;
}

// Slots that get no entry stay 0, which is also the entry of an unused MFN.
void StartXrefBlock(XrefWriter& x) {
  std::memset(x.block, 0, sizeof x.block);
  Store32(x.order, x.block, uint32_t(x.block_number));
}

// There is one buffer here, not a pair as for the master file, and it is filled again right after
// the flush, so the sink is settled each time. A failure sticks: later flushes drop their blocks
// and still return false.
bool FlushXref(XrefWriter& x) {
  if (x.out_blocks == 0) return !x.failed;
  if (!x.failed &&
      (!x.sink->Append(x.out.get(), size_t(x.out_blocks) * kBlockBytes) || !x.sink->Settle())) {
    x.failed = true;
  }
  x.out_blocks = 0;
  return !x.failed;
}

// The block being filled joins those to be written, with its number
// negated when it is the last.
bool PushXrefBlock(XrefWriter& x, bool last) {
  // If block 3 is the last, it is stored with the number -3. The number was already put in by
  // StartXrefBlock, so this overwrites it.
  if (last) Store32(x.order, x.block, uint32_t(-x.block_number));
  if (x.out_blocks == kXrefBufferBlocks && !FlushXref(x)) return false;
  std::memcpy(x.out.get() + size_t(x.out_blocks) * kBlockBytes, x.block, kBlockBytes);
  ++x.out_blocks;
  return !x.failed;
}

}  // namespace

// The parts that are the default add nothing: a big-endian layout of shift 3 gets its leader's
// code and then "-be-s3", a little-endian one of shift 0 the code alone.
std::string WriterLayoutLabel(const WriterLayout& layout) {
  std::string label = ShapeOf(layout.leader).code;
  if (layout.order == ByteOrder::Big) label += "-be";
  if (layout.shift != 0) label += "-s" + std::to_string(layout.shift);
  return label;
}

std::ostream& operator<<(std::ostream& out, const WriterLayout& layout) {
  return out << WriterLayoutLabel(layout);
}

// The index in kLeaderShapes becomes the LeaderKind, so the table has to keep the order of the
// enumerators. An unknown code leaves `leader` as it was.
bool LeaderFromCode(std::string_view code, LeaderKind& leader) {
  for (int k = 0; k < kLeaderKinds; ++k) {
    if (code == kLeaderShapes[k].code) {
      leader = LeaderKind(k);
      return true;
    }
  }
  return false;
}

WriterRecord MakeRecord(std::vector<WriterField> fields, WriterStatus status) {
  WriterRecord r;
  r.status = status;
  r.fields = std::move(fields);
  return r;
}

// Whether the record takes bytes in the master file, which is not the same as whether its entry
// points there: a deleted record that is kept has the bytes, but its entry is the one for deleted
// records.
bool HasMasterRecord(const WriterRecord& r) {
  switch (r.status) {
    case WriterStatus::Active:
    case WriterStatus::Inactive:
      return true;
    case WriterStatus::Deleted:
      return r.keep_deleted_record;
    case WriterStatus::Unused:
      return false;
  }
  return false;
}

// The field count is multiplied in 64 bits, not passed to DataStart, because a record of too many
// fields is measured here before it is refused. EncodeRecord relies on this sum agreeing with
// DataStart for the real count; otherwise its data and padding would not fill the length.
int64_t WrittenRecordLength(const WriterLayout& layout, const WriterRecord& r) {
  int64_t length = DataStart(layout.leader, 0) +
                   int64_t(ShapeOf(layout.leader).entry_bytes) * int64_t(r.fields.size());
  for (const WriterField& f : r.fields) length += int64_t(f.data.size());
  return RoundUp(length, PaddingUnit(layout));
}

// Has to pass before the layout is used: the shift becomes a bit count in masks and padding, and
// the leader and byte order choose how each number is stored.
std::string CheckWriterLayout(const WriterLayout& layout) {
  if (layout.shift < 0 || layout.shift > kMaxShift) return "a shift outside 0..6";
  if (uint8_t(layout.leader) >= kLeaderKinds) return "an unknown leader layout";
  if (uint8_t(layout.order) > uint8_t(ByteOrder::Big)) return "an unknown byte order";
  return "";
}

// Moves a start to the next block when too little of the leader would fit in this one. With a
// leader of 20 bytes, Never allows a start 20 bytes before the block's end but moves one that is
// 19 bytes before it; LastFourBytes allows 16 and moves 15. Any other crossing leaves the fill as
// it is. Callers have to write the bytes skipped.
int64_t NextRecordStart(int64_t fill, LeaderCrossing crossing, LeaderKind leader) {
  const int64_t offset = fill % kBlockBytes;
  const int leader_bytes = ShapeOf(leader).leader_bytes;
  int64_t last_start = kBlockBytes - 1;
  if (crossing == LeaderCrossing::Never) last_start = kBlockBytes - leader_bytes;
  if (crossing == LeaderCrossing::LastFourBytes) last_start = kBlockBytes - (leader_bytes - 4);
  return offset > last_start ? fill - offset + kBlockBytes : fill;
}

namespace {

// True when CheckRecordPlace has nothing to say, in a few comparisons: it
// is asked for every record, and words only a refusal.
bool RecordPlaceFits(const WriterLayout& layout, int64_t start, int64_t length, size_t field_count,
                     uint16_t flags) {
  const int64_t limit = ShapeOf(layout.leader).length_width == 2 ? kShortLayoutLongest : kMaxEntry;
  // The mask gives the remainder by 2^shift: at shift 3 a start of 1004 leaves 4 and is refused.
  // Block numbers over the limit are also turned away here, which keeps the product below well
  // inside 64 bits.
  if (field_count > kMaxFields || length > limit || start < 0 ||
      (start & ((int64_t(1) << layout.shift) - 1)) != 0 || start / kBlockBytes + 1 > kMaxEntry) {
    return false;
  }
  // The entry is summed in 64 bits to see whether it fits 32. Both parts shrink by 2^shift, so
  // each step of the shift doubles the reach. CheckRecordPlace repeats this sum to word the
  // refusal, and the two have to change together: an empty refusal would let AddRecord go on with
  // a place that does not fit.
  const int64_t block = start / kBlockBytes + 1;
  return block * (kXrefBlockFactor >> layout.shift) +
             ((start % kBlockBytes + flags) >> layout.shift) <=
         kMaxEntry;
}

}  // namespace

// Returns "" for a place that fits, or else the first reason that applies in the order below, so a
// record with too many fields that is also too long is refused for its fields.
std::string CheckRecordPlace(const WriterLayout& layout, int64_t start, int64_t length,
                             size_t field_count, uint16_t flags) {
  if (RecordPlaceFits(layout, start, length, field_count, flags)) return "";
  if (field_count > kMaxFields) return "a record of more than 32767 fields";
  if ((start & ((int64_t(1) << layout.shift) - 1)) != 0) {
    return "a record place that is not a multiple of 2^" + std::to_string(layout.shift);
  }
  const LeaderShape& shape = ShapeOf(layout.leader);
  if (shape.length_width == 2 && length > kShortLayoutLongest) {
    return std::string("a record longer than 32767 bytes in the ") + shape.code + " layout";
  }
  if (length > kMaxEntry) return "a record longer than 2^31 - 1 bytes";
  // Worded only when refused: the check runs for every record written.
  const bool no_block = start < 0 || start / kBlockBytes + 1 > kMaxEntry;
  // PlaceOfByte is not asked about a negative start or one whose block number is over the limit;
  // both are reported as past what the shift addresses.
  const MasterPlace place = no_block ? MasterPlace{} : PlaceOfByte(start);
  if (no_block || int64_t(place.block) * (kXrefBlockFactor >> layout.shift) +
                          ((place.offset + flags) >> layout.shift) >
                      kMaxEntry) {
    return "a master file past what shift " + std::to_string(layout.shift) +
           " addresses (512 MiB * 2^shift)";
  }
  return "";
}

// REQUIRES: `out` has room for WrittenRecordLength bytes, and the record has passed
// CheckRecordPlace. Without that check the casts to 16 and 32 bits below could cut the count, the
// length or the positions.
void EncodeRecord(const WriterLayout& layout, int32_t mfn, const WriterRecord& r, uint8_t* out) {
  const LeaderShape& shape = ShapeOf(layout.leader);
  const ByteOrder order = layout.order;
  const int16_t count = int16_t(r.fields.size());
  const int64_t length = WrittenRecordLength(layout, r);
  const int64_t base = DataStart(layout.leader, count);
  std::memset(out, 0, size_t(base));  // the slack bytes
  RecordLeader leader;
  leader.mfn = mfn;
  leader.record_length = int32_t(length);
  leader.stored_base = uint32_t(base);
  leader.field_count = count;
  // An inactive record and a deleted one that is kept get the same status here; their
  // cross-reference entries tell them apart.
  leader.status = r.status == WriterStatus::Active ? 0 : 1;
  EncodeLeaderFields(shape, order, leader, out);
  uint8_t* entry = out + shape.leader_bytes;
  uint8_t* data = out + base;
  // Positions count from the start of the data, not of the record. Fields of 5, 0 and 7 bytes get
  // positions 0, 5 and 5, and the padding starts at 12.
  int64_t position = 0;
  for (const WriterField& f : r.fields) {
    EncodeEntryFields(shape, order,
                      DirectoryEntry{f.tag, int32_t(position), int32_t(f.data.size())}, entry);
    std::memcpy(data + position, f.data.data(), f.data.size());
    entry += shape.entry_bytes;
    position += int64_t(f.data.size());
  }
  // Fills what RoundUp added, fewer bytes than the padding unit: 1001 bytes of leader, directory
  // and data at shift 3 are followed by 7 bytes of padding.
  std::memset(data + position, static_cast<unsigned char>(layout.padding),
              size_t(length - base - position));
}

// The place matters only for active and inactive records. A deleted record's entry depends on the
// shift alone, even when its bytes are in the master file.
int32_t XrefEntryFor(const WriterRecord& r, MasterPlace place, int shift) {
  switch (r.status) {
    case WriterStatus::Active:
      return XrefEntryAt(place, false, r.xref_flags, shift);
    case WriterStatus::Inactive:
      return XrefEntryAt(place, true, r.xref_flags, shift);
    case WriterStatus::Deleted:
      return DeletedEntry(shift);
    case WriterStatus::Unused:
      return 0;
  }
  return 0;
}

// The next place follows the same crossing rule as a real record. With a 20-byte leader, Never and
// 10 bytes left in the block, it is the start of the next block. The control record counts offsets
// from 1, hence the + 1, so that start is stored as offset 1.
ControlRecord ControlAfter(int32_t mfns, int64_t fill, LeaderCrossing crossing,
                           const WriterLayout& layout) {
  ControlRecord c;
  c.next_mfn = mfns + 1;
  const MasterPlace next = PlaceOfByte(NextRecordStart(fill, crossing, layout.leader));
  c.next_block = next.block;
  c.next_offset = int16_t(next.offset + 1);
  c.control_word = ControlWordOf(layout.shift);
  return c;
}

// Sinks ----------------------------------------------------------------------------

bool MemorySink::Append(const uint8_t* data, size_t size) {
  // The room left is compared, not the sum, so a huge size cannot overflow. A refused append
  // leaves the bytes as they were.
  if (int64_t(size) > kMaxBytes - int64_t(bytes.size())) return false;
  bytes.append(reinterpret_cast<const char*>(data), size);
  return true;
}

bool MemorySink::AppendZeros(int64_t size) {
  if (size < 0 || size > kMaxBytes - int64_t(bytes.size())) return false;
  bytes.append(size_t(size), '\0');
  return true;
}

bool MemorySink::WriteAt(int64_t offset, const uint8_t* data, size_t size) {
  // Only bytes already appended can be overwritten; the sink does not grow here. The offset is
  // checked first, so the subtraction cannot wrap: with 100 bytes held, 10 bytes at offset 90 pass
  // and 11 are refused.
  if (offset < 0 || uint64_t(offset) > bytes.size() || size > bytes.size() - size_t(offset)) {
    return false;
  }
  std::memcpy(bytes.data() + offset, data, size);
  return true;
}

// The cross-reference file ------------------------------------------------------------

bool StartXref(XrefWriter& x, ByteOrder order, BaseSink& sink) {
  // The first block is started at once and FinishXref writes the block in hand, so a base of no
  // MFNs still gets one block.
  x = XrefWriter{};
  x.order = order;
  x.sink = &sink;
  x.out.reset(new (std::nothrow) uint8_t[size_t(kXrefBufferBlocks) * kBlockBytes]);
  StartXrefBlock(x);
  return x.out != nullptr;
}

bool AddXrefEntry(XrefWriter& x, int32_t entry) {
  if (x.failed) return false;
  // Slot 0 holds the block number, so entries take slots 1 to kXrefEntriesPerBlock, and slot 1
  // comes round again when the block is full.
  int slot = x.entries % kXrefEntriesPerBlock + 1;
  // A full block is kept until another entry arrives. Only then is it known not to be the last,
  // whose number is negated.
  if (slot == 1 && x.entries > 0) {
    if (!PushXrefBlock(x, false)) return false;
    ++x.block_number;
    StartXrefBlock(x);
  }
  Store32(x.order, x.block + 4 * slot, uint32_t(entry));
  ++x.entries;
  return true;
}

// The extra blocks hold no entries and come after the block in hand. With block 3 in hand and 2
// extra, blocks 3 and 4 are written with plain numbers and block 5 with -5.
bool FinishXref(XrefWriter& x, int extra_blocks) {
  if (x.failed) return false;
  for (int i = 0; i < extra_blocks; ++i) {
    if (!PushXrefBlock(x, false)) return false;
    ++x.block_number;
    StartXrefBlock(x);
  }
  return PushXrefBlock(x, true) && FlushXref(x);
}

// The base -------------------------------------------------------------------------------

bool StartBase(BaseWriter& w, const WriterLayout& layout, LeaderCrossing crossing, BaseSink& mst,
               BaseSink& xrf) {
  // Drops all that an earlier base left in the writer, its error too. The sinks are held by
  // pointer and have to outlive the calls that use them. The buffers belong to `w`, and FinishBase
  // does not settle the master file's sink, so a sink that writes behind has to be settled before
  // `w` is reset or destroyed.
  w = BaseWriter{};
  w.layout = layout;
  w.crossing = crossing;
  w.mst = &mst;
  if (std::string refusal = CheckWriterLayout(layout); !refusal.empty()) return Fail(w, refusal);
  w.buffer.reset(new (std::nothrow) uint8_t[kMasterBufferBytes]);
  w.spare.reset(new (std::nothrow) uint8_t[kMasterBufferBytes]);
  if (w.buffer == nullptr || w.spare == nullptr || !StartXref(w.xrf, layout.order, xrf)) {
    return Fail(w, "no memory for the writer's buffers");
  }
  w.fill = kControlAreaBytes;
  return AppendMasterZeros(w, kControlAreaBytes);  // the control record goes in at the end
}

// Adds the record as the next MFN. `place` is emptied first, so it names no place after a failure
// or for a record without bytes in the master file. A deleted record that is kept does report its
// place, though its entry does not.
bool AddRecord(BaseWriter& w, const WriterRecord& r, MasterPlace* place) {
  if (place != nullptr) *place = MasterPlace{};
  if (!w.error.empty()) return false;
  if (w.mfns == std::numeric_limits<int32_t>::max()) {
    return Fail(w, "more MFNs than a cross-reference file holds");
  }
  const int32_t mfn = w.mfns + 1;
  MasterPlace at;
  if (HasMasterRecord(r)) {
    const int64_t start = NextRecordStart(w.fill, w.crossing, w.layout.leader);
    const int64_t length = WrittenRecordLength(w.layout, r);
    const std::string refusal =
        CheckRecordPlace(w.layout, start, length, r.fields.size(), r.xref_flags);
    if (!refusal.empty()) return Fail(w, "refused at MFN " + std::to_string(mfn) + ": " + refusal);
    if (!AppendMasterZeros(w, size_t(start - w.fill))) return false;
    // No room has two meanings. With an error set, the sink failed; with none, the record is
    // larger than the buffer and goes out on its own, after the gap's zeros, which
    // AppendLargeRecord flushes first.
    if (uint8_t* room = MasterRoom(w, size_t(length)); room != nullptr) {
      EncodeRecord(w.layout, mfn, r, room);
    } else if (!w.error.empty() || !AppendLargeRecord(w, mfn, r, size_t(length))) {
      return false;
    }
    w.fill = start + length;
    at = PlaceOfByte(start);
  }
  // Every MFN added gets an entry, with or without a master record, because an entry's MFN is told
  // only by its position in the file. The MFN is counted after this succeeds.
  if (!AddXrefEntry(w.xrf, XrefEntryFor(r, at, w.layout.shift))) {
    return Fail(w, "cannot write the cross-reference file");
  }
  w.mfns = mfn;
  if (place != nullptr) *place = at;
  return true;
}

// The same sum as in WrittenRecordLength, over lengths instead of bytes. AddSpanRecord works it
// out again itself, as it needs the head and the data apart to know the padding; the two have to
// agree.
int64_t WrittenSpanLength(const WriterLayout& layout, const SpanRecord& r) {
  int64_t length =
      DataStart(layout.leader, 0) + int64_t(ShapeOf(layout.leader).entry_bytes) * int64_t(r.count);
  for (size_t i = 0; i < r.count; ++i) length += r.fields[i].length;
  return RoundUp(length, PaddingUnit(layout));
}

namespace {

// The leader and directory of a record given by spans, an entry at a time
// into the buffer (a directory of 32,767 entries is longer than it).
bool AppendSpanHead(BaseWriter& w, int32_t mfn, const SpanRecord& r, int64_t length) {
  // Writes the leader and the directory with nothing between or after them, so the record comes
  // out at its length only while DataStart equals the leader's bytes plus those of the entries.
  const LeaderShape& shape = ShapeOf(w.layout.leader);
  uint8_t* room = MasterRoom(w, shape.leader_bytes);
  if (room == nullptr) return false;
  std::memset(room, 0, shape.leader_bytes);
  RecordLeader leader;
  leader.mfn = mfn;
  leader.record_length = int32_t(length);
  leader.stored_base = uint32_t(DataStart(w.layout.leader, int16_t(r.count)));
  leader.field_count = int16_t(r.count);
  leader.status = r.status == WriterStatus::Active ? 0 : 1;
  EncodeLeaderFields(shape, w.layout.order, leader, room);
  // The directory a buffer's worth of entries at a time.
  const size_t per_room = kMasterBufferBytes / shape.entry_bytes;
  int64_t position = 0;
  // Each round takes whole entries, so none is split between two buffers. The room is asked for
  // anew each time because a flush swaps the buffers, and the old pointer would then be in the one
  // handed to the sink.
  for (size_t first = 0; first < r.count; first += per_room) {
    const size_t n = std::min(per_room, r.count - first);
    room = MasterRoom(w, n * shape.entry_bytes);
    if (room == nullptr) return false;
    std::memset(room, 0, n * shape.entry_bytes);
    for (size_t i = first; i < first + n; ++i, room += shape.entry_bytes) {
      const FieldSpan& f = r.fields[i];
      EncodeEntryFields(shape, w.layout.order,
                        DirectoryEntry{f.tag, int32_t(position), int32_t(f.length)}, room);
      position += f.length;
    }
  }
  return true;
}

// The fields' data from the source, then the padding, a buffer's worth at
// a time.
bool AppendSpanData(BaseWriter& w, const SpanRecord& r, FieldBytes& bytes, int64_t padding) {
  // A field of two and a half buffers is copied in three pieces, each into room of its own; an
  // empty field is not asked for at all. No piece is larger than the buffer, so missing room means
  // the sink failed.
  for (size_t i = 0; i < r.count; ++i) {
    for (int64_t from = 0; from < r.fields[i].length;) {
      const size_t piece =
          size_t(std::min<int64_t>(r.fields[i].length - from, int64_t(kMasterBufferBytes)));
      uint8_t* room = MasterRoom(w, piece);
      if (room == nullptr) return false;
      // The MFN named is one past w.mfns, since the record in progress is not counted yet.
      // AddSpanRecord fails again with a general message, which does not replace this one.
      if (!bytes.Copy(i, from, room, piece)) {
        return Fail(w, "the data of MFN " + std::to_string(w.mfns + 1) + " could not be read");
      }
      from += int64_t(piece);
    }
  }
  uint8_t* room = MasterRoom(w, size_t(padding));
  if (room == nullptr) return false;
  std::memset(room, static_cast<unsigned char>(w.layout.padding), size_t(padding));
  return true;
}

}  // namespace

namespace {

// A record given by spans that fits the buffer, encoded into `out` at once:
// leader, directory, the data from `bytes`, the padding. One body for each
// leader and byte order, so that every number is stored at an offset and
// in an order the compiler knows.
template <LeaderKind kKind, ByteOrder kOrder>
bool EncodeSpanRecordAs(const WriterLayout& layout, int32_t mfn, const SpanRecord& r,
                        int64_t length, uint8_t* out, FieldBytes& bytes) {
  // REQUIRES: `out` has room for `length` bytes, and `length` is the padded length of this same
  // record, already checked to fit. The padding is whatever the leader, directory and data leave
  // of it.
  constexpr const LeaderShape& shape = ShapeOf(kKind);
  const int64_t base = DataStart(kKind, int16_t(r.count));
  std::memset(out, 0, size_t(base));  // the slack bytes
  RecordLeader leader;
  leader.mfn = mfn;
  leader.record_length = int32_t(length);
  leader.stored_base = uint32_t(base);
  leader.field_count = int16_t(r.count);
  leader.status = r.status == WriterStatus::Active ? 0 : 1;
  EncodeLeaderFields(shape, kOrder, leader, out);
  uint8_t* entry = out + shape.leader_bytes;
  uint8_t* data = out + base;
  int64_t position = 0;
  for (size_t i = 0; i < r.count; ++i, entry += shape.entry_bytes) {
    const FieldSpan& f = r.fields[i];
    EncodeEntryFields(shape, kOrder, DirectoryEntry{f.tag, int32_t(position), int32_t(f.length)},
                      entry);
    // Stopping here leaves a half-encoded record in room already counted as buffered.
    // AddSpanRecord sets the error, and from then on the writer's calls return before any flush,
    // so those bytes do not reach the sink.
    if (f.length > 0 && !bytes.Copy(i, 0, data + position, size_t(f.length))) return false;
    position += f.length;
  }
  std::memset(data + position, static_cast<unsigned char>(layout.padding),
              size_t(length - base - position));
  return true;
}

template <LeaderKind kKind>
bool EncodeSpanRecordOf(const WriterLayout& layout, int32_t mfn, const SpanRecord& r,
                        int64_t length, uint8_t* out, FieldBytes& bytes) {
  return layout.order == ByteOrder::Little
             ? EncodeSpanRecordAs<kKind, ByteOrder::Little>(layout, mfn, r, length, out, bytes)
             : EncodeSpanRecordAs<kKind, ByteOrder::Big>(layout, mfn, r, length, out, bytes);
}

// Picks the encoder for the leader, and EncodeSpanRecordOf then the byte order. StartBase has
// refused layouts outside the enumerators, so the last return is not met in a started base; a new
// LeaderKind needs its case here and in AddRecordAsItLies.
bool EncodeSpanRecord(const WriterLayout& layout, int32_t mfn, const SpanRecord& r, int64_t length,
                      uint8_t* out, FieldBytes& bytes) {
  switch (layout.leader) {
    case LeaderKind::P18:
      return EncodeSpanRecordOf<LeaderKind::P18>(layout, mfn, r, length, out, bytes);
    case LeaderKind::A20:
      return EncodeSpanRecordOf<LeaderKind::A20>(layout, mfn, r, length, out, bytes);
    case LeaderKind::F22:
      return EncodeSpanRecordOf<LeaderKind::F22>(layout, mfn, r, length, out, bytes);
    case LeaderKind::F24:
      return EncodeSpanRecordOf<LeaderKind::F24>(layout, mfn, r, length, out, bytes);
  }
  return false;
}

}  // namespace

// Like AddRecord, but the data are fetched from `bytes` straight into the buffer. A deleted record
// takes no bytes in the master file here, as a SpanRecord's status alone decides; an unused one
// gets the entry 0.
bool AddSpanRecord(BaseWriter& w, const SpanRecord& r, FieldBytes& bytes, MasterPlace* place) {
  if (place != nullptr) *place = MasterPlace{};
  if (!w.error.empty()) return false;
  if (w.mfns == std::numeric_limits<int32_t>::max()) {
    return Fail(w, "more MFNs than a cross-reference file holds");
  }
  const int32_t mfn = w.mfns + 1;
  MasterPlace at;
  int32_t entry = 0;
  if (r.status == WriterStatus::Active || r.status == WriterStatus::Inactive) {
    const int64_t start = NextRecordStart(w.fill, w.crossing, w.layout.leader);
    int64_t data = 0;
    for (size_t i = 0; i < r.count; ++i) data += r.fields[i].length;
    const int64_t head = DataStart(w.layout.leader, 0) +
                         int64_t(ShapeOf(w.layout.leader).entry_bytes) * int64_t(r.count);
    const int64_t length = RoundUp(head + data, PaddingUnit(w.layout));
    // Checked before anything is appended, so a refused record adds no bytes to either file. The
    // wording is built only for a refusal.
    if (!RecordPlaceFits(w.layout, start, length, r.count, r.xref_flags)) {
      return Fail(w, "refused at MFN " + std::to_string(mfn) + ": " +
                         CheckRecordPlace(w.layout, start, length, r.count, r.xref_flags));
    }
    const int64_t gap = start - w.fill;
    // When the gap and the record fit one buffer together, a single room holds both and the record
    // is encoded in one pass. Otherwise the parts go in one after another, flushing as the buffer
    // fills.
    if (gap + length <= int64_t(kMasterBufferBytes)) {
      uint8_t* room = MasterRoom(w, size_t(gap + length));
      if (room == nullptr) return Fail(w, "cannot write the master file");
      std::memset(room, 0, size_t(gap));
      if (!EncodeSpanRecord(w.layout, mfn, r, length, room + gap, bytes)) {
        return Fail(w, "the data of MFN " + std::to_string(mfn) + " could not be read");
      }
    } else if (!AppendMasterZeros(w, size_t(gap)) || !AppendSpanHead(w, mfn, r, length) ||
               !AppendSpanData(w, r, bytes, length - head - data)) {
      return Fail(w, "cannot write the master file");
    }
    w.fill = start + length;
    at = PlaceOfByte(start);
    entry = XrefEntryAt(at, r.status == WriterStatus::Inactive, r.xref_flags, w.layout.shift);
  } else if (r.status == WriterStatus::Deleted) {
    entry = DeletedEntry(w.layout.shift);
  }
  if (!AddXrefEntry(w.xrf, entry)) return Fail(w, "cannot write the cross-reference file");
  w.mfns = mfn;
  if (place != nullptr) *place = at;
  return true;
}

namespace {

// A record's fields as they lie, for AddSpanRecord when the record is
// longer than the buffer.
class LyingBytes final : public FieldBytes {
 public:
  // Keeps a pointer and a reference, not copies, so the record and the positions have to live as
  // long as this object. `data` is the start of the record's data, which the stored positions
  // count from.
  LyingBytes(const uint8_t* data, const std::vector<int64_t>& positions)
      : data_(data), positions_(positions) {}
  bool Copy(size_t field, int64_t from, uint8_t* out, size_t count) override {
    std::memcpy(out, data_ + positions_[field] + from, count);
    return true;
  }

 private:
  const uint8_t* data_;
  const std::vector<int64_t>& positions_;
};

// The record's directory read: its spans, whether their data follow one
// another from position 0 in directory order, and the data's length.
template <LeaderKind kKind, ByteOrder kOrder>
int64_t LyingSpans(const uint8_t* record, int16_t count, bool& contiguous) {
  // Lengths of 5 and 7 at positions 0 and 5 are contiguous; at 7 and 0 they are not. The total
  // adds up the directory's lengths, so data that two entries share count twice, and are also
  // written twice.
  constexpr const LeaderShape& shape = ShapeOf(kKind);
  const uint8_t* p = record + shape.leader_bytes;
  int64_t total = 0;
  contiguous = true;
  for (int16_t i = 0; i < count; ++i, p += shape.entry_bytes) {
    const int64_t position = LoadWidth(kOrder, p + shape.position_at, shape.entry_width);
    contiguous = contiguous && position == total;
    total += int64_t(LoadWidth(kOrder, p + shape.entry_length_at, shape.entry_width));
  }
  return total;
}

// The record re-encoded into `out`, `length` bytes, its data `data` bytes.
template <LeaderKind kKind, ByteOrder kOrder>
void EncodeAsItLies(const WriterLayout& layout, int32_t mfn, const uint8_t* record, int16_t count,
                    WriterStatus status, int64_t length, int64_t data, bool contiguous,
                    uint8_t* out) {
  constexpr const LeaderShape& shape = ShapeOf(kKind);
  // Serves both records: the old data are taken to start where DataStart puts them, and the base
  // stored in the old leader is not read.
  const int64_t base = DataStart(kKind, count);
  std::memset(out, 0, size_t(base));  // the slack bytes
  RecordLeader leader;
  leader.mfn = mfn;
  leader.record_length = int32_t(length);
  leader.stored_base = uint32_t(base);
  leader.field_count = count;
  leader.status = status == WriterStatus::Active ? 0 : 1;
  EncodeLeaderFields(shape, kOrder, leader, out);
  const uint8_t* from = record + shape.leader_bytes;
  uint8_t* entry = out + shape.leader_bytes;
  int64_t position = 0;
  for (int16_t i = 0; i < count; ++i, from += shape.entry_bytes, entry += shape.entry_bytes) {
    const int64_t at = LoadWidth(kOrder, from + shape.position_at, shape.entry_width);
    const int64_t bytes = LoadWidth(kOrder, from + shape.entry_length_at, shape.entry_width);
    EncodeEntryFields(shape, kOrder,
                      DirectoryEntry{int16_t(Load16(kOrder, from + shape.tag_at)),
                                     int32_t(position), int32_t(bytes)},
                      entry);
    // Scattered fields are gathered one by one into directory order: lengths 5 and 7 found at
    // positions 7 and 0 are written at 0 and 5. Contiguous data need no such care and are copied
    // in one go after the loop.
    if (!contiguous) std::memcpy(out + base + position, record + base + at, size_t(bytes));
    position += bytes;
  }
  if (contiguous) std::memcpy(out + base, record + base, size_t(data));
  std::memset(out + base + data, static_cast<unsigned char>(layout.padding),
              size_t(length - base - data));
}

// The old record's stored length is not used. The new one is worked out from the directory,
// because unused bytes between fields are dropped and the padding follows this writer's shift.
template <LeaderKind kKind, ByteOrder kOrder>
bool AddRecordAsItLiesIn(BaseWriter& w, const uint8_t* record, WriterStatus status,
                         uint16_t xref_flags, MasterPlace* place) {
  constexpr const LeaderShape& shape = ShapeOf(kKind);
  const int16_t count = int16_t(Load16(kOrder, record + shape.field_count_at));
  bool contiguous = false;
  const int64_t data = LyingSpans<kKind, kOrder>(record, count, contiguous);
  const int64_t base = DataStart(kKind, count);
  const int64_t length = RoundUp(base + data, PaddingUnit(w.layout));
  const int64_t start = NextRecordStart(w.fill, w.crossing, kKind);
  const int64_t gap = start - w.fill;
  // Taken before the checks for an error, the MFN limit and the place, since AddSpanRecord makes
  // them itself and nothing in `w` has changed yet.
  if (gap + length > int64_t(kMasterBufferBytes)) {
    // Longer than the buffer: field by field, a buffer's worth at a time.
    std::vector<FieldSpan> spans;
    std::vector<int64_t> positions;
    const uint8_t* p = record + shape.leader_bytes;
    for (int16_t i = 0; i < count; ++i, p += shape.entry_bytes) {
      spans.push_back({int16_t(Load16(kOrder, p + shape.tag_at)),
                       int64_t(LoadWidth(kOrder, p + shape.entry_length_at, shape.entry_width))});
      positions.push_back(int64_t(LoadWidth(kOrder, p + shape.position_at, shape.entry_width)));
    }
    LyingBytes bytes(record + base, positions);
    return AddSpanRecord(w, SpanRecord{status, xref_flags, spans.data(), spans.size()}, bytes,
                         place);
  }
  if (place != nullptr) *place = MasterPlace{};
  if (!w.error.empty()) return false;
  if (w.mfns == std::numeric_limits<int32_t>::max()) {
    return Fail(w, "more MFNs than a cross-reference file holds");
  }
  const int32_t mfn = w.mfns + 1;
  if (!RecordPlaceFits(w.layout, start, length, size_t(count), xref_flags)) {
    return Fail(w, "refused at MFN " + std::to_string(mfn) + ": " +
                       CheckRecordPlace(w.layout, start, length, size_t(count), xref_flags));
  }
  uint8_t* room = MasterRoom(w, size_t(gap + length));
  if (room == nullptr) return Fail(w, "cannot write the master file");
  // The room may hold bytes of records flushed earlier, so the gap has to be cleared.
  // EncodeAsItLies fills all the rest.
  std::memset(room, 0, size_t(gap));
  EncodeAsItLies<kKind, kOrder>(w.layout, mfn, record, count, status, length, data, contiguous,
                                room + gap);
  w.fill = start + length;
  const MasterPlace at = PlaceOfByte(start);
  if (!AddXrefEntry(
          w.xrf, XrefEntryAt(at, status == WriterStatus::Inactive, xref_flags, w.layout.shift))) {
    return Fail(w, "cannot write the cross-reference file");
  }
  w.mfns = mfn;
  if (place != nullptr) *place = at;
  return true;
}

template <LeaderKind kKind>
bool AddRecordAsItLiesOf(BaseWriter& w, const uint8_t* record, WriterStatus status,
                         uint16_t xref_flags, MasterPlace* place) {
  return w.layout.order == ByteOrder::Little
             ? AddRecordAsItLiesIn<kKind, ByteOrder::Little>(w, record, status, xref_flags, place)
             : AddRecordAsItLiesIn<kKind, ByteOrder::Big>(w, record, status, xref_flags, place);
}

}  // namespace

// REQUIRES: the record is in the writer's own leader layout and byte order, as it is read with
// them, and its count, positions and lengths stay within its bytes, as they are used as read. The
// status has to be Active or Inactive, because the entry made here points at the record.
bool AddRecordAsItLies(BaseWriter& w, const uint8_t* record, WriterStatus status,
                       uint16_t xref_flags, MasterPlace* place) {
  switch (w.layout.leader) {
    case LeaderKind::P18:
      return AddRecordAsItLiesOf<LeaderKind::P18>(w, record, status, xref_flags, place);
    case LeaderKind::A20:
      return AddRecordAsItLiesOf<LeaderKind::A20>(w, record, status, xref_flags, place);
    case LeaderKind::F22:
      return AddRecordAsItLiesOf<LeaderKind::F22>(w, record, status, xref_flags, place);
    case LeaderKind::F24:
      return AddRecordAsItLiesOf<LeaderKind::F24>(w, record, status, xref_flags, place);
  }
  return false;
}

// Leaves a hole without using an MFN. It goes to the sink as a length, not as buffered zeros, so
// its size is not bound by the buffer, and what is buffered has to go out before it. A gap should
// keep the fill at a multiple of 2^shift: 100 bytes at shift 3 leave it 4 off, and the next record
// is refused unless it moves to a new block.
bool AddGap(BaseWriter& w, int64_t bytes) {
  if (!w.error.empty()) return false;
  if (bytes < 0) return Fail(w, "a negative gap");
  if (!FlushMaster(w)) return false;
  if (!w.mst->AppendZeros(bytes)) return Fail(w, "cannot write the master file");
  w.flushed += bytes;
  w.fill += bytes;
  return true;
}

bool FinishBase(BaseWriter& w, const ControlRecord* control, int extra_xref_blocks) {
  if (!w.error.empty()) return false;
  // Worked out before the file is padded to a whole block, so the next place follows the last
  // record or gap and not the padding.
  w.control = control != nullptr ? *control : ControlAfter(w.mfns, w.fill, w.crossing, w.layout);
  const int64_t end = RoundUp(w.fill, kBlockBytes);
  // The flush has to come before the control record is written, because the front of the file may
  // still be in the buffer, and a sink such as MemorySink refuses to write over bytes it does not
  // hold.
  if (!AppendMasterZeros(w, size_t(end - w.fill)) || !FlushMaster(w)) return false;
  uint8_t bytes[kControlBytes];
  EncodeControl(w.layout.order, w.control, bytes);
  if (!w.mst->WriteAt(0, bytes, sizeof bytes)) return Fail(w, "cannot write the master file");
  if (!FinishXref(w.xrf, extra_xref_blocks > 0 ? extra_xref_blocks : 0)) {
    return Fail(w, "cannot write the cross-reference file");
  }
  return true;
}

// Runs the streaming writer into memory. After a failure the image still carries the bytes the
// sinks had received, so the error has to be looked at before they are used.
BaseImage BuildBase(const BasePlan& plan) {
  BaseImage image;
  image.layout = plan.layout;
  MemorySink mst;
  MemorySink xrf;
  BaseWriter w;
  bool ok = StartBase(w, plan.layout, plan.crossing, mst, xrf);
  // places[i] belongs to MFN i + 1. Sized in advance, it keeps empty places for the records that a
  // failure left out.
  image.places.assign(plan.records.size(), MasterPlace{});
  for (size_t i = 0; ok && i < plan.records.size(); ++i) {
    ok = AddRecord(w, plan.records[i], &image.places[i]);
  }
  ok = ok && FinishBase(w, plan.control ? &*plan.control : nullptr, plan.extra_xref_blocks);
  image.error = w.error;
  image.control = w.control;
  image.mst = std::move(mst.bytes);
  image.xrf = std::move(xrf.bytes);
  return image;
}

}  // namespace sonda
