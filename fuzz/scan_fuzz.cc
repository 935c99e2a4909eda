// The scan on any master and cross-reference bytes, split as for the base
// reader: the first 4 bytes (little-endian) give the length of the master
// file, taken modulo what is left; the rest is the cross-reference file.
// The scan must end, never by a fatal error, with counts that add up to its
// MFNs, findings of known codes in bounds made with the values their
// messages name, copies inside the master file, and output whose JSON lines
// all read back as JSON objects.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audit.h"
#include "engine/finding_test_support.h"
#include "fuzz_support.h"
#include "outputs/json_line.h"
#include "outputs/scan_output.h"

namespace {

using sonda_fuzz::Require;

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

void CheckResult(const sonda::BaseAudit& r) {
  const sonda::MfnCounts& n = r.counts;
  Require(n.active + n.inactive + n.deleted + n.unused == r.mfns.count);
  sonda::FindingReader reader;
  sonda::StartReading(r.findings, reader);
  sonda::Finding f;
  while (sonda::NextFinding(reader, f)) {
    Require(int(f.code) < sonda::kFindingCodes);
    Require(f.mfn >= 0);
    Require(sonda_test::FindingIsWhole(f));
    Require(!sonda::FindingMessage(f).empty());
  }
  Require(reader.error == 0);
  for (int32_t mfn = 1; mfn <= r.mfns.count; ++mfn) {
    const sonda::MfnAudit m = sonda::AuditOfMfn(r, mfn);
    Require(m.newest_copy_at < r.master_bytes);
    Require(m.newest_copy_at == -1 ||
            (m.newest_copy_at >= sonda::kControlAreaBytes && m.newest_copy_at != m.record_at));
  }
  for (bool json : {false, true}) {
    sonda::LineSink sink;
    sink.target = sonda::OutputTarget{CheckLines, &json};
    sonda::WriteBaseOutput(r, "F", sonda::OutputOptions{json, true}, sink, nullptr);
    Require(sonda::FlushSink(sink) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  sonda_fuzz::EnterScratchDirectory("scan");
  sonda_fuzz::WriteBaseFiles(data, size);
  static sonda::AuditBuffers buffers;  // as a thread of sonda-scan keeps them
  sonda::BaseAudit result;
  sonda::AuditSettings settings;
  settings.buffers = &buffers;
  if (sonda::AuditBase(sonda::BaseFiles{"F", "F.MST", "F.XRF"}, settings, result)) {
    CheckResult(result);
  } else {
    Require(result.error != 0 && !result.error_text.empty());
  }
  sonda::ReleaseAudit(result);
  return 0;
}
