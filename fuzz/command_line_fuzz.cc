// The command line's rules and the report's lines on any bytes. The input,
// cut at every zero byte, gives the arguments: each is read as an option and
// its value as a number, and the first is split into path and base name.
// Its first 30 bytes (zero-padded) give the values of one report line and
// the header. Each result is held against a plain model of the rule.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "run/command_line.h"
#include "run/report.h"
#include "text/short_text.h"

namespace {

using sonda_fuzz::Require;

int DigitOf(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks, a sign, decimal digits or "$" and hex digits to the end; 0 for
// anything else or a number out of range.
int32_t ModelNumber(std::string_view value) {
  size_t pos = value.find_first_not_of(' ');
  if (pos == std::string_view::npos) return 0;
  bool negative = false;
  if (value[pos] == '+' || value[pos] == '-') negative = value[pos++] == '-';
  const bool hex = pos < value.size() && value[pos] == '$';
  if (hex) ++pos;
  if (pos == value.size()) return 0;
  uint64_t magnitude = 0;
  for (; pos < value.size(); ++pos) {
    const int digit = DigitOf(value[pos], hex);
    if (digit < 0) return 0;
    magnitude = magnitude * (hex ? 16 : 10) + uint64_t(digit);
    if (magnitude > 0xFFFFFFFFull) return 0;
  }
  if (hex) return int32_t(negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude));
  const int64_t signed_value = negative ? -int64_t(magnitude) : int64_t(magnitude);
  if (signed_value < INT32_MIN || signed_value > INT32_MAX) return 0;
  return int32_t(signed_value);
}

void CheckOption(const sonda::ShortText& argument) {
  std::string upper(sonda::View(argument));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  sonda::RunSettings before;
  before.first_mfn = 11;
  before.last_mfn = 22;
  before.progress_interval = 33;
  sonda::RunSettings settings = before;
  const bool known = sonda::ReadOption(argument, settings);
  const std::string name = upper.substr(0, 3);
  const int32_t value = upper.size() > 4 ? ModelNumber(std::string_view(upper).substr(4)) : 0;
  sonda::RunSettings expected = before;
  bool expected_known = upper.size() >= 3;
  if (expected_known && name == "VER") {
    expected.progress_interval = value;
  } else if (expected_known && name == "INI") {
    expected.first_mfn = value;
  } else if (expected_known && name == "FIM") {
    expected.last_mfn = value;
  } else {
    expected_known = false;
  }
  Require(known == expected_known);
  Require(settings.first_mfn == expected.first_mfn);
  Require(settings.last_mfn == expected.last_mfn);
  Require(settings.progress_interval == expected.progress_interval);
}

void CheckSplit(const sonda::ShortText& argument) {
  sonda::RunSettings settings;
  sonda::SplitBaseArgument(sonda::View(argument), settings);
  const std::string& path = settings.base_path;
  const std::string& name = settings.base_name;
  Require(path + name == std::string(sonda::View(argument)));
  Require(name.find('\\') == std::string::npos);
  Require(path.empty() || path.back() == '\\');
}

int32_t Int32At(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

int16_t Int16At(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

void CheckReport(const uint8_t* data, size_t size) {
  uint8_t v[30] = {};
  std::memcpy(v, data, size < sizeof v ? size : sizeof v);
  // The record length's low half in bytes 6-7, its high half in 26-27.
  const int32_t record_length = int32_t(uint32_t(uint16_t(Int16At(v + 6))) |
                                        uint32_t(uint16_t(Int16At(v + 26))) << 16);
  const sonda::ReportValues values{Int32At(v), Int16At(v + 4),  record_length, v[8],
                                   v[9],       Int32At(v + 10), Int16At(v + 14)};
  char line[sonda::kReportLineMax + 1];
  std::memset(line, 0x55, sizeof line);
  const size_t length = sonda::FormatReportLine(values, line);
  Require(length <= sonda::kReportLineMax);
  Require(uint8_t(line[sonda::kReportLineMax]) == 0x55);
  static const char* const kWords[] = {" ATIVO ", "INATIVO", " DELET ", " FORAB "};
  char expected[256];
  const int n = std::snprintf(
      expected, sizeof expected, "%8d%10d/%-10d          %s     %u-%d,%d.\r\n", values.mfn,
      values.field_count, values.record_length, values.status < 4 ? kWords[values.status] : "",
      unsigned(values.slot), values.block, values.offset);
  Require(size_t(n) == length && std::memcmp(line, expected, length) == 0);

  char header[256];
  const int32_t next_block = Int32At(v + 16);
  const int16_t next_offset = Int16At(v + 20);
  const int32_t next_mfn = Int32At(v + 22);
  const size_t header_length = sonda::FormatReportHeader(next_block, next_offset, next_mfn, header);
  char expected_header[512];
  const int m = std::snprintf(
      expected_header, sizeof expected_header,
      "Prox. Bloco/off :%d/%d\r\nProx. MFN       :%d\r\n\r\n"
      "    MFN        Campos/Tamanho         Situacao           mat-XBloc,Xoff\r\n \r\n",
      next_block, next_offset, next_mfn);
  Require(size_t(m) == header_length && header_length <= sizeof header &&
          std::memcmp(header, expected_header, header_length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  bool first = true;
  while (start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    // As the platform gives an argument: its first 255 bytes.
    const sonda::ShortText argument = sonda::MakeText(input.substr(start, end - start));
    if (first) CheckSplit(argument);
    first = false;
    CheckOption(argument);
    Require(sonda::OptionNumber(argument) == ModelNumber(sonda::View(argument)));
    start = end + 1;
  }
  CheckReport(data, size);
  return 0;
}
