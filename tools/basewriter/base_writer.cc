#include "basewriter/base_writer.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace sonda {
namespace {

void AppendInt16(std::string& out, int16_t value) {
  uint16_t bits = uint16_t(value);
  out.push_back(char(bits & 0xFF));
  out.push_back(char(bits >> 8));
}

void AppendInt32(std::string& out, int32_t value) {
  uint32_t bits = uint32_t(value);
  for (int i = 0; i < 4; ++i) out.push_back(char((bits >> (8 * i)) & 0xFF));
}

std::string ControlBytes(const WriterControl& c) {
  std::string out;
  AppendInt32(out, c.control_number);
  AppendInt32(out, c.next_mfn);
  AppendInt32(out, c.next_block);
  AppendInt16(out, c.next_offset);
  AppendInt16(out, c.control_word);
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

std::string EncodeRecord(int32_t mfn, const WriterRecord& r) {
  const int count = int(r.fields.size());
  const int base = kWriterLeaderBytes + kWriterEntryBytes * count;
  size_t data_bytes = 0;
  for (const WriterField& f : r.fields) data_bytes += f.data.size();
  // Records take an even number of bytes: an odd one gets a zero byte at
  // its end, counted in its length.
  size_t length = size_t(base) + data_bytes;
  length += length % 2;
  int16_t status = r.status == WriterStatus::Active ? 0 : 1;
  std::string out;
  out.reserve(length);
  AppendInt32(out, r.leader_mfn.value_or(mfn));
  AppendInt16(out, r.leader_record_length.value_or(int16_t(length)));
  AppendInt32(out, 0);  // back pointer to an earlier version: none
  AppendInt16(out, 0);
  AppendInt16(out, int16_t(base));
  AppendInt16(out, r.leader_field_count.value_or(int16_t(count)));
  AppendInt16(out, r.leader_status.value_or(status));
  size_t position = 0;
  for (const WriterField& f : r.fields) {
    AppendInt16(out, f.tag);
    AppendInt16(out, int16_t(position));
    AppendInt16(out, int16_t(f.data.size()));
    position += f.data.size();
  }
  for (const WriterField& f : r.fields) out += f.data;
  out.resize(length, '\0');
  return out;
}

// Where a record would start when the master file holds `fill` bytes.
int64_t NextStart(int64_t fill, bool cross_leaders) {
  int64_t left = kWriterBlockBytes - fill % kWriterBlockBytes;
  if (!cross_leaders && left < kWriterLeaderBytes) return fill + left;
  return fill;
}

WriterPlace PlaceOf(int64_t offset) {
  return WriterPlace{int32_t(offset / kWriterBlockBytes + 1), int32_t(offset % kWriterBlockBytes)};
}

int32_t EntryFor(const WriterRecord& r, WriterPlace place) {
  switch (r.status) {
    case WriterStatus::Active:
      return XrefEntryAt(place, false, r.xref_flags);
    case WriterStatus::Inactive:
      return XrefEntryAt(place, true, r.xref_flags);
    case WriterStatus::Deleted:
      return kXrefDeletedEntry;
    case WriterStatus::Unused:
      return 0;
  }
  return 0;
}

WriterControl ControlAfter(int32_t records, int64_t fill, bool cross_leaders) {
  WriterControl c;
  c.next_mfn = records + 1;
  WriterPlace next = PlaceOf(NextStart(fill, cross_leaders));
  c.next_block = next.block;
  c.next_offset = int16_t(next.offset + 1);
  return c;
}

int64_t XrefBlocksFor(int32_t records, int extra) {
  int64_t blocks = (int64_t(records) + kWriterSlots - 1) / kWriterSlots;
  if (blocks < 1) blocks = 1;
  return blocks + (extra > 0 ? extra : 0);
}

// One cross-reference block: its number (negative on the last), then the
// entries of its 127 slots.
void StartXrefBlock(std::string& block, int64_t number, bool last) {
  block.assign(kWriterBlockBytes, '\0');
  std::string head;
  AppendInt32(head, int32_t(last ? -number : number));
  block.replace(0, 4, head);
}

void PutSlot(std::string& block, int slot, int32_t entry) {
  std::string bytes;
  AppendInt32(bytes, entry);
  block.replace(size_t(4 * slot), 4, bytes);
}

int64_t RoundUpToBlock(int64_t bytes) {
  return (bytes + kWriterBlockBytes - 1) / kWriterBlockBytes * kWriterBlockBytes;
}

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

WriterStatus GeneratedStatus(const GeneratorSpec& spec, Random& random) {
  double roll = random.Percent();
  if (roll < spec.inactive_percent) return WriterStatus::Inactive;
  roll -= spec.inactive_percent;
  if (roll < spec.deleted_percent) return WriterStatus::Deleted;
  roll -= spec.deleted_percent;
  if (roll < spec.unused_percent) return WriterStatus::Unused;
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

bool CloseFile(FilePtr& f) {
  std::FILE* raw = f.release();
  return std::fclose(raw) == 0;
}

}  // namespace

int32_t XrefEntryAt(WriterPlace place, bool inactive, uint16_t flags) {
  int32_t entry = place.block * 2048 + place.offset + flags;
  return inactive ? -entry : entry;
}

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

void PatchInt16(std::string& file, size_t offset, int16_t value) {
  std::string bytes;
  AppendInt16(bytes, value);
  PatchBytes(file, offset, bytes);
}

void PatchInt32(std::string& file, size_t offset, int32_t value) {
  std::string bytes;
  AppendInt32(bytes, value);
  PatchBytes(file, offset, bytes);
}

void ResizeFile(std::string& file, size_t length) { file.resize(length, '\0'); }

void SetXrefEntry(BaseImage& image, int32_t mfn, int32_t entry) {
  int64_t block = (int64_t(mfn) - 1) / kWriterSlots;  // from 0
  int64_t slot = (int64_t(mfn) - 1) % kWriterSlots + 1;
  size_t offset = size_t(block) * kWriterBlockBytes + size_t(4 * slot);
  if (image.xrf.size() < size_t(block + 1) * kWriterBlockBytes) {
    image.xrf.resize(size_t(block + 1) * kWriterBlockBytes, '\0');
  }
  PatchInt32(image.xrf, offset, entry);
}

void SetControl(BaseImage& image, const WriterControl& control) {
  image.control = control;
  PatchBytes(image.mst, 0, ControlBytes(control));
}

BaseImage BuildBase(const BaseSpec& spec) {
  BaseImage image;
  const int32_t records = int32_t(spec.records.size());
  image.mst.assign(kWriterControlArea, '\0');
  image.places.assign(spec.records.size(), WriterPlace{});
  int64_t fill = kWriterControlArea;
  std::vector<int32_t> entries(spec.records.size(), 0);
  for (int32_t i = 0; i < records; ++i) {
    const WriterRecord& r = spec.records[size_t(i)];
    if (!HasMasterRecord(r)) {
      entries[size_t(i)] = EntryFor(r, WriterPlace{});
      continue;
    }
    int64_t start = r.place ? int64_t(MasterOffset(*r.place)) : NextStart(fill, spec.cross_leaders);
    std::string bytes = EncodeRecord(i + 1, r);
    PatchBytes(image.mst, size_t(start), bytes);
    fill = start + int64_t(bytes.size());
    image.places[size_t(i)] = PlaceOf(start);
    entries[size_t(i)] = EntryFor(r, image.places[size_t(i)]);
  }
  ResizeFile(image.mst, size_t(RoundUpToBlock(int64_t(image.mst.size()))));
  SetControl(image, spec.control.value_or(ControlAfter(records, fill, spec.cross_leaders)));

  const int64_t blocks = XrefBlocksFor(records, spec.extra_xref_blocks);
  std::string block;
  for (int64_t b = 1; b <= blocks; ++b) {
    StartXrefBlock(block, b, b == blocks);
    for (int slot = 1; slot <= kWriterSlots; ++slot) {
      int64_t index = (b - 1) * kWriterSlots + slot - 1;
      if (index < records) PutSlot(block, slot, entries[size_t(index)]);
    }
    image.xrf += block;
  }
  return image;
}

bool SaveBase(const std::string& dir, const std::string& name, const BaseImage& image) {
  for (const auto& [extension, bytes] : {std::pair{".MST", &image.mst}, {".XRF", &image.xrf}}) {
    std::ofstream out(dir + "/" + name + extension, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), std::streamsize(bytes->size()));
    out.close();
    if (!out) return false;
  }
  return true;
}

WriterRecord GeneratedRecord(const GeneratorSpec& spec, int32_t mfn) {
  Random random{spec.seed ^ (uint64_t(uint32_t(mfn)) * 0xD1B54A32D192ED03ull)};
  WriterRecord r;
  r.status = GeneratedStatus(spec, random);
  int32_t bytes = spec.field_bytes > 0 ? spec.field_bytes : 0;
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

std::string GenerateBase(const GeneratorSpec& spec, const std::string& dir,
                         const std::string& name) {
  if (spec.records < 0) return "a negative number of records";
  if (spec.field_bytes < 0 || spec.field_bytes > 30000) return "field bytes outside 0..30000";
  const std::string mst_name = dir + "/" + name + ".MST";
  const std::string xrf_name = dir + "/" + name + ".XRF";
  FilePtr mst(std::fopen(mst_name.c_str(), "wb"));
  FilePtr xrf(std::fopen(xrf_name.c_str(), "wb"));
  if (!mst || !xrf) return "cannot create " + (mst ? xrf_name : mst_name);
  std::setvbuf(mst.get(), nullptr, _IOFBF, 1 << 20);
  std::setvbuf(xrf.get(), nullptr, _IOFBF, 1 << 16);

  bool ok = WriteZeros(mst.get(), kWriterControlArea);
  int64_t fill = kWriterControlArea;
  const int64_t blocks = XrefBlocksFor(spec.records, 0);
  std::string block;
  int64_t block_number = 1;
  StartXrefBlock(block, block_number, block_number == blocks);
  for (int32_t mfn = 1; ok && mfn <= spec.records; ++mfn) {
    WriterRecord r = GeneratedRecord(spec, mfn);
    int32_t entry = EntryFor(r, WriterPlace{});
    if (HasMasterRecord(r)) {
      int64_t start = NextStart(fill, spec.cross_leaders);
      std::string bytes = EncodeRecord(mfn, r);
      ok = WriteZeros(mst.get(), start - fill) && WriteBytes(mst.get(), bytes);
      fill = start + int64_t(bytes.size());
      entry = EntryFor(r, PlaceOf(start));
    }
    int slot = (mfn - 1) % kWriterSlots + 1;
    PutSlot(block, slot, entry);
    if (slot == kWriterSlots && mfn < spec.records) {
      ok = ok && WriteBytes(xrf.get(), block);
      ++block_number;
      StartXrefBlock(block, block_number, block_number == blocks);
    }
  }
  ok = ok && WriteBytes(xrf.get(), block);
  ok = ok && WriteZeros(mst.get(), RoundUpToBlock(fill) - fill);
  ok = ok && std::fseek(mst.get(), 0, SEEK_SET) == 0;
  ok = ok && WriteBytes(mst.get(), ControlBytes(ControlAfter(spec.records, fill, spec.cross_leaders)));
  bool closed = CloseFile(mst);
  closed = CloseFile(xrf) && closed;
  if (!ok || !closed) return "cannot write " + mst_name + " or " + xrf_name;
  return "";
}

}  // namespace sonda
