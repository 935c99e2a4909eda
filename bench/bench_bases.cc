#include "bench_bases.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "bench_measure.h"
#include "support/base_damage.h"
#include "writer/base_files.h"

namespace sonda_bench {
namespace {

// Every so many MFNs one entry is damaged in one way.
constexpr int32_t kNearAimEvery = 97;    // at the record of the MFN 40 before
constexpr int32_t kFarAimEvery = 1009;   // at a record half the base away
constexpr int32_t kPastEndEvery = 4999;  // at a block past the end of the master file
constexpr int32_t kNoRuleEvery = 7919;   // block part 0 with an offset: meets no status rule

int32_t DamagedEntry(const sonda::BaseImage& sound, int32_t mfn, int32_t records,
                     int64_t mst_blocks) {
  const int shift = sound.layout.shift;
  if (mfn % kNoRuleEvery == 0) return 5;  // below d = 2048 >> shift for every shift
  if (mfn % kPastEndEvery == 0) {
    // A block past the end, or the last block an entry can name.
    const int64_t block = mst_blocks + 100;
    const int64_t most = int64_t(2147483647) / (2048 >> shift);
    return sonda::XrefEntryAt({int32_t(block < most ? block : most), 0}, false, 0, shift);
  }
  if (mfn % kFarAimEvery == 0)
    return sonda_test::XrefEntryOf(sound, (mfn - 1 + records / 2) % records + 1);
  if (mfn % kNearAimEvery == 0 && mfn > 40) return sonda_test::XrefEntryOf(sound, mfn - 40);
  return sonda_test::XrefEntryOf(sound, mfn);
}

bool Damage(const std::string& stem, int32_t records, const sonda::WriterLayout& layout) {
  const int64_t mst_blocks = FileBytes(stem + ".MST") / sonda::kBlockBytes;
  sonda::BaseImage image;
  image.layout = layout;
  {
    std::ifstream in(stem + ".XRF", std::ios::binary);
    image.xrf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const sonda::BaseImage sound = image;
  for (int32_t mfn = 1; mfn <= records; ++mfn) {
    sonda_test::SetXrefEntry(image, mfn, DamagedEntry(sound, mfn, records, mst_blocks));
  }
  std::ofstream out(stem + ".XRF", std::ios::binary | std::ios::trunc);
  out.write(image.xrf.data(), std::streamsize(image.xrf.size()));
  out.close();
  return bool(out);
}

std::string Generate(const std::string& dir, const std::string& name, int32_t records,
                     BaseKind kind, const sonda::WriterLayout& layout) {
  sonda::GeneratorOptions spec;
  spec.layout = layout;
  spec.records = records;
  spec.field_bytes = 200;
  spec.inactive_percent = 5;
  spec.deleted_percent = 3;
  spec.unused_percent = 2;
  spec.crossing =
      kind == BaseKind::Damaged ? sonda::LeaderCrossing::Anywhere : sonda::LeaderCrossing::Never;
  std::string error = sonda::GenerateBase(spec, dir, name);
  if (error.empty() && kind == BaseKind::Damaged && !Damage(dir + "/" + name, records, layout)) {
    error = "cannot damage " + dir + "/" + name + ".XRF";
  }
  return error;
}

}  // namespace

const char* KindName(BaseKind kind) { return kind == BaseKind::Sound ? "sound" : "damaged"; }

bool LayoutFromLabel(const std::string& label, sonda::WriterLayout& layout) {
  layout = sonda::WriterLayout{};
  if (!sonda::LeaderFromCode(label.substr(0, 3), layout.leader)) return false;
  std::string rest = label.substr(3);
  if (rest.rfind("-be", 0) == 0) {
    layout.order = sonda::ByteOrder::Big;
    rest = rest.substr(3);
  }
  if (rest.empty()) return true;
  if (rest.size() != 3 || rest[0] != '-' || rest[1] != 's' || rest[2] < '0' ||
      rest[2] > char('0' + sonda::kMaxShift)) {
    return false;
  }
  layout.shift = rest[2] - '0';
  return true;
}

std::string MakeBase(const std::string& dir, int32_t records, BaseKind kind,
                     const sonda::WriterLayout& layout, BenchBase& base) {
  const std::string name = std::string(KindName(kind)) + std::to_string(records) + "-" +
                           sonda::WriterLayoutLabel(layout);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    const std::string error = Generate(dir, name, records, kind, layout);
    if (!error.empty()) std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
    std::fflush(stderr);
    _exit(error.empty() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "cannot write the base " + dir + "/" + name;
  }
  base.kind = kind;
  base.layout = layout;
  base.records = records;
  base.stem = dir + "/" + name;
  base.bytes = FileBytes(base.stem + ".MST") + FileBytes(base.stem + ".XRF");
  return "";
}

std::string MakeBaseDirectory(const std::string& dir, int count, int32_t records,
                              int damaged_every) {
  ::mkdir(dir.c_str(), 0755);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "/b%05d", i);
      const std::string sub = dir + name;
      ::mkdir(sub.c_str(), 0755);
      const bool damaged = damaged_every > 0 && i % damaged_every == damaged_every / 2;
      const std::string error =
          Generate(sub, "BASE", records, damaged ? BaseKind::Damaged : BaseKind::Sound, {});
      if (!error.empty()) {
        std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
        std::fflush(stderr);
        _exit(1);
      }
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "cannot write the bases of " + dir;
  }
  return "";
}

}  // namespace sonda_bench
