// The salvage of any master and cross-reference bytes, split as for the
// base reader (the first 4 bytes, little-endian, give the master file's
// length modulo what is left). It must end, never by a fatal error: the
// copy written (status 0 to 2) scans clean, holds one outcome per MFN, and
// salvaged again keeps every MFN and gives the same bytes; every field taken
// lies inside the source's master file; the source is unchanged; a copy not
// written (status 3 or 4) leaves no file.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "salvage/salvage_run.h"

namespace {

using sonda_fuzz::Require;

std::string Contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const char* path) { return ::access(path, F_OK) == 0; }

// Every field the recovery takes lies inside the master file it read.
class FieldsInside final : public sonda::SalvageListener {
 public:
  void Planned(const sonda::SalvageReport& report) override { size_ = report.source_master_bytes; }
  void Chosen(const sonda::Recovery&, const sonda::MfnChoice& choice, sonda::MasterPlace) override {
    for (const sonda::FieldPlace& f : choice.fields) {
      Require(f.length >= 0 && f.at >= sonda::kControlAreaBytes && f.at <= size_ - f.length);
    }
    ++chosen;
  }
  int64_t chosen = 0;

 private:
  int64_t size_ = 0;
};

sonda::SalvageReport Salvage(const char* base, const char* copy, FieldsInside* listener) {
  sonda::SalvageOptions options;
  options.base = base;
  options.newbase = copy;
  sonda::SalvageReport report;
  sonda::RunSalvage(options, listener, report);
  return report;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  sonda_fuzz::EnterScratchDirectory("salvage");
  for (const char* name : {"C.MST", "C.XRF", "D.MST", "D.XRF"}) ::unlink(name);
  const sonda_fuzz::BaseBytes source = sonda_fuzz::WriteBaseFiles(data, size);
  FieldsInside fields;
  const sonda::SalvageReport first = Salvage("F", "C", &fields);
  Require(Contents("F.MST") ==
          std::string(reinterpret_cast<const char*>(source.master), source.master_size));
  Require(Contents("F.XRF") ==
          std::string(reinterpret_cast<const char*>(source.xref), source.xref_size));
  if (first.status >= sonda::kSalvageFailed) {
    Require(first.status == sonda::kSalvageFailed || first.status == sonda::kSalvageUsage);
    Require(!first.message.empty() && !first.written);
    Require(!Exists("C.MST") && !Exists("C.XRF"));
    return 0;
  }
  Require(first.written && first.message.empty());
  int64_t outcomes = 0;
  for (int64_t n : first.outcomes) outcomes += n;
  Require(outcomes == first.plan.highest && fields.chosen == first.plan.highest);
  const sonda::SalvageReport second = Salvage("C", "D", nullptr);
  Require(second.status == sonda::kSalvageKept);
  Require(Contents("C.MST") == Contents("D.MST") && Contents("C.XRF") == Contents("D.XRF"));
  return 0;
}
