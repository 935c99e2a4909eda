/*
 * Edits go straight into the strings of a BaseImage, with no check that a readable base results.
 * Entry, control and integer edits all end in PatchBytes, which grows the string before it
 * overwrites. Leader edits write through a pointer into image.mst instead, at the start recorded
 * in image.places, so they need an image whose places are filled in. BuildBaseAt makes such an
 * image with records at chosen starts, ready for the other functions to damage.
 */
#include "support/base_damage.h"

#include <cstdio>
#include <cstdlib>

namespace sonda_test {
namespace {

using sonda::BaseImage;
using sonda::MasterPlace;

// The first 4 bytes of a block hold no entry, so slots count from 1 and MFN 1 lies at byte 4. The
// MFN must be 1 or more: 0 would give offset 0, inside those first bytes.
size_t XrefOffsetOf(int32_t mfn) {
  const int64_t block = (int64_t(mfn) - 1) / sonda::kXrefEntriesPerBlock;  // from 0
  const int64_t slot = (int64_t(mfn) - 1) % sonda::kXrefEntriesPerBlock + 1;
  return size_t(block) * sonda::kBlockBytes + size_t(4 * slot);
}

[[noreturn]] void Misused(const char* what, int32_t mfn) {
  std::fprintf(stderr, "base damage: %s at MFN %d\n", what, int(mfn));
  std::abort();
}

int64_t RoundUpToBlock(int64_t bytes) {
  return (bytes + sonda::kBlockBytes - 1) / sonda::kBlockBytes * sonda::kBlockBytes;
}

}  // namespace

int32_t XrefEntryOf(const BaseImage& image, int32_t mfn) {
  const size_t offset = XrefOffsetOf(mfn);
  if (offset + 4 > image.xrf.size()) return 0;
  return int32_t(sonda::Load32(image.layout.order,
                               reinterpret_cast<const uint8_t*>(image.xrf.data()) + offset));
}

void SetXrefEntry(BaseImage& image, int32_t mfn, int32_t entry) {
  const size_t offset = XrefOffsetOf(mfn);
  // Growing to the end of the entry's own block keeps the file in whole blocks; blocks added
  // before it stay zero, their first 4 bytes included.
  const size_t block_end = (offset / sonda::kBlockBytes + 1) * sonda::kBlockBytes;
  if (image.xrf.size() < block_end) image.xrf.resize(block_end, '\0');
  PatchInt32(image.xrf, offset, entry, image.layout.order);
}

void SetControl(BaseImage& image, const sonda::ControlRecord& control) {
  image.control = control;
  uint8_t bytes[sonda::kControlBytes];
  sonda::EncodeControl(image.layout.order, control, bytes);
  PatchBytes(image.mst, 0, std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

void PatchBytes(std::string& file, size_t offset, std::string_view bytes) {
  // replace throws when the offset is past the end, so the string grows first: 3 bytes at offset
  // 10 of a 5-byte file make it 13 long, with bytes 5 to 9 zero.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
  file.replace(offset, bytes.size(), bytes);
}

void PatchInt16(std::string& file, size_t offset, int16_t value, sonda::ByteOrder order) {
  uint8_t bytes[2];
  sonda::Store16(order, bytes, uint16_t(value));
  PatchBytes(file, offset, std::string_view(reinterpret_cast<const char*>(bytes), 2));
}

void PatchInt32(std::string& file, size_t offset, int32_t value, sonda::ByteOrder order) {
  uint8_t bytes[4];
  sonda::Store32(order, bytes, uint32_t(value));
  PatchBytes(file, offset, std::string_view(reinterpret_cast<const char*>(bytes), 4));
}

void ResizeFile(std::string& file, size_t length) { file.resize(length, '\0'); }

void ChangeLeader(BaseImage& image, int32_t mfn, const LeaderChange& change) {
  if (mfn < 1 || size_t(mfn) > image.places.size() || image.places[size_t(mfn - 1)].block < 1) {
    Misused("a leader changed where the writer wrote no record", mfn);
  }
  const sonda::LeaderShape& shape = sonda::ShapeOf(image.layout.leader);
  const sonda::ByteOrder order = image.layout.order;
  // The start comes from image.places and not from the entry, so the leader is still found after
  // SetXrefEntry has aimed the entry elsewhere.
  const size_t at = sonda::MasterOffset(image.places[size_t(mfn - 1)]);
  if (at + shape.leader_bytes > image.mst.size()) Misused("a leader past the master file", mfn);
  uint8_t* leader = reinterpret_cast<uint8_t*>(image.mst.data()) + at;
  // A base beyond the leader means that a directory follows. No change below stores a new base, so
  // the test also holds after an earlier call altered the field count.
  const bool has_entry = sonda::LoadWidth(order, leader + shape.base_at, shape.base_width) >
                         shape.leader_bytes;  // read before the field count may change
  if (change.mfn) sonda::Store32(order, leader, uint32_t(*change.mfn));
  if (change.record_length) {
    sonda::StoreWidth(order, leader + shape.length_at, shape.length_width,
                      uint32_t(*change.record_length));
  }
  if (change.field_count) {
    sonda::Store16(order, leader + shape.field_count_at, uint16_t(*change.field_count));
  }
  if (change.status) sonda::Store16(order, leader + shape.status_at, uint16_t(*change.status));
  if (change.first_field_length && has_entry) {
    sonda::StoreWidth(order, leader + shape.leader_bytes + shape.entry_length_at, shape.entry_width,
                      uint32_t(*change.first_field_length));
  }
}

void ChangeLeaders(BaseImage& image, const LeaderChanges& changes) {
  for (const auto& [mfn, change] : changes) ChangeLeader(image, mfn, change);
}

BaseImage BuildBaseAt(const sonda::BasePlan& plan, const RecordPlaces& places) {
  if (places.empty()) return sonda::BuildBase(plan);
  const sonda::WriterLayout& layout = plan.layout;
  BaseImage image;
  image.layout = layout;
  image.error = sonda::CheckWriterLayout(layout);
  if (!image.error.empty()) return image;
  sonda::MemorySink xrf;
  sonda::XrefWriter entries;
  sonda::StartXref(entries, layout.order, xrf);
  const int32_t mfns = int32_t(plan.records.size());
  image.mst.assign(sonda::kControlAreaBytes, '\0');
  image.places.assign(plan.records.size(), MasterPlace{});
  int64_t fill = sonda::kControlAreaBytes;
  for (int32_t mfn = 1; mfn <= mfns; ++mfn) {
    const sonda::WriterRecord& r = plan.records[size_t(mfn - 1)];
    MasterPlace at;
    if (sonda::HasMasterRecord(r)) {
      // Only MFNs with a master record are looked up; a place given for any other MFN has no
      // effect.
      const auto placed = places.find(mfn);
      const int64_t start = placed != places.end()
                                ? int64_t(sonda::MasterOffset(placed->second))
                                : sonda::NextRecordStart(fill, plan.crossing, layout.leader);
      const int64_t length = sonda::WrittenRecordLength(layout, r);
      const std::string refusal =
          sonda::CheckRecordPlace(layout, start, length, r.fields.size(), r.xref_flags);
      // The check comes before the record is written, so a refused image keeps the earlier records
      // in mst and has an empty xrf.
      if (!refusal.empty()) {
        image.error = "refused at MFN " + std::to_string(mfn) + ": " + refusal;
        return image;
      }
      std::string bytes(size_t(length), '\0');
      sonda::EncodeRecord(layout, mfn, r, reinterpret_cast<uint8_t*>(bytes.data()));
      PatchBytes(image.mst, size_t(start), bytes);
      // The next record follows the one just written, not the highest byte used: a 60-byte record
      // placed at 1000 sets fill to 1060 even if an earlier one ended at 3000, and later records
      // may then overwrite it.
      fill = start + length;
      at = sonda::PlaceOfByte(start);
    }
    image.places[size_t(mfn - 1)] = at;
    // An MFN without a record gets an entry too, since entries are added in MFN order and a gap
    // would shift the later ones.
    sonda::AddXrefEntry(entries, sonda::XrefEntryFor(r, at, layout.shift));
  }
  ResizeFile(image.mst, size_t(RoundUpToBlock(int64_t(image.mst.size()))));
  SetControl(image, plan.control.value_or(sonda::ControlAfter(mfns, fill, plan.crossing, layout)));
  // The entries must be finished before the sink's bytes are moved into the image.
  sonda::FinishXref(entries, plan.extra_xref_blocks);
  image.xrf = std::move(xrf.bytes);
  return image;
}

}  // namespace sonda_test
