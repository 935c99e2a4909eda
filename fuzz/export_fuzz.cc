// sonda-export on any master and cross-reference bytes, split as for the
// base reader, in each format: the run must end (never by a fatal error)
// with every MFN given one outcome and one fate, and what it wrote must be
// what the format says: JSON lines that read back as objects, an
// isis2json array of such objects, ISO 2709 records whose leaders give
// their lengths and whose lines are cut where the style says.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_run.h"
#include "fuzz_support.h"
#include "outputs/json_line.h"

namespace {

using sonda_fuzz::Require;

std::string Contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    Require(end != std::string::npos);  // every line ends
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void RequireObject(const std::string& line) {
  std::vector<sonda::JsonMember> members;
  std::string why;
  Require(sonda::ParseJsonObject(line, members, why));
  Require(sonda::FindMember(members, "mfn") != nullptr);
}

// ISO 2709 in lines of `line` bytes (5 or more), each ended by LF: every
// record's length is in its first five digits, its lines hold it whole,
// and its last byte is the separator.
void RequireIso(const std::string& text, int line, int64_t records) {
  int64_t seen = 0;
  for (size_t at = 0; at < text.size(); ++seen) {
    Require(text.size() - at >= 5);
    int64_t length = 0;
    for (size_t k = 0; k < 5; ++k) {
      Require(text[at + k] >= '0' && text[at + k] <= '9');
      length = length * 10 + (text[at + k] - '0');
    }
    Require(length >= 26 && length <= 99999);
    char last = 0;
    for (int64_t left = length; left > 0;) {
      const size_t n = size_t(std::min<int64_t>(left, line));
      Require(text.size() - at > n && text[at + n] == '\n');
      last = text[at + n - 1];
      at += n + 1;
      left -= int64_t(n);
    }
    Require(last == '#');
  }
  Require(seen == records);
}

void RunFormat(const sonda::FormatOptions& format) {
  sonda::ExportOptions options;
  options.base = "F";
  options.file = "OUT";
  options.format = format;
  sonda::ExportReport report;
  Require(sonda::CheckExportNames(options, report));
  sonda::RunExport(options, nullptr, report);
  Require(report.status >= 0 && report.status <= 4);
  if (!report.written) {
    Require(!report.message.empty() && report.status >= 3);
    Require(std::fopen("OUT", "rb") == nullptr);
    return;
  }
  const int64_t highest = report.plan.highest;
  int64_t outcomes = 0;
  for (int64_t n : report.outcomes) outcomes += n;
  Require(outcomes == highest);
  const int64_t written = report.written_active + report.written_inactive;
  const int64_t without = report.outcomes[int(sonda::Outcome::Lost)] +
                          report.outcomes[int(sonda::Outcome::Deleted)] +
                          report.outcomes[int(sonda::Outcome::Unused)];
  Require(written + report.not_in_format + report.left_out + without == highest);
  const std::string text = Contents("OUT");
  Require(int64_t(text.size()) == report.file_bytes);
  if (format.format == sonda::ExportFormat::Jsonl) {
    const std::vector<std::string> lines = Lines(text);
    Require(int64_t(lines.size()) == written + report.lines_without_record);
    for (const std::string& line : lines) RequireObject(line);
  } else if (format.format == sonda::ExportFormat::Isis2json) {
    const std::vector<std::string> lines = Lines(text);
    Require(lines.size() >= 2 && lines.front() == "[" && lines.back() == "]");
    Require(int64_t(lines.size()) == written + 2);
    for (size_t k = 1; k + 1 < lines.size(); ++k) {
      const bool last = k + 2 == lines.size();
      Require(last || lines[k].back() == ',');
      RequireObject(last ? lines[k] : lines[k].substr(0, lines[k].size() - 1));
    }
  } else {
    RequireIso(text, format.iso.line, written);
  }
  std::remove("OUT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  sonda_fuzz::EnterScratchDirectory("export");
  sonda_fuzz::WriteBaseFiles(data, size);
  sonda::FormatOptions jsonl;
  jsonl.from = sonda::TextEncoding::Latin1;
  jsonl.all = true;
  jsonl.mfn_tag = 999;
  sonda::FormatOptions utf8;  // refused (status 4) unless every field is UTF-8
  sonda::FormatOptions isis2json;
  isis2json.format = sonda::ExportFormat::Isis2json;
  isis2json.from = sonda::TextEncoding::Cp850;
  sonda::FormatOptions iso;
  iso.format = sonda::ExportFormat::Iso;
  iso.iso.hash = true;
  iso.inactive = true;
  sonda::FormatOptions iso_text = iso;
  iso_text.from = sonda::TextEncoding::Cp437;
  iso_text.iso.line = 7;
  for (const sonda::FormatOptions& format : {jsonl, utf8, isis2json, iso, iso_text}) {
    RunFormat(format);
  }
  return 0;
}
