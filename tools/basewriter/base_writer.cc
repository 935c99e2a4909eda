#include "basewriter/base_writer.h"

#include <stdio.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace sonda {
namespace {

constexpr int64_t kMaxEntry = 2147483647;
constexpr int32_t kXrefBlockFactorOfWriter = 2048;  // d of shift 0

// Where each number of a leader and an entry lies, per WriterLeader; the
// writer's own table, apart from the reader's.
struct LeaderPlan {
  const char* code;
  int leader_bytes, entry_bytes;
  int wide;         // 2 or 4: record length, base, entry position and length
  int slack_after_length;  // zero bytes after the record length (A20)
  int slack_before_base;   // zero bytes before the base (F24)
  int entry_slack;         // zero bytes after the tag (F24)
};

constexpr LeaderPlan kPlans[] = {
    {"P18", 18, 6, 2, 0, 0, 0},
    {"A20", 20, 6, 2, 2, 0, 0},
    {"F22", 22, 10, 4, 0, 0, 0},
    {"F24", 24, 12, 4, 0, 2, 2},
};

const LeaderPlan& PlanOf(WriterLeader leader) { return kPlans[int(leader)]; }

void AppendNumber(std::string& out, uint32_t bits, int bytes, WriterByteOrder order) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = order == WriterByteOrder::Little ? 8 * i : 8 * (bytes - 1 - i);
    out.push_back(char((bits >> shift) & 0xFF));
  }
}

// Writes numbers of one layout's byte order.
struct Numbers {
  WriterByteOrder order;
  void Int16(std::string& out, int32_t value) const { AppendNumber(out, uint32_t(value), 2, order); }
  void Int32(std::string& out, int64_t value) const { AppendNumber(out, uint32_t(value), 4, order); }
  void Wide(std::string& out, int64_t value, int bytes) const {
    AppendNumber(out, uint32_t(value), bytes, order);
  }
  void Zeros(std::string& out, int bytes) const { out.append(size_t(bytes), '\0'); }
};

std::string ControlBytes(const WriterControl& c, WriterByteOrder order) {
  const Numbers n{order};
  std::string out;
  n.Int32(out, c.control_number);
  n.Int32(out, c.next_mfn);
  n.Int32(out, c.next_block);
  n.Int16(out, c.next_offset);
  n.Int16(out, c.control_word);
  return out;
}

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

int64_t Unit(const WriterLayout& layout) { return int64_t(1) << (layout.shift > 1 ? layout.shift : 1); }

int64_t RoundUp(int64_t bytes, int64_t unit) { return (bytes + unit - 1) / unit * unit; }

std::string EncodeRecord(const WriterLayout& layout, int32_t mfn, const WriterRecord& r) {
  const LeaderPlan& plan = PlanOf(layout.leader);
  const Numbers n{layout.order};
  const int count = int(r.fields.size());
  const int64_t base = plan.leader_bytes + int64_t(plan.entry_bytes) * count;
  const int64_t length = WrittenRecordLength(layout, r);
  const int16_t status = r.status == WriterStatus::Active ? 0 : 1;
  std::string out;
  out.reserve(size_t(length));
  n.Int32(out, r.leader_mfn.value_or(mfn));
  n.Wide(out, r.leader_record_length.value_or(int32_t(length)), plan.wide);
  n.Zeros(out, plan.slack_after_length);
  n.Int32(out, 0);  // back pointer to an earlier version: none
  n.Int16(out, 0);
  n.Zeros(out, plan.slack_before_base);
  n.Wide(out, base, plan.wide);
  n.Int16(out, r.leader_field_count.value_or(int16_t(count)));
  n.Int16(out, r.leader_status.value_or(status));
  int64_t position = 0;
  for (const WriterField& f : r.fields) {
    const bool first = &f == &r.fields.front();
    n.Int16(out, f.tag);
    n.Zeros(out, plan.entry_slack);
    n.Wide(out, position, plan.wide);
    n.Wide(out, first && r.first_field_length ? *r.first_field_length : int64_t(f.data.size()),
           plan.wide);
    position += int64_t(f.data.size());
  }
  for (const WriterField& f : r.fields) out += f.data;
  out.resize(size_t(length), layout.padding);
  return out;
}

// Where a record would start when the master file holds `fill` bytes.
int64_t NextStart(int64_t fill, bool cross_leaders, const WriterLayout& layout) {
  int64_t left = kWriterBlockBytes - fill % kWriterBlockBytes;
  if (!cross_leaders && left < WriterLeaderBytes(layout.leader)) return fill + left;
  return fill;
}

WriterPlace PlaceOf(int64_t offset) {
  return WriterPlace{int32_t(offset / kWriterBlockBytes + 1), int32_t(offset % kWriterBlockBytes)};
}

// "" when a record of `length` bytes may start at byte `start`, else why not.
std::string CheckRecord(const WriterLayout& layout, int64_t start, int64_t length,
                        uint16_t flags) {
  if (start % (int64_t(1) << layout.shift) != 0) {
    return "a record place that is not a multiple of 2^" + std::to_string(layout.shift);
  }
  const LeaderPlan& plan = PlanOf(layout.leader);
  if (plan.wide == 2 && length > 32767) {
    return std::string("a record longer than 32767 bytes in the ") + plan.code + " layout";
  }
  if (length > kMaxEntry) return "a record longer than 2^31 - 1 bytes";
  const std::string past = "a master file past what shift " + std::to_string(layout.shift) +
                           " addresses (512 MiB * 2^shift)";
  if (start / kWriterBlockBytes + 1 > kMaxEntry) return past;  // no block number for it
  const WriterPlace place = PlaceOf(start);
  const int64_t entry = int64_t(place.block) * (kXrefBlockFactorOfWriter >> layout.shift) +
                        ((place.offset + flags) >> layout.shift);
  if (place.block < 1 || entry > kMaxEntry) return past;
  return "";
}

std::string CheckLayout(const WriterLayout& layout) {
  if (layout.shift < 0 || layout.shift > kWriterMaxShift) return "a shift outside 0..6";
  if (int(layout.leader) < 0 || int(layout.leader) > 3) return "an unknown leader layout";
  return "";
}

int32_t EntryFor(const WriterRecord& r, WriterPlace place, int shift) {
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

WriterControl ControlAfter(int32_t records, int64_t fill, bool cross_leaders,
                           const WriterLayout& layout) {
  WriterControl c;
  c.next_mfn = records + 1;
  WriterPlace next = PlaceOf(NextStart(fill, cross_leaders, layout));
  c.next_block = next.block;
  c.next_offset = int16_t(next.offset + 1);
  c.control_word = int16_t(layout.shift << 8);
  return c;
}

int64_t XrefBlocksFor(int32_t records, int extra) {
  int64_t blocks = (int64_t(records) + kWriterSlots - 1) / kWriterSlots;
  if (blocks < 1) blocks = 1;
  return blocks + (extra > 0 ? extra : 0);
}

// One cross-reference block: its number (negative on the last), then the
// entries of its 127 slots.
void StartXrefBlock(std::string& block, int64_t number, bool last, WriterByteOrder order) {
  block.assign(kWriterBlockBytes, '\0');
  std::string head;
  Numbers{order}.Int32(head, last ? -number : number);
  block.replace(0, 4, head);
}

void PutSlot(std::string& block, int slot, int32_t entry, WriterByteOrder order) {
  std::string bytes;
  Numbers{order}.Int32(bytes, entry);
  block.replace(size_t(4 * slot), 4, bytes);
}

int64_t RoundUpToBlock(int64_t bytes) { return RoundUp(bytes, kWriterBlockBytes); }

// A small deterministic generator (splitmix64).
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Percent() { return double(Next() % 1000000) / 10000.0; }
};

WriterStatus GeneratedStatus(const GeneratorOptions& options, Random& random) {
  double roll = random.Percent();
  if (roll < options.inactive_percent) return WriterStatus::Inactive;
  roll -= options.inactive_percent;
  if (roll < options.deleted_percent) return WriterStatus::Deleted;
  roll -= options.deleted_percent;
  if (roll < options.unused_percent) return WriterStatus::Unused;
  return WriterStatus::Active;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool WriteBytes(std::FILE* f, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

bool WriteZeros(std::FILE* f, int64_t count) {
  static const char zeros[kWriterBlockBytes] = {};
  while (count > 0) {
    size_t part = count < kWriterBlockBytes ? size_t(count) : size_t(kWriterBlockBytes);
    if (std::fwrite(zeros, 1, part, f) != part) return false;
    count -= int64_t(part);
  }
  return true;
}

// `count` bytes left as a hole: the position moves on, and the bytes
// written after it make the file reach past them.
bool SkipBytes(std::FILE* f, int64_t count) { return ::fseeko(f, off_t(count), SEEK_CUR) == 0; }

bool CloseFile(FilePtr& f) {
  std::FILE* raw = f.release();
  return std::fclose(raw) == 0;
}

// The streaming writer's work; GenerateBase removes the files when it fails.
std::string StreamBase(const GeneratorOptions& options, const std::string& mst_name,
                       const std::string& xrf_name) {
  const WriterLayout& layout = options.layout;
  const WriterByteOrder order = layout.order;
  FilePtr mst(std::fopen(mst_name.c_str(), "wb"));
  FilePtr xrf(std::fopen(xrf_name.c_str(), "wb"));
  if (!mst || !xrf) return "cannot create " + (mst ? xrf_name : mst_name);
  std::setvbuf(mst.get(), nullptr, _IOFBF, 1 << 20);
  std::setvbuf(xrf.get(), nullptr, _IOFBF, 1 << 16);

  bool ok = WriteZeros(mst.get(), kWriterControlArea);
  int64_t fill = kWriterControlArea;
  const int64_t blocks = XrefBlocksFor(options.records, 0);
  std::string block;
  int64_t block_number = 1;
  StartXrefBlock(block, block_number, block_number == blocks, order);
  for (int32_t mfn = 1; ok && mfn <= options.records; ++mfn) {
    WriterRecord r = GeneratedRecord(options, mfn);
    int32_t entry = EntryFor(r, WriterPlace{}, layout.shift);
    if (HasMasterRecord(r)) {
      const int64_t start = NextStart(fill, options.cross_leaders, layout);
      const std::string bytes = EncodeRecord(layout, mfn, r);
      const std::string refusal = CheckRecord(layout, start, int64_t(bytes.size()), r.xref_flags);
      if (!refusal.empty()) return "refused at MFN " + std::to_string(mfn) + ": " + refusal;
      ok = WriteZeros(mst.get(), start - fill) && WriteBytes(mst.get(), bytes);
      fill = start + int64_t(bytes.size());
      entry = EntryFor(r, PlaceOf(start), layout.shift);
    }
    if (mfn == options.gap_after_mfn && options.gap_bytes > 0) {
      ok = ok && SkipBytes(mst.get(), options.gap_bytes);
      fill += options.gap_bytes;
    }
    int slot = (mfn - 1) % kWriterSlots + 1;
    PutSlot(block, slot, entry, order);
    if (slot == kWriterSlots && mfn < options.records) {
      ok = ok && WriteBytes(xrf.get(), block);
      ++block_number;
      StartXrefBlock(block, block_number, block_number == blocks, order);
    }
  }
  const WriterControl control = ControlAfter(options.records, fill, options.cross_leaders, layout);
  ok = ok && WriteBytes(xrf.get(), block);
  ok = ok && WriteZeros(mst.get(), RoundUpToBlock(fill) - fill);
  ok = ok && std::fseek(mst.get(), 0, SEEK_SET) == 0;
  ok = ok && WriteBytes(mst.get(), ControlBytes(control, order));
  bool closed = CloseFile(mst);
  closed = CloseFile(xrf) && closed;
  if (!ok || !closed) return "cannot write " + mst_name + " or " + xrf_name;
  return "";
}

}  // namespace

int WriterLeaderBytes(WriterLeader leader) { return PlanOf(leader).leader_bytes; }
const char* WriterLeaderCode(WriterLeader leader) { return PlanOf(leader).code; }

bool WriterLeaderFromCode(std::string_view code, WriterLeader& leader) {
  for (int i = 0; i < 4; ++i) {
    if (code == kPlans[i].code) {
      leader = WriterLeader(i);
      return true;
    }
  }
  return false;
}

std::string WriterLayoutLabel(const WriterLayout& layout) {
  std::string label = WriterLeaderCode(layout.leader);
  if (layout.order == WriterByteOrder::Big) label += "-be";
  if (layout.shift != 0) label += "-s" + std::to_string(layout.shift);
  return label;
}

std::ostream& operator<<(std::ostream& out, const WriterLayout& layout) {
  return out << WriterLayoutLabel(layout);
}

int64_t WrittenRecordLength(const WriterLayout& layout, const WriterRecord& r) {
  const LeaderPlan& plan = PlanOf(layout.leader);
  int64_t length = plan.leader_bytes + int64_t(plan.entry_bytes) * int64_t(r.fields.size());
  for (const WriterField& f : r.fields) length += int64_t(f.data.size());
  // Even, and with a shift a multiple of 2^s, as real writers pad.
  return RoundUp(length, Unit(layout));
}

int32_t XrefEntryAt(WriterPlace place, bool inactive, uint16_t flags, int shift) {
  const uint32_t entry = uint32_t(place.block) * uint32_t(kXrefBlockFactorOfWriter >> shift) +
                         (uint32_t(place.offset + flags) >> shift);
  return int32_t(inactive ? 0u - entry : entry);
}

int32_t DeletedEntry(int shift) { return -(kXrefBlockFactorOfWriter >> shift); }

size_t MasterOffset(WriterPlace place) {
  return size_t(place.block - 1) * kWriterBlockBytes + size_t(place.offset);
}

WriterRecord MakeRecord(std::vector<WriterField> fields, WriterStatus status) {
  WriterRecord r;
  r.status = status;
  r.fields = std::move(fields);
  return r;
}

void PatchBytes(std::string& file, size_t offset, std::string_view bytes) {
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
  file.replace(offset, bytes.size(), bytes);
}

void PatchInt16(std::string& file, size_t offset, int16_t value, WriterByteOrder order) {
  std::string bytes;
  Numbers{order}.Int16(bytes, value);
  PatchBytes(file, offset, bytes);
}

void PatchInt32(std::string& file, size_t offset, int32_t value, WriterByteOrder order) {
  std::string bytes;
  Numbers{order}.Int32(bytes, value);
  PatchBytes(file, offset, bytes);
}

void ResizeFile(std::string& file, size_t length) { file.resize(length, '\0'); }

namespace {
size_t XrefOffsetOf(int32_t mfn) {
  const int64_t block = (int64_t(mfn) - 1) / kWriterSlots;  // from 0
  const int64_t slot = (int64_t(mfn) - 1) % kWriterSlots + 1;
  return size_t(block) * kWriterBlockBytes + size_t(4 * slot);
}
}  // namespace

int32_t XrefEntryOf(const BaseImage& image, int32_t mfn) {
  const size_t offset = XrefOffsetOf(mfn);
  if (offset + 4 > image.xrf.size()) return 0;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int at = image.layout.order == WriterByteOrder::Little ? 3 - i : i;
    value = value << 8 | uint8_t(image.xrf[offset + size_t(at)]);
  }
  return int32_t(value);
}

void SetXrefEntry(BaseImage& image, int32_t mfn, int32_t entry) {
  const size_t offset = XrefOffsetOf(mfn);
  const size_t block_end = (offset / kWriterBlockBytes + 1) * kWriterBlockBytes;
  if (image.xrf.size() < block_end) image.xrf.resize(block_end, '\0');
  PatchInt32(image.xrf, offset, entry, image.layout.order);
}

void SetControl(BaseImage& image, const WriterControl& control) {
  image.control = control;
  PatchBytes(image.mst, 0, ControlBytes(control, image.layout.order));
}

BaseImage BuildBase(const BasePlan& plan) {
  BaseImage image;
  image.layout = plan.layout;
  image.error = CheckLayout(plan.layout);
  if (!image.error.empty()) return image;
  const WriterLayout& layout = plan.layout;
  const int32_t records = int32_t(plan.records.size());
  image.mst.assign(kWriterControlArea, '\0');
  image.places.assign(plan.records.size(), WriterPlace{});
  int64_t fill = kWriterControlArea;
  std::vector<int32_t> entries(plan.records.size(), 0);
  for (int32_t i = 0; i < records; ++i) {
    const WriterRecord& r = plan.records[size_t(i)];
    if (!HasMasterRecord(r)) {
      entries[size_t(i)] = EntryFor(r, WriterPlace{}, layout.shift);
      continue;
    }
    int64_t start = r.place ? int64_t(MasterOffset(*r.place))
                            : NextStart(fill, plan.cross_leaders, layout);
    std::string bytes = EncodeRecord(layout, i + 1, r);
    const std::string refusal = CheckRecord(layout, start, int64_t(bytes.size()), r.xref_flags);
    if (!refusal.empty()) {
      image.error = "refused at MFN " + std::to_string(i + 1) + ": " + refusal;
      return image;
    }
    PatchBytes(image.mst, size_t(start), bytes);
    fill = start + int64_t(bytes.size());
    image.places[size_t(i)] = PlaceOf(start);
    entries[size_t(i)] = EntryFor(r, image.places[size_t(i)], layout.shift);
  }
  ResizeFile(image.mst, size_t(RoundUpToBlock(int64_t(image.mst.size()))));
  SetControl(image, plan.control.value_or(ControlAfter(records, fill, plan.cross_leaders, layout)));

  const int64_t blocks = XrefBlocksFor(records, plan.extra_xref_blocks);
  std::string block;
  for (int64_t b = 1; b <= blocks; ++b) {
    StartXrefBlock(block, b, b == blocks, layout.order);
    for (int slot = 1; slot <= kWriterSlots; ++slot) {
      int64_t index = (b - 1) * kWriterSlots + slot - 1;
      if (index < records) PutSlot(block, slot, entries[size_t(index)], layout.order);
    }
    image.xrf += block;
  }
  return image;
}

bool SaveBase(const std::string& dir, const std::string& name, const BaseImage& image) {
  if (!image.error.empty()) return false;
  for (const auto& [extension, bytes] : {std::pair{".MST", &image.mst}, {".XRF", &image.xrf}}) {
    std::ofstream out(dir + "/" + name + extension, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), std::streamsize(bytes->size()));
    out.close();
    if (!out) return false;
  }
  return true;
}

WriterRecord GeneratedRecord(const GeneratorOptions& options, int32_t mfn) {
  Random random{options.seed ^ (uint64_t(uint32_t(mfn)) * 0xD1B54A32D192ED03ull)};
  WriterRecord r;
  r.status = GeneratedStatus(options, random);
  int32_t bytes = options.field_bytes > 0 ? options.field_bytes : 0;
  int32_t count = bytes == 0 ? 0 : int32_t(1 + random.Next() % 8);
  if (count > bytes) count = bytes;
  int16_t tag = 0;
  for (int32_t j = 0; j < count; ++j) {
    tag = int16_t(tag + 1 + int(random.Next() % 20));
    int32_t length = bytes / count + (j < bytes % count ? 1 : 0);
    std::string data(size_t(length), ' ');
    for (char& c : data) c = char('a' + random.Next() % 26);
    r.fields.push_back(WriterField{tag, std::move(data)});
  }
  return r;
}

std::string GenerateBase(const GeneratorOptions& options, const std::string& dir,
                         const std::string& name) {
  if (options.records < 0) return "a negative number of records";
  if (options.field_bytes < 0 || options.field_bytes > 30000) return "field bytes outside 0..30000";
  if (options.gap_bytes < 0) return "a negative gap";
  if (std::string refusal = CheckLayout(options.layout); !refusal.empty()) return refusal;
  const std::string mst_name = dir + "/" + name + ".MST";
  const std::string xrf_name = dir + "/" + name + ".XRF";
  const std::string error = StreamBase(options, mst_name, xrf_name);
  if (!error.empty()) {
    std::remove(mst_name.c_str());
    std::remove(xrf_name.c_str());
  }
  return error;
}

}  // namespace sonda
