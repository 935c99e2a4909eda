#include "export/text_encoding.h"

#include <algorithm>
#include <cstring>

namespace sonda {
namespace {

// The characters of bytes 0x80-0xFF, from the code pages' published
// tables.
constexpr uint16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  //
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  //
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  //
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  //
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  //
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  //
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  //
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes 0x80-0x9F; from 0xA0 on code page 1252 is Latin-1. Its five
// unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// characters of the same number.
constexpr uint16_t kCp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

struct NamedEncoding {
  const char* name;
  TextEncoding encoding;
};
constexpr NamedEncoding kNames[] = {
    {"utf-8", TextEncoding::Utf8},    {"latin1", TextEncoding::Latin1},
    {"cp1252", TextEncoding::Cp1252}, {"cp850", TextEncoding::Cp850},
    {"cp437", TextEncoding::Cp437},
};

// How much a character says for an encoding that gives it to a byte of
// text: a small letter or the typographic punctuation of Windows most
// (catalogues are mostly small letters), a capital less, a letter outside
// the Latin ones little, a control character or a box-drawing piece
// against it.
int Plausibility(uint32_t c) {
  if (c >= 0x80 && c <= 0x9F) return -3;
  if ((c >= 0x2013 && c <= 0x2014) || (c >= 0x2018 && c <= 0x201E) || c == 0x2022 || c == 0x2026 ||
      c == 0x20AC || c == 0x2122) {
    return 3;
  }
  if (c >= 0x2500 && c <= 0x25A0) return -3;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return 2;
  if (c >= 0xDF && c <= 0xFF && c != 0xF7) return 3;
  if (c >= 0x100 && c <= 0x17F) return c % 2 == 1 || c == 0x131 ? 3 : 2;
  if (c == 0x192) return 3;
  if (c == 0xAA || c == 0xBA) return 2;
  if (c >= 0x391 && c <= 0x3C9) return 1;
  return 0;
}

bool WantsUtf8(TextEncoding e) { return e == TextEncoding::Utf8 || e == TextEncoding::Stored; }

// The length of the UTF-8 sequence led by `lead`, 0 for a byte no
// sequence begins with.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when the `n` bytes after `lead` (all there) continue it validly.
bool ContinuesValidly(const uint8_t* p, size_t n) {
  const uint8_t lead = p[0];
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return false;
  }
  // The second byte's range excludes overlong forms, surrogates and code
  // points past 0x10FFFF.
  if (n >= 3) {
    const uint8_t second = p[1];
    if (lead == 0xE0 && second < 0xA0) return false;
    if (lead == 0xED && second > 0x9F) return false;
    if (lead == 0xF0 && second < 0x90) return false;
    if (lead == 0xF4 && second > 0x8F) return false;
  }
  return true;
}

// True when the `have` bytes at `p` begin a valid sequence that needs
// more bytes than that.
bool ValidSoFar(const uint8_t* p, size_t have) {
  const size_t need = SequenceLength(p[0]);
  if (need == 0 || have >= need) return false;
  uint8_t probe[4] = {p[0], 0x80, 0x80, 0x80};
  for (size_t k = 1; k < have; ++k) probe[k] = p[k];
  // The missing bytes as continuations in the range the lead allows.
  if (have == 1) {
    if (p[0] == 0xE0) probe[1] = 0xA0;
    if (p[0] == 0xF0) probe[1] = 0x90;
  }
  return ContinuesValidly(probe, need);
}

// The UTF-8 bytes of the characters of bytes 0x80-0xFF of an encoding.
struct Utf8Forms {
  Utf8Form of[128];
};

constexpr Utf8Forms FormsOf(TextEncoding e) {
  Utf8Forms forms;
  for (int b = 0x80; b < 0x100; ++b) {
    uint32_t c = uint32_t(b);
    if (e == TextEncoding::Cp437) c = kCp437[b - 0x80];
    if (e == TextEncoding::Cp850) c = kCp850[b - 0x80];
    if (e == TextEncoding::Cp1252 && b < 0xA0) c = kCp1252[b - 0x80];
    Utf8Form& f = forms.of[b - 0x80];
    if (c < 0x800) {
      f.size = 2;
      f.bytes[0] = char(0xC0 | c >> 6);
      f.bytes[1] = char(0x80 | (c & 0x3F));
    } else {
      f.size = 3;
      f.bytes[0] = char(0xE0 | c >> 12);
      f.bytes[1] = char(0x80 | (c >> 6 & 0x3F));
      f.bytes[2] = char(0x80 | (c & 0x3F));
    }
  }
  return forms;
}

constexpr Utf8Forms kLatin1Forms = FormsOf(TextEncoding::Latin1);
constexpr Utf8Forms kCp1252Forms = FormsOf(TextEncoding::Cp1252);
constexpr Utf8Forms kCp850Forms = FormsOf(TextEncoding::Cp850);
constexpr Utf8Forms kCp437Forms = FormsOf(TextEncoding::Cp437);

const Utf8Forms& FormsFor(TextEncoding e) {
  switch (e) {
    case TextEncoding::Cp1252:
      return kCp1252Forms;
    case TextEncoding::Cp850:
      return kCp850Forms;
    case TextEncoding::Cp437:
      return kCp437Forms;
    default:
      return kLatin1Forms;
  }
}

// The count of ASCII bytes from the start of `data`, eight at a time.
size_t AsciiRun(const uint8_t* data, size_t size) {
  size_t k = 0;
  for (; size - k >= 8; k += 8) {
    uint64_t word;
    std::memcpy(&word, data + k, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (k < size && data[k] < 0x80) ++k;
  return k;
}

void AppendConverted(TextEncoding from, const uint8_t* data, size_t size, std::string& out) {
  const Utf8Forms& forms = FormsFor(from);
  size_t k = 0;
  while (k < size) {
    const size_t run = AsciiRun(data + k, size - k);
    out.append(reinterpret_cast<const char*>(data + k), run);
    k += run;
    for (; k < size && data[k] >= 0x80; ++k) {
      const Utf8Form& f = forms.of[data[k] - 0x80];
      out.append(f.bytes, f.size);
    }
  }
}

}  // namespace

bool EncodingFromName(std::string_view name, TextEncoding& encoding) {
  for (const NamedEncoding& n : kNames) {
    if (name == n.name) {
      encoding = n.encoding;
      return true;
    }
  }
  return false;
}

const char* EncodingName(TextEncoding encoding) {
  for (const NamedEncoding& n : kNames) {
    if (n.encoding == encoding) return n.name;
  }
  return "stored";
}

uint32_t CharacterOf(TextEncoding encoding, uint8_t byte) {
  if (byte < 0x80) return byte;
  switch (encoding) {
    case TextEncoding::Cp437:
      return kCp437[byte - 0x80];
    case TextEncoding::Cp850:
      return kCp850[byte - 0x80];
    case TextEncoding::Cp1252:
      return byte < 0xA0 ? kCp1252[byte - 0x80] : byte;
    default:
      return byte;
  }
}

void AppendUtf8(std::string& out, uint32_t code) {
  char bytes[4];
  size_t n = 0;
  if (code < 0x80) {
    bytes[n++] = char(code);
  } else if (code < 0x800) {
    bytes[n++] = char(0xC0 | code >> 6);
    bytes[n++] = char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes[n++] = char(0xE0 | code >> 12);
    bytes[n++] = char(0x80 | (code >> 6 & 0x3F));
    bytes[n++] = char(0x80 | (code & 0x3F));
  } else {
    bytes[n++] = char(0xF0 | code >> 18);
    bytes[n++] = char(0x80 | (code >> 12 & 0x3F));
    bytes[n++] = char(0x80 | (code >> 6 & 0x3F));
    bytes[n++] = char(0x80 | (code & 0x3F));
  }
  out.append(bytes, n);
}

const Utf8Form* HighByteForms(TextEncoding encoding) { return FormsFor(encoding).of; }

size_t Utf8SequenceAt(const uint8_t* data, size_t size) {
  const size_t n = SequenceLength(data[0]);
  return n == 0 || size < n || !ContinuesValidly(data, n) ? 0 : n;
}

size_t ValidUtf8Prefix(const uint8_t* data, size_t size) {
  size_t k = 0;
  while (k < size) {
    k += AsciiRun(data + k, size - k);  // most catalogue text is ASCII
    if (k >= size) break;
    const size_t n = SequenceLength(data[k]);
    if (n == 1) {
      ++k;
      continue;
    }
    if (n == 0 || size - k < n || !ContinuesValidly(data + k, n)) break;
    k += n;
  }
  return k;
}

void StartConversion(Utf8Conversion& c, TextEncoding from) {
  c.from = from;
  c.held_size = 0;
  c.taken = 0;
  c.bad_at = -1;
}

bool ConvertPiece(Utf8Conversion& c, const uint8_t* data, size_t size, std::string& out) {
  if (c.bad_at >= 0) return false;
  const int64_t start = c.taken;
  c.taken += int64_t(size);
  if (!WantsUtf8(c.from)) {
    AppendConverted(c.from, data, size, out);
    return true;
  }
  size_t k = 0;
  // A sequence the last piece cut: completed from this one's first bytes.
  while (c.held_size > 0 && k < size) {
    c.held[c.held_size++] = data[k++];
    const size_t need = SequenceLength(c.held[0]);
    if (c.held_size == need) {
      if (!ContinuesValidly(c.held, need)) {
        c.bad_at = start + int64_t(k) - int64_t(need);
        return false;
      }
      out.append(reinterpret_cast<const char*>(c.held), need);
      c.held_size = 0;
    } else if (!ValidSoFar(c.held, c.held_size)) {
      c.bad_at = start + int64_t(k) - int64_t(c.held_size);
      return false;
    }
  }
  const size_t valid = k + ValidUtf8Prefix(data + k, size - k);
  out.append(reinterpret_cast<const char*>(data + k), valid - k);
  if (valid == size) return true;
  // What is left is either the start of a sequence the piece's end cuts,
  // to be held, or bytes that are not UTF-8.
  const size_t rest = size - valid;
  if (rest < 4 && ValidSoFar(data + valid, rest)) {
    std::memcpy(c.held, data + valid, rest);
    c.held_size = rest;
    return true;
  }
  c.bad_at = start + int64_t(valid);
  return false;
}

bool EndConversion(Utf8Conversion& c) {
  if (c.bad_at >= 0) return false;
  if (c.held_size == 0) return true;
  c.bad_at = c.taken - int64_t(c.held_size);
  return false;
}

std::string LikelyEncodings(const uint8_t* data, size_t size) {
  struct Candidate {
    TextEncoding encoding;
    int score = 0;
  };
  Candidate candidates[] = {
      {TextEncoding::Cp850}, {TextEncoding::Cp437}, {TextEncoding::Cp1252}, {TextEncoding::Latin1}};
  for (size_t k = 0; k < size; ++k) {
    if (data[k] < 0x80) continue;
    for (Candidate& c : candidates) c.score += Plausibility(CharacterOf(c.encoding, data[k]));
  }
  int best = candidates[0].score;
  for (const Candidate& c : candidates) best = std::max(best, c.score);
  std::string words;
  int listed = 0, likely = 0;
  for (const Candidate& c : candidates) likely += c.score == best ? 1 : 0;
  for (const Candidate& c : candidates) {
    if (c.score != best) continue;
    if (listed > 0) words += listed + 1 == likely ? " or " : ", ";
    words += EncodingName(c.encoding);
    ++listed;
  }
  return words;
}

}  // namespace sonda
