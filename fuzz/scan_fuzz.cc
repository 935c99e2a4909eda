// The scan on any master and cross-reference bytes, split as for the base
// reader: the first 4 bytes (little-endian) give the length of the master
// file, taken modulo what is left; the rest is the cross-reference file.
// The scan must end, never by a fatal error, with counts that add up to its
// MFNs, findings of known codes in bounds, and output whose JSON lines all
// read back as JSON objects.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/json_line.h"
#include "scan/scan_base.h"
#include "scan/scan_output.h"

namespace {

void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  const char* root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(root) + "/sonda-fuzz-scan-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
  entered = true;
}

void WriteWhole(const char* name, const uint8_t* data, size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= size_t(n);
  }
  ::close(fd);
}

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Every line written must be a JSON object.
int CheckLines(void* context, const char* data, size_t size) {
  const bool json = *static_cast<bool*>(context);
  std::string_view text(data, size);
  Require(!text.empty() && text.back() == '\n');
  std::vector<sonda::JsonMember> members;
  std::string why;
  while (json && !text.empty()) {
    const size_t end = text.find('\n');
    Require(sonda::ParseJsonObject(text.substr(0, end), members, why));
    text.remove_prefix(end + 1);
  }
  return 0;
}

void CheckResult(const sonda::ScanResult& r) {
  const sonda::ScanCounts& n = r.counts;
  Require(n.active + n.inactive + n.deleted + n.unused == r.mfns.count);
  sonda::FindingReader reader;
  sonda::StartReading(r.findings, reader);
  sonda::Finding f;
  while (sonda::NextFinding(reader, f)) {
    Require(int(f.code) < sonda::kFindingCodes);
    Require(f.mfn >= 0);
    Require(!sonda::FindingMessage(f).empty());
  }
  Require(reader.error == 0);
  for (bool json : {false, true}) {
    sonda::LineSink sink;
    sink.target = sonda::OutputTarget{CheckLines, &json};
    sonda::WriteBaseOutput(r, sonda::OutputOptions{json, true}, sink, nullptr);
    Require(sonda::FlushSink(sink) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  EnterScratchDirectory();
  const uint32_t split = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                         uint32_t(data[3]) << 24;
  data += 4;
  size -= 4;
  const size_t master_size = split % (size + 1);
  WriteWhole("F.MST", data, master_size);
  WriteWhole("F.XRF", data + master_size, size - master_size);
  static sonda::ScanBuffers buffers;  // as a thread of sonda-scan keeps them
  sonda::ScanResult result;
  sonda::ScanSettings settings;
  settings.buffers = &buffers;
  if (sonda::ScanBase(sonda::BaseFiles{"F", "F.MST", "F.XRF"}, settings, result)) {
    CheckResult(result);
  } else {
    Require(result.error != 0 && !result.error_text.empty());
  }
  sonda::ReleaseScan(result);
  return 0;
}
