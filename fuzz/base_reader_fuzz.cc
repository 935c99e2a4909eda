// The base reader on any master and cross-reference bytes. The input is
// split into the two files: its first 4 bytes (little-endian) give the
// length of the master file, taken modulo what is left; the rest is the
// cross-reference file. The pair is opened and every MFN from -1 to just
// past the control record's next MFN (bounded) is read, with a few far ones,
// in the layout detection chose (which a detection over the same bytes in
// memory must choose too); then the first MFNs again in each of the eight
// leader layouts and byte orders, with the shift that the high byte of the
// first 4 bytes gives (modulo 7). A read may only end in runtime error 100
// or 215 of master file access, and what it leaves in the handle must lie
// within the handle's tables.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_handle.h"
#include "base/base_internal.h"
#include "base/layout.h"
#include "fuzz_fatal.h"
#include "fuzz_support.h"

namespace {

constexpr int32_t kMfnBound = 600;     // MFNs read in order, at most
constexpr int32_t kLayoutMfnBound = 40;  // and in each other layout

// The two files in memory, as a caller other than the classic run gives
// detection its bytes.
class MemorySource final : public sonda::LayoutSource {
 public:
  MemorySource(const uint8_t* mst, size_t mst_size, const uint8_t* xrf, size_t xrf_size)
      : mst_(mst), mst_size_(mst_size), xrf_(xrf), xrf_size_(xrf_size) {}
  size_t ReadMaster(int64_t offset, uint8_t* out, size_t count) override {
    return Copy(mst_, mst_size_, offset, out, count);
  }
  size_t ReadXref(int64_t offset, uint8_t* out, size_t count) override {
    return Copy(xrf_, xrf_size_, offset, out, count);
  }

 private:
  static size_t Copy(const uint8_t* file, size_t size, int64_t offset, uint8_t* out, size_t count) {
    if (offset < 0 || uint64_t(offset) >= size) return 0;
    const size_t n = count < size - size_t(offset) ? count : size - size_t(offset);
    std::memcpy(out, file + offset, n);
    return n;
  }
  const uint8_t* mst_;
  size_t mst_size_;
  const uint8_t* xrf_;
  size_t xrf_size_;
};

sonda::LayoutChoice g_memory_choice;  // detection over the input in memory
uint8_t g_every_layout_shift = 0;

using sonda_fuzz::Require;

// What any ReadRecord must leave, whatever the files hold.
void CheckHandle(const sonda::BaseHandle& base) {
  Require(uint8_t(base.record_status) <= uint8_t(sonda::RecordStatus::NotInBase));
  Require(base.xref_slot <= sonda::kXrefEntriesPerBlock);
  Require(base.mst_offset >= 0 && base.mst_offset <= sonda::kWindowBytes);
  Require(base.offset_fold <= 2);
  Require(base.data_next >= 1 && base.data_next <= sonda::kFieldDataBytes + 1);
  for (int j = 1; j <= sonda::kFieldEntries; ++j) {
    const sonda::FieldEntry& field = base.field_table[j];
    if (field.length <= 0) continue;
    Require(field.start >= 1);
    Require(int32_t(field.start) + field.length <= int32_t(base.data_next));
  }
}

void ReadAndCheck(int32_t mfn, bool leader_only, sonda::BaseHandle& base) {
  sonda::ReadRecord(mfn, leader_only, base);
  CheckHandle(base);
}

// The first MFNs in every reader, whatever detection chose.
void ReadInEveryLayout(sonda::BaseHandle& base) {
  const sonda::BaseLayout chosen = base.layout;
  const int32_t next_mfn = sonda::NextMfn(base);
  const int32_t last = next_mfn < kLayoutMfnBound ? next_mfn : kLayoutMfnBound;
  for (int k = 0; k < sonda::kLeaderKinds; ++k) {
    for (sonda::ByteOrder order : {sonda::ByteOrder::Little, sonda::ByteOrder::Big}) {
      sonda::SetReadLayout(sonda::BaseLayout{sonda::LeaderKind(k), order, g_every_layout_shift}, base);
      for (int32_t mfn = 1; mfn <= last + 1; ++mfn) ReadAndCheck(mfn, false, base);
    }
  }
  sonda::SetReadLayout(chosen, base);
}

void ReadBase(sonda::BaseHandle& base) {
  sonda::OpenBase(sonda::ShortText{}, sonda::MakeText("F"), base);
  Require(base.layout == g_memory_choice.layout);
  Require(base.layout_choice.outcome == g_memory_choice.outcome);
  const int32_t next_mfn = sonda::NextMfn(base);
  const int32_t last = next_mfn < kMfnBound ? next_mfn : kMfnBound;
  for (int32_t mfn = -1; mfn <= last + 1; ++mfn) ReadAndCheck(mfn, false, base);
  const int64_t far[] = {INT_MAX, INT_MIN, next_mfn, int64_t(next_mfn) - 1, 254, 128, 1};
  for (int64_t mfn : far) {
    if (mfn >= INT_MIN) ReadAndCheck(int32_t(mfn), true, base);
  }
  ReadInEveryLayout(base);
  // A second open of the same handle takes the other road for an empty
  // master file (no defaults any more).
  sonda::OpenBase(sonda::ShortText{}, sonda::MakeText("F"), base);
  ReadAndCheck(1, false, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  sonda_fuzz::EnterScratchDirectory("base");
  const sonda_fuzz::BaseBytes files = sonda_fuzz::WriteBaseFiles(data, size);
  MemorySource memory(files.master, files.master_size, files.xref, files.xref_size);
  g_memory_choice = sonda::DetectLayout(memory);
  g_every_layout_shift = uint8_t(data[3] % (sonda::kMaxShift + 1));  // the split's high byte

  sonda::BaseHandle* base = new sonda::BaseHandle();
  sonda::SetRuntimeErrorHook(sonda_fuzz::JumpBack);
  if (setjmp(sonda_fuzz::g_fatal.back) == 0) {
    ReadBase(*base);
  } else {
    const int code = sonda_fuzz::g_fatal.code;
    Require(code == sonda::kErrDiskRead || code == sonda::kErrOverflow);
    Require(sonda_fuzz::g_fatal.place >> 16 == sonda::kModuleBase);
  }
  sonda::SetRuntimeErrorHook(nullptr);
  // A fault may have come between opening the files and marking the base
  // open: close them directly.
  sonda::CloseRecordFile(base->master_file);
  sonda::CloseRecordFile(base->xref_file);
  delete base;
  return 0;
}
