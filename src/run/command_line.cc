#include "run/command_line.h"

#include "banner/banner.h"
#include "console/console.h"
#include "platform/args.h"
#include "platform/fatal.h"
#include "text/text_utils.h"

namespace sonda {

void ShowUsage() {
  ShowBanner(MakeText("SONDAMF"));
  ConsoleWriteLn();
  ConsoleWrite(MakeText("Sintaxe: SONDA caminho\\nome-base Arq-saida [INI=mfn-inicial"));
  ConsoleWriteLn();
  ConsoleWrite(MakeText("             [FIM=mfn-final] [VER=n]"));
  ConsoleWriteLn();
  ExitProgram(1);
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t OptionNumber(const ShortText& value) {
  int pos = 1;
  const int length = value.length;
  while (pos <= length && CharAt(value, pos) == ' ') ++pos;
  bool negative = false;
  if (pos <= length && (CharAt(value, pos) == '+' || CharAt(value, pos) == '-')) {
    negative = CharAt(value, pos) == '-';
    ++pos;
  }
  bool hex = pos <= length && CharAt(value, pos) == '$';
  if (hex) ++pos;
  if (pos > length) return 0;  // empty, a sign alone, "$" alone
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  const int base = hex ? 16 : 10;
  uint64_t magnitude = 0;
  for (; pos <= length; ++pos) {
    int digit = hex ? HexDigit(CharAt(value, pos)) : HexDigit(CharAt(value, pos));
    if (digit < 0 || digit >= base) return 0;
    magnitude = magnitude * uint64_t(base) + uint64_t(digit);
    if (magnitude > limit) return 0;
  }
  // Hexadecimal is a 32-bit pattern read as signed; a "-" negates it in the
  // same 32 bits, as the original's arithmetic did.
  uint32_t bits = uint32_t(magnitude);
  if (negative) bits = 0u - bits;
  return int32_t(bits);
}

bool ReadOption(const ShortText& argument, RunSettings& settings) {
  ShortText upper = UpperCase(argument);
  if (upper.length < 3) return false;
  std::string_view name = View(upper).substr(0, 3);
  // The fourth character is skipped whatever it is; the value runs from the fifth.
  int32_t value = OptionNumber(Substring(upper, 5, 255));
  if (name == "VER") {
    settings.progress_interval = value;
  } else if (name == "INI") {
    settings.first_mfn = value;
  } else if (name == "FIM") {
    settings.last_mfn = value;
  } else {
    return false;
  }
  return true;
}

void ReadOptions(RunSettings& settings) {
  for (int i = 3; i <= ArgCount(); ++i) {
    if (!ReadOption(Arg(i), settings)) ShowUsage();
  }
}

void SplitBaseArgument(std::string_view argument, RunSettings& settings) {
  settings.base_path.clear();
  std::string_view rest = argument;
  size_t last = rest.rfind('\\');
  if (last != std::string_view::npos) {
    settings.base_path = rest.substr(0, last + 1);
    rest.remove_prefix(last + 1);
  }
  settings.base_name = rest;
}

}  // namespace sonda
