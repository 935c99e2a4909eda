// Decoding by the layout table, and the detection of a base's layout.
#include "base/layout.h"

#include <cstring>
#include <initializer_list>

namespace sonda {
namespace {

// Appends without a terminating zero and without a bounds check: the caller provides the room and
// ends the string.
size_t PutText(char* out, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out + at, text, n);
  return at + n;
}

// The entries one byte order offers to be probed, per shift candidate.
struct ProbeList {
  uint8_t shift = 0;
  int count = 0;
  // places[i] and mfns[i] belong to the same entry, and only the first `count` of each are filled.
  XrefPlace places[kProbeRecords];
  int32_t mfns[kProbeRecords];
};

struct OrderScan {
  ByteOrder order = ByteOrder::Little;
  int32_t next_mfn = 0;
  int lists = 0;  // 1 or 2
  ProbeList list[2];
  // True when no entry from `mfn` on is wanted: the base ends before it, or every list is full. In
  // the wrong byte order next_mfn may be huge (301 stored little-endian reads as 755040256
  // big-endian), so there the full lists or the block limit end the walk.
  bool Done(int64_t mfn) const {
    if (mfn >= next_mfn) return true;
    for (int i = 0; i < lists; ++i) {
      if (list[i].count < kProbeRecords) return false;
    }
    return true;
  }
};

// The shifts tried in byte order `order`, in order of preference: the
// stored one when it can be read with, then 0.
int ShiftsOf(ByteOrder order, const uint8_t* control, uint8_t out[2]) {
  const uint8_t stored = StoredShift(order, control);
  int n = 0;
  // A stored 0 is not listed twice, and a value above kMaxShift is dropped. A stored 6 gives {6,
  // 0}; a stored 0 or 9 gives {0}.
  if (stored >= 1 && stored <= kMaxShift) out[n++] = stored;
  out[n++] = 0;
  return n;
}

// The same entry is decoded once per shift and can mean different things: 2112 is block 1,
// position 65 in shift 0, but block 66, position 1 in shift 6.
void TakeEntry(OrderScan& scan, int32_t mfn, const uint8_t* bytes) {
  const int32_t entry = int32_t(Load32(scan.order, bytes));
  for (int i = 0; i < scan.lists; ++i) {
    ProbeList& list = scan.list[i];
    if (list.count >= kProbeRecords) continue;
    const XrefPlace place = DecodeXrefEntry(entry, list.shift);
    // Deleted and unused MFNs have no leader to probe. The lists may therefore hold different
    // MFNs: -2048 is a deletion in shift 0 and an inactive record at block 64 in shift 6.
    if (place.status != RecordStatus::Active && place.status != RecordStatus::Inactive) continue;
    list.places[list.count] = place;
    list.mfns[list.count] = mfn;
    ++list.count;
  }
}

// Walks the cross-reference file's whole blocks in MFN order, in pieces,
// until every byte order has what it needs.
void FindProbes(LayoutSource& source, OrderScan* scans, int orders) {
  constexpr int kPieceBlocks = 16;
  uint8_t piece[kPieceBlocks * kBlockBytes];
  bool all_done = true;
  // With a next MFN of 1 or less in both orders there is nothing to probe, and the cross-reference
  // file is not read at all.
  for (int o = 0; o < orders; ++o) all_done = all_done && scans[o].Done(1);
  if (all_done) return;
  for (int32_t first = 0; first < kProbeXrefBlocks; first += kPieceBlocks) {
    const size_t got = source.ReadXref(int64_t(first) * kBlockBytes, piece, sizeof piece);
    // Rounds down, so a partial block at the end of the file is ignored.
    const int32_t blocks = int32_t(got / kBlockBytes);
    for (int32_t b = 0; b < blocks && first + b < kProbeXrefBlocks; ++b) {
      all_done = true;
      for (int o = 0; o < orders; ++o) {
        OrderScan& scan = scans[o];
        for (int slot = 1; slot <= kXrefEntriesPerBlock; ++slot) {
          // Slot 0 is the block's first 4 bytes, which hold no entry. Slot 1 of the first block is
          // MFN 1, and slot 1 of the second is MFN 128.
          const int64_t mfn = int64_t(first + b) * kXrefEntriesPerBlock + slot;
          if (scan.Done(mfn)) break;
          TakeEntry(scan, int32_t(mfn), piece + b * kBlockBytes + 4 * slot);
        }
        // Asks about the first MFN of the next block, so that no further piece is read when that
        // block has nothing to add.
        all_done = all_done && scan.Done(int64_t(first + b + 1) * kXrefEntriesPerBlock + 1);
      }
      if (all_done) return;
    }
    // A short piece means the file ended or the read failed; either way the probes found so far
    // are used.
    if (blocks < kPieceBlocks) return;
  }
}

LayoutCandidate* FindCandidate(LayoutCandidate* candidates, int count, BaseLayout layout) {
  for (int i = 0; i < count; ++i) {
    if (candidates[i].layout == layout) return &candidates[i];
  }
  return nullptr;
}

// Each probe's leader read once, tried against every leader layout.
void TryProbes(LayoutSource& source, const OrderScan& scan, LayoutCandidate* candidates,
               int count) {
  for (int i = 0; i < scan.lists; ++i) {
    const ProbeList& list = scan.list[i];
    LayoutCandidate* of_kind[kLeaderKinds];
    for (int k = 0; k < kLeaderKinds; ++k) {
      of_kind[k] = FindCandidate(candidates, count, {LeaderKind(k), scan.order, list.shift});
      // Counts every listed entry, even those whose leader turns out to lie outside the file.
      if (of_kind[k] != nullptr) of_kind[k]->probes = list.count;
    }
    for (int p = 0; p < list.count; ++p) {
      const XrefPlace& place = list.places[p];
      const int64_t offset = MasterByteOffset(place.block, place.position);
      uint8_t leader[kLongestLeader] = {};
      // An entry at block 0 can give a negative offset: entry 5 in shift 0 is position 6, so byte
      // -507. It counts as no bytes.
      const size_t available = offset < 0 ? 0 : source.ReadMaster(offset, leader, sizeof leader);
      const bool active = place.status == RecordStatus::Active;
      for (int k = 0; k < kLeaderKinds; ++k) {
        // One read serves all four kinds, so near the end of the file the shorter leaders may
        // still count: with 20 bytes left, P18 and A20 are tried, F22 and F24 are not.
        if (of_kind[k] == nullptr || available < ShapeOf(LeaderKind(k)).leader_bytes) continue;
        ++of_kind[k]->in_file;
        if (LeaderFits(leader, available, LeaderKind(k), scan.order, list.mfns[p], active)) {
          ++of_kind[k]->fits;
        }
      }
    }
  }
}

}  // namespace

size_t DescribeLayout(BaseLayout layout, char* out) {
  size_t n = PutText(out, 0, ShapeOf(layout.leader).description);
  n = PutText(out, n, layout.order == ByteOrder::Little ? ", little-endian, shift "
                                                        : ", big-endian, shift ");
  // One digit is enough for shifts up to kMaxShift. The longest text, for F24 in little-endian
  // order, is 60 characters plus the zero, within the 64 the caller provides.
  out[n++] = char('0' + layout.shift % 10);
  out[n] = '\0';
  return n;
}

// Nothing is checked here: read in the wrong byte order, the numbers are meaningless but still
// returned.
ControlRecord DecodeControl(ByteOrder order, const uint8_t* p) {
  ControlRecord c;
  c.control_number = int32_t(Load32(order, p));
  c.next_mfn = int32_t(Load32(order, p + 4));
  c.next_block = int32_t(Load32(order, p + 8));
  c.next_offset = int16_t(Load16(order, p + 12));
  c.control_word = int16_t(Load16(order, p + 14));
  return c;
}

void DecodeLeader(BaseLayout layout, const uint8_t* p, RecordLeader& leader) {
  DecodeLeaderFields(ShapeOf(layout.leader), layout.order, p, leader);
}

void DecodeEntry(BaseLayout layout, const uint8_t* p, DirectoryEntry& entry) {
  DecodeEntryFields(ShapeOf(layout.leader), layout.order, p, entry);
}

XrefPlace DecodeUnusualXrefEntry(int32_t entry, uint8_t shift) {
  // |entry / d| <= 2^31 / 32 and |entry| mod d < d: both fit their fields.
  const XrefParts parts = SplitXrefEntry(entry, shift);
  int32_t block = parts.block_part;
  const int32_t low = parts.offset_part;
  XrefPlace place;
  bool matched = false;
  // The rules run in order on `block`, which an earlier rule may already have made positive. In
  // shift 0, -14341 splits into -7 and 5, becomes Inactive at block 7, and meets none of the later
  // rules.
  if (block < 0 && low > 0) {
    place.status = RecordStatus::Inactive;
    block = -block;
    matched = true;
  } else if (block > 0) {
    place.status = RecordStatus::Active;
    matched = true;
  }
  // An inactive record at offset 0 of block 1 would have this same entry, but the control area
  // fills the first 64 bytes of that block, so no record starts there.
  if (block == -1 && low == 0) {
    place.status = RecordStatus::Deleted;
    matched = true;
  }
  if (block == 0 && low == 0) {
    place.status = RecordStatus::NotInBase;
    matched = true;
  }
  if (block <= -2 && low == 0) {
    // -(b x d): a record that starts at offset 0 of block b, made inactive.
    // Its offset part is 0, so the sign alone marks it.
    place.status = RecordStatus::Inactive;
    block = -block;
    matched = true;
  }
  if (!matched) {
    // Block part 0 with an offset part. The state is fixed by the sign,
    // rather than inherited from whatever MFN was looked up before: the
    // report of an MFN then depends on its own entry alone. The record is
    // then read from block 0, which lies outside the file.
    place.status = entry > 0 ? RecordStatus::Active : RecordStatus::Inactive;
  }
  // Deleted leaves -1 here and NotInBase leaves 0, so the block is a place to read from only for
  // the other two states.
  place.block = block;
  PlaceInWindow(low, shift, place);
  return place;
}

bool LeaderFits(const uint8_t* leader, size_t available, LeaderKind kind, ByteOrder order,
                int32_t mfn, bool entry_active) {
  const LeaderShape& shape = ShapeOf(kind);
  // Must come before the decoding, which reads leader_bytes bytes unchecked.
  if (available < shape.leader_bytes) return false;
  RecordLeader l;
  DecodeLeaderFields(shape, order, leader, l);
  // The stored base tells the kinds apart: with 3 fields it must be 36 for P18 and 38 for A20. A
  // length of -500 counts as 500, so a locked record still fits.
  return l.mfn == mfn && BaseFitsFieldCount(kind, l) && RecordExtent(l) >= l.stored_base &&
         (l.status == 0) == entry_active;
}

int ListCandidates(const uint8_t* control, LayoutCandidate out[kMaxCandidates]) {
  int n = 0;
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    uint8_t shifts[2];
    const int count = ShiftsOf(order, control, shifts);
    for (int k = 0; k < kLeaderKinds; ++k) {
      // The nesting of the loops sets the preference that ChooseLayout uses for ties. Two orders,
      // four kinds and two shifts fill `out` exactly.
      for (int i = 0; i < count; ++i) out[n++] = LayoutCandidate{{LeaderKind(k), order, shifts[i]}};
    }
  }
  return n;
}

LayoutChoice ChooseLayout(const LayoutCandidate* candidates, int count) {
  const LayoutCandidate* best = nullptr;
  const LayoutCandidate* standard = nullptr;
  bool found = false;
  for (int i = 0; i < count; ++i) {
    const LayoutCandidate& c = candidates[i];
    found = found || c.in_file > 0;
    if (c.layout == kStandardLayout) standard = &c;
    // Strictly greater, so the first listed of equal candidates stays.
    if (best == nullptr || c.fits > best->fits) best = &c;
  }
  LayoutChoice choice;
  // choice.layout keeps its default here, which is the standard layout.
  if (best == nullptr || best->fits == 0) {
    choice.outcome = found ? DetectionOutcome::NoFit : DetectionOutcome::NoRecord;
    if (standard != nullptr) {
      choice.probes = standard->probes;
    }
    return choice;
  }
  // The standard layout wins a tie even when listed later: if P18 little-endian fits 20 probes in
  // both shift 6 and shift 0, shift 0 is chosen.
  if (standard != nullptr && standard->fits == best->fits) best = standard;
  choice.layout = best->layout;
  choice.outcome = DetectionOutcome::Fitted;
  choice.probes = best->probes;
  choice.fits = best->fits;
  return choice;
}

LayoutChoice DetectLayout(LayoutSource& source) {
  uint8_t control[kControlBytes] = {};  // bytes the file lacks stay 0
  // The count returned is not needed: an empty or unreadable file leaves next_mfn at 0 in both
  // orders, so nothing is probed and the outcome is NoRecord.
  source.ReadMaster(0, control, sizeof control);
  LayoutCandidate candidates[kMaxCandidates];
  const int count = ListCandidates(control, candidates);
  OrderScan scans[2];
  for (int o = 0; o < 2; ++o) {
    OrderScan& scan = scans[o];
    scan.order = ByteOrder(o);
    scan.next_mfn = DecodeControl(scan.order, control).next_mfn;
    uint8_t shifts[2];
    scan.lists = ShiftsOf(scan.order, control, shifts);
    // These shifts come from ShiftsOf, as those in ListCandidates do; TryProbes finds its
    // candidates by matching them.
    for (int i = 0; i < scan.lists; ++i) scan.list[i].shift = shifts[i];
  }
  FindProbes(source, scans, 2);
  for (const OrderScan& scan : scans) TryProbes(source, scan, candidates, count);
  return ChooseLayout(candidates, count);
}

// Byte 0 is {1, 0} and byte 1000 is {2, 488}. The block is compared in 64 bits before it is
// narrowed; when it is held at INT32_MAX, the offset is still that of `at`.
[[gnu::noinline]] MasterPlace PlaceOfByte(int64_t at) {
  if (at < 0) return kNoPlace;
  const int64_t block = at / kBlockBytes + 1;
  return MasterPlace{block > INT32_MAX ? INT32_MAX : int32_t(block), int32_t(at % kBlockBytes)};
}

}  // namespace sonda
