/*
 * Builds the expected report as text: the header from the control record, then one line per MFN
 * from 1 up. ExpectedReport takes a line from `instead` when it has the MFN and otherwise calls
 * WrittenLine, which joins the writer's record, its place and any leader change before ReportLine
 * formats them. No state is kept between calls.
 */
#include "report_oracle.h"

#include <cstdio>

namespace sonda_test {

std::string ReportHeader(const sonda::ControlRecord& c) {
  char out[256];
  std::snprintf(out, sizeof out,
                "Prox. Bloco/off :%d/%d\r\nProx. MFN       :%d\r\n\r\n"
                "    MFN        Campos/Tamanho         Situacao           mat-XBloc,Xoff\r\n \r\n",
                c.next_block, c.next_offset, c.next_mfn);
  return out;
}

std::string ReportLine(int64_t mfn, int64_t fields, int64_t length, const char* word, int slot,
                       int64_t block, int64_t offset) {
  char out[256];
  std::snprintf(out, sizeof out, "%8lld%10lld/%-10lld          %s     %d-%lld,%lld.\r\n",
                (long long)mfn, (long long)fields, (long long)length, word, slot, (long long)block,
                (long long)offset);
  return out;
}

int WindowPosition(const sonda::WriterLayout& layout, sonda::MasterPlace place, uint16_t flags) {
  if (layout.shift > 0) return place.offset + 1;
  int position = place.offset + flags + 1;
  // 1024 must be tested first. Offset 500 with flags 1024 gives 1525, shown as 501; with flags 512
  // it gives 1013, also 501. Exactly 1024 falls to the second branch and shows 512.
  if (position > 1024) {
    position -= 1024;
  } else if (position > 512) {
    position -= 512;
  }
  return position;
}

std::string WrittenLine(const sonda::BasePlan& spec, const sonda::BaseImage& image, int32_t mfn,
                        const LeaderChanges& changes) {
  // Slots run from 1 to 127 and start again: MFN 127 has slot 127, MFN 128 slot 1.
  const int slot = (mfn - 1) % 127 + 1;
  const sonda::WriterRecord& r = spec.records[size_t(mfn - 1)];
  const sonda::MasterPlace& place = image.places[size_t(mfn - 1)];
  const auto changed = changes.find(mfn);
  const LeaderChange change = changed != changes.end() ? changed->second : LeaderChange{};
  const int64_t length =
      change.record_length.value_or(int32_t(sonda::WrittenRecordLength(spec.layout, r)));
  const int64_t fields = change.field_count.value_or(int16_t(r.fields.size()));
  const int64_t leader_mfn = change.mfn.value_or(mfn);
  const int position = WindowPosition(spec.layout, place, r.xref_flags);
  const int default_status = r.status == sonda::WriterStatus::Active ? 0 : 1;
  // The leader's status word decides between the two.
  const char* word = change.status.value_or(default_status) == 0 ? " ATIVO " : "INATIVO";
  switch (r.status) {
    case sonda::WriterStatus::Active:
    case sonda::WriterStatus::Inactive:
      // An inactive record at the start of a block has the entry
      // -(block * d): its sign alone marks it.
      return ReportLine(leader_mfn, fields, length, word, slot, place.block, position);
    case sonda::WriterStatus::Deleted:
      // Deleted and unused records show the MFN asked for with zero counts, so entries in
      // `changes` have no effect on these lines.
      return ReportLine(mfn, 0, 0, " DELET ", slot, -1, 1);
    case sonda::WriterStatus::Unused:
      return ReportLine(mfn, 0, 0, " FORAB ", slot, 0, 1);
  }
  return "";
}

std::string ExpectedReport(const sonda::BasePlan& spec, const sonda::BaseImage& image,
                           const std::map<int32_t, std::string>& instead,
                           const LeaderChanges& changes) {
  std::string report = ReportHeader(image.control);
  for (int32_t mfn = 1; mfn <= int32_t(spec.records.size()); ++mfn) {
    auto found = instead.find(mfn);
    // The replacement goes in as it is, so it must bring its own "\r\n".
    report += found != instead.end() ? found->second : WrittenLine(spec, image, mfn, changes);
  }
  return report;
}

}  // namespace sonda_test
