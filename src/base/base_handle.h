// Master file access: the one record through which a CDS/ISIS database (a
// master file NAME.MST and a cross-reference file NAME.XRF) is read, and the
// operations the check run calls on it. The base is only ever read.
//
// Every failure ends the program through RuntimeError with a place in module
// kModuleBase (error_places.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/layout.h"
#include "files/files.h"
#include "text/short_text.h"

namespace sonda {

// One gathered field: its bytes are field_data[start .. start + length - 1].
struct FieldEntry {
  int16_t tag = 0;
  uint16_t start = 0;
  int32_t length = 0;
};

constexpr int kWindowBytes = 2 * kBlockBytes;  // window positions 1 to 1024
constexpr int kDirectoryEntries = 200;  // directory[1..200]
constexpr int kFieldEntries = 100;      // field_table[1..100]
constexpr int kFieldDataBytes = 8000;   // field_data[1..8000]; cell 0 holds the field count

struct BaseHandle {
  bool is_open = false;
  std::string open_path;
  int32_t window_block = 0;  // master block in the first half of `window`
  int32_t xref_block = 0;    // cross-reference block in `xref_buffer`
  RecordFile master_file;
  RecordFile xref_file;
  // Two consecutive master blocks: window_block, then the block after it.
  // Where both lie whole in the file, `window` points at them in the master
  // file's read-ahead, so moving the window copies nothing; otherwise (zeros,
  // the defaults, a last block alone) at window_copy. Read-only either way.
  const uint8_t* window = window_copy;
  uint8_t window_copy[kWindowBytes] = {};
  uint8_t xref_buffer[kBlockBytes] = {};

  // Field data of the record last read (GatherFields).
  uint16_t data_next = 1;  // next free cell of field_data
  int32_t data_length = 0;
  uint8_t field_data[kFieldDataBytes + 1] = {};
  FieldEntry field_table[kFieldEntries + 1] = {};  // entries 1..100
  uint8_t field_table_used = 0;  // entries above it are all zeros

  // Control record (first 16 bytes of master block 1).
  int32_t current_block = 0;  // equals window_block once a block has been read
  int32_t control_number = 0;
  int32_t next_mfn = 0;
  int32_t next_block = 0;
  int16_t next_offset = 0;
  int16_t control_word = 0;
  uint8_t spare[16] = {};

  uint8_t xref_slot = 0;  // 1..127: slot of the MFN last looked up

  // Current record: leader, where its field data begin, its directory.
  RecordLeader leader;
  int32_t data_offset = 0;  // L + D * field_count
  DirectoryEntry directory[kDirectoryEntries + 1] = {};  // entries 1..200

  // Location of the MFN last looked up.
  int16_t slot_copy = 0;
  int32_t mst_block = 0;   // master block where the record begins
  int16_t mst_offset = 0;  // window position (1..1024) of its first byte
  uint8_t offset_fold = 0; // 0, 1 or 2: whether 0, 512 or 1024 was taken off
  RecordStatus record_status = RecordStatus::NotInBase;
  bool control_loaded = false;  // set by the first OpenBase of the handle

  // How the base is read, as OpenBase found it.
  LayoutChoice layout_choice;
  BaseLayout layout;        // layout_choice.layout
  uint8_t reader_index = 0; // 0 for the standard layout, else 1 + 2 * leader + byte order

  BaseHandle() = default;
  // `window` may point into the handle itself: a copy would share it.
  BaseHandle(const BaseHandle&) = delete;
  BaseHandle& operator=(const BaseHandle&) = delete;
};

// Opens path + name + ".MST" and path + name + ".XRF" (name keeps its case; a
// backslash in the path stands for '/'; a name that differs only in letter
// case is found), loads block 1 of each, detects the base's layout (no
// failure of that reading is fatal: what cannot be read fits no layout) and
// reads the control record in it. An open handle is closed first. The names
// are used whole.
void OpenBase(std::string_view path, std::string_view name, BaseHandle& base);
inline void OpenBase(const ShortText& path, const ShortText& name, BaseHandle& base) {
  OpenBase(View(path), View(name), base);
}

// The control record's next MFN.
int32_t NextMfn(const BaseHandle& base);

// What detection chose when the base was opened.
inline const LayoutChoice& BaseLayoutChoice(const BaseHandle& base) { return base.layout_choice; }

// Looks `mfn` up and reads its leader and directory (and, unless
// `leader_only`, its field data) into the handle. An MFN below 1 or above
// next_mfn is NotInBase with mst_block and mst_offset 0, and leaves the
// rest of the handle as it was. REQUIRES: the base is open.
void ReadRecord(int32_t mfn, bool leader_only, BaseHandle& base);

// The status of the MFN of the last ReadRecord.
inline RecordStatus CurrentStatus(const BaseHandle& base) { return base.record_status; }

// Closes both files when the base is open; does nothing otherwise.
void CloseBase(BaseHandle& base);

}  // namespace sonda
