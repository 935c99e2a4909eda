// Opening and closing a base, and the values the check run asks for.
#include "base/base_handle.h"

#include <string>

#include "base/base_internal.h"

namespace sonda {
namespace {

// Built as a std::string, not a ShortText: a path and name of any length
// must not be cut into the name of some other file.
std::string BaseFileName(std::string_view path, std::string_view name, const char* extension) {
  std::string file(path);
  file += name;
  file += extension;
  return file;
}

void OpenFile(const std::string& name, RecordFile& file, ReadOrder order, uint32_t place) {
  int error = OpenRecordFile(name, file, order);
  if (error != 0) BaseFault(error, place);
}

// Detection reads the open files without moving the blocks the run reads,
// and without a fatal error: a failure that matters meets the run when it
// reads those bytes itself.
class OpenFilesSource final : public LayoutSource {
 public:
  explicit OpenFilesSource(BaseHandle& base) : base_(base) {}
  size_t ReadMaster(int64_t offset, uint8_t* out, size_t count) override {
    return PeekBytes(base_.master_file, offset, out, count);
  }
  size_t ReadXref(int64_t offset, uint8_t* out, size_t count) override {
    return PeekBytes(base_.xref_file, offset, out, count);
  }

 private:
  BaseHandle& base_;
};

}  // namespace

void OpenBase(std::string_view path, std::string_view name, BaseHandle& base) {
  if (base.is_open) CloseBase(base);
  base.open_path = path;
  base.window_block = 0;
  base.xref_block = 0;
  // The master file is read from start to end while the records are
  // examined; the cross-reference file 512 bytes for every 127 records.
  OpenFile(BaseFileName(path, name, ".MST"), base.master_file, ReadOrder::StraightOn,
           kPlaceOpenMaster);
  OpenFile(BaseFileName(path, name, ".XRF"), base.xref_file, ReadOrder::Scattered, kPlaceOpenXref);
  ReadMasterBlock(1, base);
  ReadXrefBlock(1, base);
  OpenFilesSource source(base);
  base.layout_choice = DetectLayout(source);
  SetReadLayout(base.layout_choice.layout, base);
  ReadControl(base);
  base.leader.mfn = 0;
  base.control_loaded = true;
  base.is_open = true;
}

int32_t NextMfn(const BaseHandle& base) { return base.next_mfn; }

void CloseBase(BaseHandle& base) {
  if (base.is_open) {
    KeepWindowCopy(base);  // the read-ahead goes with the file
    int error = CloseRecordFile(base.master_file);
    if (error != 0) BaseFault(error, kPlaceBaseClose);
    error = CloseRecordFile(base.xref_file);
    if (error != 0) BaseFault(error, kPlaceBaseClose);
  }
  base.is_open = false;
}

}  // namespace sonda
