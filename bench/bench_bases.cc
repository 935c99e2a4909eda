#include "bench_bases.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "basewriter/base_writer.h"
#include "bench_measure.h"

namespace sonda_bench {
namespace {

// Every so many MFNs one entry is damaged in one way.
constexpr int32_t kNearAimEvery = 97;    // at the record of the MFN 40 before
constexpr int32_t kFarAimEvery = 1009;   // at a record half the base away
constexpr int32_t kPastEndEvery = 4999;  // at a block past the end of the master file
constexpr int32_t kNoRuleEvery = 7919;   // block part 0 with an offset: meets no status rule

int32_t EntryOf(const std::string& xrf, int32_t mfn) {
  const size_t offset = size_t((mfn - 1) / sonda::kWriterSlots) * sonda::kWriterBlockBytes +
                        size_t(4 * ((mfn - 1) % sonda::kWriterSlots + 1));
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(xrf[offset + size_t(i)]);
  return int32_t(value);
}

int32_t DamagedEntry(const std::string& xrf, int32_t mfn, int32_t records, int64_t mst_blocks) {
  if (mfn % kNoRuleEvery == 0) return 5;
  if (mfn % kPastEndEvery == 0) return int32_t((mst_blocks + 100) * 2048);
  if (mfn % kFarAimEvery == 0) return EntryOf(xrf, (mfn - 1 + records / 2) % records + 1);
  if (mfn % kNearAimEvery == 0 && mfn > 40) return EntryOf(xrf, mfn - 40);
  return EntryOf(xrf, mfn);
}

bool Damage(const std::string& stem, int32_t records) {
  const int64_t mst_blocks = FileBytes(stem + ".MST") / sonda::kWriterBlockBytes;
  sonda::BaseImage image;
  {
    std::ifstream in(stem + ".XRF", std::ios::binary);
    image.xrf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string sound = image.xrf;
  for (int32_t mfn = 1; mfn <= records; ++mfn) {
    sonda::SetXrefEntry(image, mfn, DamagedEntry(sound, mfn, records, mst_blocks));
  }
  std::ofstream out(stem + ".XRF", std::ios::binary | std::ios::trunc);
  out.write(image.xrf.data(), std::streamsize(image.xrf.size()));
  out.close();
  return bool(out);
}

std::string Generate(const std::string& dir, const std::string& name, int32_t records,
                     BaseKind kind) {
  sonda::GeneratorSpec spec;
  spec.records = records;
  spec.field_bytes = 200;
  spec.inactive_percent = 5;
  spec.deleted_percent = 3;
  spec.unused_percent = 2;
  spec.cross_leaders = kind == BaseKind::Damaged;
  std::string error = sonda::GenerateBase(spec, dir, name);
  if (error.empty() && kind == BaseKind::Damaged && !Damage(dir + "/" + name, records)) {
    error = "cannot damage " + dir + "/" + name + ".XRF";
  }
  return error;
}

}  // namespace

const char* KindName(BaseKind kind) { return kind == BaseKind::Sound ? "sound" : "damaged"; }

std::string MakeBase(const std::string& dir, int32_t records, BaseKind kind, BenchBase& base) {
  const std::string name = std::string(KindName(kind)) + std::to_string(records);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    const std::string error = Generate(dir, name, records, kind);
    if (!error.empty()) std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
    std::fflush(stderr);
    _exit(error.empty() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "cannot write the base " + dir + "/" + name;
  }
  base.kind = kind;
  base.records = records;
  base.stem = dir + "/" + name;
  base.bytes = FileBytes(base.stem + ".MST") + FileBytes(base.stem + ".XRF");
  return "";
}

}  // namespace sonda_bench
