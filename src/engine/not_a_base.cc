// Files that are no CDS/ISIS base at all (a file of other data named .mst,
// random bytes) against a base whose records are all damaged. A base, even
// a badly damaged one, keeps some sign of what it is; the files are taken
// for no base only when none is left:
// - no record probed through the entries fits any layout (detection), and
//   no leader at byte 64, where the first record of every base starts,
//   passes as a record in any layout or byte order;
// - the cross-reference file does not begin with a block numbered 1 (or -1,
//   when it is the last) in either byte order;
// - the control record is one no writer leaves, in either byte order: its
//   MFN is not 0, its next MFN is below 1 or far beyond what the
//   cross-reference file holds (more than twice its MFNs and a block more),
//   its next block is below 1 or far past the master file (more than twice
//   its blocks and one more), its next offset is no place in a block (1 to
//   512), or it stores a shift above 6 or a base type other than 0 and 1.
#include <string>

#include "engine/audit_context.h"

namespace sonda {
namespace {

// True when a leader at byte 64 passes as a record in some layout and
// byte order, as the walk takes one.
bool RecordAtFirstPlace(const PlainFile& master) {
  uint8_t bytes[kLongestLeader] = {};
  int64_t got = 0;
  if (ReadPlainAt(master, kControlAreaBytes, bytes, sizeof bytes, &got) != 0) return false;
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    for (const LeaderShape& shape : kLeaderShapes) {
      if (got < shape.leader_bytes) continue;
      RecordLeader leader;
      DecodeLeaderFields(shape, order, bytes, leader);
      const LeaderKind kind = LeaderKind(&shape - kLeaderShapes);
      const int64_t length = RecordExtent(leader);
      if (leader.mfn >= 1 && BaseFitsFieldCount(kind, leader) &&
          length >= int64_t(leader.stored_base) && (leader.status == 0 || leader.status == 1) &&
          length <= master.size - kControlAreaBytes) {
        return true;
      }
    }
  }
  return false;
}

bool XrefBeginsWithBlockOne(const PlainFile& xref) {
  if (xref.size < kBlockBytes) return false;
  uint8_t bytes[4];
  int64_t got = 0;
  if (ReadPlainAt(xref, 0, bytes, sizeof bytes, &got) != 0 || got != 4) return false;
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    const int32_t number = int32_t(Load32(order, bytes));
    if (number == 1 || number == -1) return true;
  }
  return false;
}

// What in the control record, read in `order`, no writer leaves: "" when
// nothing, else the first such thing in words.
std::string ControlOddity(const AuditContext& context, const uint8_t* control, ByteOrder order) {
  const ControlRecord c = DecodeControl(order, control);
  const int64_t held = context.xref.size / kBlockBytes * kXrefEntriesPerBlock;
  const int64_t blocks = (context.master.size + kBlockBytes - 1) / kBlockBytes;
  const int32_t offset = uint16_t(c.next_offset);
  const int shift = StoredShift(order, control);
  const int type = uint16_t(c.control_word) & 0xFF;
  if (c.control_number != 0) {
    return "its MFN is " + std::to_string(c.control_number) + ", not 0";
  }
  if (c.next_mfn < 1) return "its next MFN " + std::to_string(c.next_mfn) + " is below 1";
  if (int64_t(c.next_mfn) - 1 > 2 * held + kXrefEntriesPerBlock) {
    return "its next MFN " + std::to_string(c.next_mfn) + " is far beyond the " +
           std::to_string(held) + " MFNs the cross-reference file holds";
  }
  if (c.next_block < 1 || c.next_block > 2 * blocks + 1) {
    return "its next block " + std::to_string(c.next_block) + " is no block of a master file of " +
           std::to_string(blocks) + " blocks";
  }
  if (offset < 1 || offset > kBlockBytes) {
    return "its next offset " + std::to_string(offset) + " is no place in a block";
  }
  if (shift > kMaxShift) return "it stores the shift " + std::to_string(shift);
  if (type > 1) return "it stores the base type " + std::to_string(type);
  return "";
}

}  // namespace

bool SeemsABase(AuditContext& context, const uint8_t* control, std::string& why) {
  if (RecordAtFirstPlace(context.master) || XrefBeginsWithBlockOne(context.xref)) return true;
  const std::string oddity = ControlOddity(context, control, ByteOrder::Little);
  if (oddity.empty() || ControlOddity(context, control, ByteOrder::Big).empty()) return true;
  why =
      "no record fits any layout, and the control record is none a writer leaves (" + oddity + ")";
  return false;
}

}  // namespace sonda
