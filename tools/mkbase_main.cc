// sonda-mkbase DIR NAME [--records N] [--field-bytes B] [--inactive P]
//              [--deleted P] [--unused P] [--seed S]
//              [--cisis-crossing | --cross-leaders]
//              [--layout P18|A20|F22|F24] [--byte-order little|big] [--shift S]
// sonda-mkbase --help
// Writes DIR/NAME.MST and DIR/NAME.XRF with N generated records.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "writer/base_files.h"

namespace {

// Turns a command line into a GeneratorOptions and hands it to GenerateBase, which writes the
// base. main looks for a help request first, takes two positional arguments, then walks the
// options, checking each value as it is read. A bad argument ends the process inside Usage, so
// generation starts only after the whole line has been accepted. The exit status is 0 for success
// or help, 1 when generation fails and 2 for a bad command line.
const char kUsage[] =
    "usage: sonda-mkbase DIR NAME [--records N] [--field-bytes B] [--inactive P]\n"
    "                    [--deleted P] [--unused P] [--seed S]\n"
    "                    [--cisis-crossing | --cross-leaders]\n"
    "                    [--layout P18|A20|F22|F24] [--byte-order little|big] [--shift S]\n"
    "  N records (default 100) of B bytes of field data (default 200); P are\n"
    "  percentages of the MFNs that are inactive, deleted or unused. The layout\n"
    "  (default P18: 18-byte leaders), byte order (default little) and shift\n"
    "  (0 to 6, default 0) are those of the files written; a base larger than\n"
    "  its layout can address (512 MiB * 2^shift) is refused.\n"
    "  A leader never crosses a block end unless told:\n"
    "  --cisis-crossing  as the ISIS C library places records: only a leader's\n"
    "                    last 4 bytes may lie in the next block (records start\n"
    "                    up to byte 498, 496, 494, 492 of a block for 18, 20,\n"
    "                    22, 24-byte leaders)\n"
    "  --cross-leaders   anywhere (starts up to byte 510): damage that the ISIS\n"
    "                    C library refuses to read\n";

// A null problem prints the usage text alone. Callers depend on this not returning: the code after
// a failed check carries on as if the value were good.
[[noreturn]] void Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "sonda-mkbase: %s\n", problem);
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// Asked for with --help: the usage on standard output, and success.
bool AskedForHelp(const char* argument) { return std::strcmp(argument, "--help") == 0; }

[[noreturn]] void Help() {
  std::fputs(kUsage, stdout);
  std::exit(0);
}

// Both bounds are inclusive, and `option` serves only to name the culprit in the message.
long long WholeNumber(const char* option, const char* text, long long low, long long high) {
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale value would make a good number
  // look bad.
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  // `end == text` catches text with no digits, and `*end` catches a tail, as in "12x".
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    std::string problem = std::string("bad value for ") + option + ": " + text;
    Usage(problem.c_str());
  }
  return value;
}

double Percentage(const char* option, const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // The range test is negated so that "nan", which strtod accepts and which fails every
  // comparison, is refused too.
  if (end == text || *end != '\0' || !(value >= 0 && value <= 100)) {
    std::string problem = std::string("bad percentage for ") + option + ": " + text;
    Usage(problem.c_str());
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the count check, so that `--help` as the sole argument exits with 0 instead of 2.
  for (int i = 1; i < argc && i < 3; ++i) {
    if (AskedForHelp(argv[i])) Help();  // in the place of DIR or NAME
  }
  if (argc < 3) Usage(nullptr);
  sonda::GeneratorOptions options;
  // GeneratorOptions itself starts at 0 records, so the default that the usage text promises is
  // set here.
  options.records = 100;
  for (int i = 3; i < argc; ++i) {
    const char* option = argv[i];
    if (AskedForHelp(option)) Help();
    const bool cisis = std::strcmp(option, "--cisis-crossing") == 0;
    if (cisis || std::strcmp(option, "--cross-leaders") == 0) {
      const sonda::LeaderCrossing crossing =
          cisis ? sonda::LeaderCrossing::LastFourBytes : sonda::LeaderCrossing::Anywhere;
      // Never counts as not chosen yet; repeating the same option is accepted.
      if (options.crossing != sonda::LeaderCrossing::Never && options.crossing != crossing) {
        Usage("--cisis-crossing and --cross-leaders exclude each other");
      }
      options.crossing = crossing;
      // These two options take no value, so the loop moves on before the next argument would be
      // consumed as one.
      continue;
    }
    if (i + 1 >= argc) Usage((std::string("missing value for ") + option).c_str());
    // Whatever follows is taken as the value, even another option: `--seed --help` is reported as
    // a bad seed.
    const char* value = argv[++i];
    if (std::strcmp(option, "--layout") == 0) {
      if (!sonda::LeaderFromCode(value, options.layout.leader)) {
        Usage((std::string("unknown layout ") + value).c_str());
      }
    } else if (std::strcmp(option, "--byte-order") == 0) {
      if (std::strcmp(value, "little") == 0) {
        options.layout.order = sonda::ByteOrder::Little;
      } else if (std::strcmp(value, "big") == 0) {
        options.layout.order = sonda::ByteOrder::Big;
      } else {
        Usage((std::string("unknown byte order ") + value).c_str());
      }
    } else if (std::strcmp(option, "--shift") == 0) {
      options.layout.shift = int(WholeNumber(option, value, 0, sonda::kMaxShift));
    } else if (std::strcmp(option, "--records") == 0) {
      // The limit is one below the int32_t maximum, so the MFN after the last record still fits.
      options.records = int32_t(WholeNumber(option, value, 0, 2147483646));
    } else if (std::strcmp(option, "--field-bytes") == 0) {
      options.field_bytes = int32_t(WholeNumber(option, value, 0, 30000));
    } else if (std::strcmp(option, "--inactive") == 0) {
      options.inactive_percent = Percentage(option, value);
    } else if (std::strcmp(option, "--deleted") == 0) {
      options.deleted_percent = Percentage(option, value);
    } else if (std::strcmp(option, "--unused") == 0) {
      options.unused_percent = Percentage(option, value);
    } else if (std::strcmp(option, "--seed") == 0) {
      options.seed = uint64_t(WholeNumber(option, value, 0, 0x7FFFFFFFFFFFFFFFll));
    } else {
      Usage((std::string("unknown option ") + option).c_str());
    }
  }
  // Checked after the loop because options come in any order and each share may pass alone: 50, 40
  // and 20 make 110 and are refused, while exactly 100 is allowed.
  if (options.inactive_percent + options.deleted_percent + options.unused_percent > 100) {
    Usage("the percentages add up to more than 100");
  }
  std::string error = sonda::GenerateBase(options, argv[1], argv[2]);
  if (!error.empty()) {
    std::fprintf(stderr, "sonda-mkbase: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
