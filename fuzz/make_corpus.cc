// sonda-fuzz-corpus DIR: writes the seed inputs of the three fuzz targets
// into DIR/base_reader, DIR/attributes and DIR/command_line. The bases come
// from the project's own writer; each seed is small, so that the fuzzer
// starts from every kind of record and damage without large inputs.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/base_damage.h"
#include "writer/base_writer.h"

namespace {

using sonda::BaseImage;
using sonda::BasePlan;
using sonda::MakeRecord;
using sonda::WriterStatus;

bool WriteSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

// The base reader's input: the master file's length in 4 bytes, the master
// file, then the cross-reference file.
std::string BaseInput(const BaseImage& image) {
  const uint32_t n = uint32_t(image.mst.size());
  std::string input;
  for (int i = 0; i < 4; ++i) input += char(n >> (8 * i));
  return input + image.mst + image.xrf;
}

BasePlan Mixed(bool cross_leaders, const sonda::WriterLayout& layout = {}) {
  BasePlan spec;
  spec.layout = layout;
  spec.crossing = cross_leaders ? sonda::LeaderCrossing::Anywhere : sonda::LeaderCrossing::Never;
  const WriterStatus statuses[] = {WriterStatus::Active, WriterStatus::Inactive,
                                   WriterStatus::Deleted, WriterStatus::Unused};
  for (int mfn = 1; mfn <= 12; ++mfn) {
    std::vector<sonda::WriterField> fields;
    for (int f = 0; f < mfn % 4 + 1; ++f) {
      fields.push_back(
          {int16_t(10 * (f + 1)), std::string(size_t(mfn * 9 + f * 5), char('a' + f))});
    }
    sonda::WriterRecord r = MakeRecord(fields, statuses[mfn % 4]);
    r.xref_flags = uint16_t(mfn % 3 == 0 ? sonda::kXrefNewFlag : 0);
    spec.records.push_back(r);
  }
  return spec;
}

std::vector<std::pair<std::string, std::string>> BaseSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  seeds.push_back({"mixed", BaseInput(sonda::BuildBase(Mixed(false)))});
  seeds.push_back({"mixed-cross-leaders", BaseInput(sonda::BuildBase(Mixed(true)))});
  seeds.push_back({"empty", BaseInput(sonda::BuildBase(BasePlan{}))});

  BasePlan wide;  // more directory entries and data than the handle keeps
  std::vector<sonda::WriterField> fields;
  for (int f = 1; f <= 210; ++f) fields.push_back({int16_t(f), std::string(size_t(f % 3), 'x')});
  wide.records.push_back(MakeRecord(fields));
  wide.records.push_back(MakeRecord({{1, std::string(600, 'y')}}));
  seeds.push_back({"wide-record", BaseInput(sonda::BuildBase(wide))});

  BasePlan odd;  // leaders near the window's end, entries aimed anywhere
  odd.records.push_back(MakeRecord({{7, "xyz"}}));
  odd.records.push_back(MakeRecord({{1, "a"}}));
  odd.records.push_back(MakeRecord({{2, "bb"}}));
  BaseImage image = sonda_test::BuildBaseAt(odd, {{1, sonda::MasterPlace{3, 507}}});
  sonda_test::ChangeLeader(image, 2, {.field_count = 5000});
  sonda_test::SetXrefEntry(image, 1, sonda::XrefEntryAt({2, 507}, false, 1024 + 512));
  sonda_test::SetXrefEntry(image, 3, sonda::XrefEntryAt({500, 12}));
  seeds.push_back({"odd-places", BaseInput(image)});

  BaseImage partial = sonda::BuildBase(Mixed(false));
  sonda_test::ResizeFile(partial.mst, partial.mst.size() - 100);
  seeds.push_back({"partial-block", BaseInput(partial)});

  BaseImage far = sonda::BuildBase(Mixed(false));
  sonda::ControlRecord control = far.control;
  control.next_mfn = 2147483647;
  sonda_test::SetControl(far, control);
  seeds.push_back({"next-mfn-far", BaseInput(far)});
  control.next_mfn = -2147483647 - 1;  // the first input that failed the target
  sonda_test::SetControl(far, control);
  seeds.push_back({"next-mfn-least", BaseInput(far)});

  // The other layouts, byte orders and shifts, leaders crossing block ends.
  const std::pair<const char*, sonda::WriterLayout> layouts[] = {
      {"aligned", {sonda::LeaderKind::A20, sonda::ByteOrder::Little, 0}},
      {"standard-big-endian", {sonda::LeaderKind::P18, sonda::ByteOrder::Big, 0}},
      {"large-packed-shift-3", {sonda::LeaderKind::F22, sonda::ByteOrder::Little, 3}},
      {"large-aligned-big-endian-shift-6", {sonda::LeaderKind::F24, sonda::ByteOrder::Big, 6}},
  };
  for (const auto& [name, layout] : layouts) {
    seeds.push_back({name, BaseInput(sonda::BuildBase(Mixed(true, layout)))});
  }
  // A record that fits two layouts: an inactive standard record of 26
  // fields whose first tag is 1.
  BasePlan two;
  std::vector<sonda::WriterField> many;
  for (int f = 0; f < 26; ++f) many.push_back({int16_t(f == 0 ? 1 : 10 + f), "xy"});
  two.records.push_back(MakeRecord(many, WriterStatus::Inactive));
  seeds.push_back({"fits-two-layouts", BaseInput(sonda::BuildBase(two))});
  return seeds;
}

const std::pair<const char*, const char*> kAttributeSeeds[] = {
    {"built-in", "23 98 59 47 121 6 23 6 7 15 113 71 0 139 157 110 111\r\n"},
    {"one-per-line", "$17\n$62\n$3B\n$2F\n$79\n6\n23\n6\n7\n15\n113\n71\n0\n-1\n+157\n256\n300\n"},
    {"ctrl-z", "1 2 3 4 5\x1A 6 7 8"},
    {"bad-token", "1 2 12a 4"},
    {"long-token", "000000000000000000000000000000000000000000000007 1"},
    {"range", "2147483647 -2147483648 $FFFFFFFF -$80000000 2147483648"},
};

// A literal with the zero bytes inside it that separate the arguments.
template <size_t N>
std::string Arguments(const char (&text)[N]) {
  return std::string(text, N - 1);
}

const std::pair<const char*, std::string> kCommandLineSeeds[] = {
    {"options", Arguments("C:\\BASES\\CDS\0report.txt\0INI=5\0FIM=$10\0VER=-1")},
    {"cases", Arguments("cds\0r\0ini=+7\0Fim=-$7FFFFFFF\0VER10\0XYZ=1\0IN")},
    {"numbers", Arguments(" \0INI=  -2147483648\0FIM=2147483648\0VER=$\0INI=-\0FIM=7x")},
};

bool MakeDir(const std::string& dir) { return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: sonda-fuzz-corpus DIR\n", stderr);
    return 2;
  }
  const std::string root = argv[1];
  bool ok = MakeDir(root);
  for (const char* target : {"base_reader", "attributes", "command_line"}) {
    ok = ok && MakeDir(root + "/" + target);
  }
  for (const auto& [name, bytes] : BaseSeeds())
    ok = ok && WriteSeed(root + "/base_reader", name, bytes);
  for (const auto& [name, text] : kAttributeSeeds)
    ok = ok && WriteSeed(root + "/attributes", name, text);
  for (const auto& [name, bytes] : kCommandLineSeeds) {
    ok = ok && WriteSeed(root + "/command_line", name, bytes);
  }
  if (!ok) std::perror("sonda-fuzz-corpus");
  return ok ? 0 : 1;
}
