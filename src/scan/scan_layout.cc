#include "scan/scan_layout.h"

#include <cstring>
#include <vector>

namespace sonda {
namespace {

constexpr LeaderKind kKinds[] = {LeaderKind::P18, LeaderKind::A20, LeaderKind::F22,
                                 LeaderKind::F24};
constexpr ByteOrder kOrders[] = {ByteOrder::Little, ByteOrder::Big};

// The cross-reference file read through a window of whole blocks.
struct XrefWindow {
  const ByteSource* source;
  std::vector<uint8_t> bytes;
  int64_t start = -1;  // file offset of bytes[0]
  bool failed = false;
};

constexpr int64_t kXrefWindowBytes = 64 * 1024;

// The entry of `mfn` in `order`, or false when the file does not hold it.
bool XrefEntry(XrefWindow& window, int32_t mfn, ByteOrder order, int32_t& entry) {
  const int64_t index = int64_t(mfn) - 1;
  const int64_t at = index / kXrefEntriesPerBlock * kBlockBytes +
                     4 * (index % kXrefEntriesPerBlock + 1);
  if (at + 4 > window.source->size) return false;
  if (window.start < 0 || at < window.start || at + 4 > window.start + kXrefWindowBytes) {
    window.bytes.assign(size_t(kXrefWindowBytes), 0);
    window.start = at / kBlockBytes * kBlockBytes;
    if (!window.source->read(window.source->context, window.start, window.bytes.data(),
                             kXrefWindowBytes)) {
      window.failed = true;
      return false;
    }
  }
  entry = int32_t(Read32(window.bytes.data() + (at - window.start), order));
  return true;
}

// A record probed: its MFN, where the entry puts it and whether the entry
// says active.
struct Probe {
  int32_t mfn = 0;
  int64_t start = 0;
  bool active = false;
  uint8_t leader[kMaxLeaderBytes] = {};
};

// The first MFNs below next_mfn whose entry in this order and shift is
// active or inactive, with the leader bytes at each.
int FindProbes(XrefWindow& xref, const ByteSource& master, int32_t next_mfn, ByteOrder order,
               int shift, Probe probes[kProbeRecords], bool& failed) {
  int count = 0;
  for (int32_t mfn = 1; mfn < next_mfn && count < kProbeRecords; ++mfn) {
    int32_t entry = 0;
    if (!XrefEntry(xref, mfn, order, entry)) break;
    const EntryPlace place = DecodeEntry(entry, shift);
    if (!HasRecord(place)) continue;
    Probe& probe = probes[count++];
    probe.mfn = mfn;
    probe.start = StartOf(place);
    probe.active = place.state == EntryState::Active;
    std::memset(probe.leader, 0, sizeof probe.leader);
    if (probe.start >= 0 && probe.start < master.size &&
        !master.read(master.context, probe.start, probe.leader, kMaxLeaderBytes)) {
      failed = true;
    }
  }
  failed = failed || xref.failed;
  return count;
}

}  // namespace

ControlRecord DecodeControl(const uint8_t* p, ByteOrder order) {
  ControlRecord control;
  control.control_mfn = int32_t(Read32(p, order));
  control.next_mfn = int32_t(Read32(p + 4, order));
  control.next_block = int32_t(Read32(p + 8, order));
  control.next_offset = Read16(p + 12, order);
  const uint16_t word = Read16(p + 14, order);
  control.base_type = uint8_t(word & 0xFF);
  control.stored_shift = uint8_t(word >> 8);
  return control;
}

bool ProbeFits(const uint8_t* leader_bytes, int64_t start, int64_t master_bytes,
               const ScanLayout& layout, int32_t mfn, bool entry_active) {
  const int leader_size = LeaderBytes(layout.leader);
  if (start < 0 || start > master_bytes - leader_size) return false;
  const ScanLeader leader = DecodeLeader(leader_bytes, layout);
  return leader.mfn == mfn && BaseMatchesFields(leader, layout.leader) &&
         LengthMagnitude(leader) >= int64_t(leader.base) &&
         (leader.status == 0) == entry_active;
}

LayoutChoice ChooseLayout(const LayoutTrial* trials, int count) {
  LayoutChoice choice;
  int best = -1;
  int most = 0;
  int standard = -1;
  bool probed = false;
  for (int i = 0; i < count; ++i) {
    probed = probed || trials[i].probes > 0;
    if (trials[i].layout == ScanLayout{}) standard = i;
    if (trials[i].fits > most) {
      most = trials[i].fits;
      best = i;
    }
  }
  if (best < 0 || (standard >= 0 && trials[standard].fits == most)) {
    choice.layout = ScanLayout{};
    choice.unknown = best < 0 && probed;
    choice.probes = standard >= 0 ? trials[standard].probes : 0;
    return choice;
  }
  choice.layout = trials[best].layout;
  choice.probes = trials[best].probes;
  return choice;
}

LayoutChoice DetectLayout(const ByteSource& master, const ByteSource& xref) {
  LayoutTrial trials[2 * 4 * 2];
  int count = 0;
  bool failed = false;
  uint8_t head[16] = {};
  if (!master.read(master.context, 0, head, sizeof head)) failed = true;
  XrefWindow window{&xref, {}, -1, false};
  for (ByteOrder order : kOrders) {
    const ControlRecord control = DecodeControl(head, order);
    int shifts[2] = {control.stored_shift, 0};
    const int shift_count = control.stored_shift >= 1 && control.stored_shift <= 6 ? 2 : 1;
    if (shift_count == 1) shifts[0] = 0;
    Probe probes[2][kProbeRecords];
    int probe_count[2] = {0, 0};
    for (int s = 0; s < shift_count; ++s) {
      probe_count[s] = FindProbes(window, master, control.next_mfn, order, shifts[s], probes[s],
                                  failed);
    }
    for (LeaderKind kind : kKinds) {
      for (int s = 0; s < shift_count; ++s) {
        LayoutTrial& trial = trials[count++];
        trial.layout = ScanLayout{kind, order, shifts[s]};
        trial.probes = probe_count[s];
        for (int i = 0; i < probe_count[s]; ++i) {
          const Probe& p = probes[s][i];
          if (ProbeFits(p.leader, p.start, master.size, trial.layout, p.mfn, p.active)) {
            ++trial.fits;
          }
        }
      }
    }
  }
  LayoutChoice choice = ChooseLayout(trials, count);
  choice.read_error = failed;
  return choice;
}

const char* LeaderCode(LeaderKind kind) {
  static const char* const kCodes[] = {"P18", "A20", "F22", "F24"};
  return kCodes[int(kind)];
}

const char* ByteOrderWord(ByteOrder order) {
  return order == ByteOrder::Little ? "little" : "big";
}

std::string LayoutWords(const ScanLayout& layout) {
  static const char* const kWords[] = {
      "standard 18-byte leaders",
      "aligned 20-byte leaders",
      "large packed 22-byte leaders",
      "large aligned 24-byte leaders",
  };
  return std::string(kWords[int(layout.leader)]) + ", " + ByteOrderWord(layout.order) +
         "-endian, shift " + std::to_string(layout.shift);
}

}  // namespace sonda
