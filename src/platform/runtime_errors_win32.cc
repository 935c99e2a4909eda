#include <windows.h>

#include <string>

#include "platform/runtime_errors.h"
#include "platform/wide_text.h"

namespace sonda {
namespace {

// The system's message in English where it has one, so that the words do
// not depend on the language of the machine, as on Linux; in the
// machine's own language otherwise.
std::string MessageOf(DWORD code) {
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  wchar_t text[512];
  DWORD n = ::FormatMessageW(kFlags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             text, 512, nullptr);
  if (n == 0) n = ::FormatMessageW(kFlags, nullptr, code, 0, text, 512, nullptr);
  std::string words = WideToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(text), n));
  // "The system cannot find the file specified. ": the words alone, as
  // strerror gives them.
  while (!words.empty() && (words.back() == ' ' || words.back() == '.' || words.back() == '\r' ||
                            words.back() == '\n')) {
    words.pop_back();
  }
  return words;
}

}  // namespace

// Kept per thread, as each thread of sonda-scan may name a failure of its own.
const char* SystemErrorWords(int system_error) {
  thread_local std::string words;
  words = MessageOf(DWORD(system_error));
  if (words.empty()) words = "an error the system does not name";
  return words.c_str();
}

}  // namespace sonda
