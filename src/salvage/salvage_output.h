// What sonda-salvage writes of a run: JSON Lines as the run goes (the
// salvage line once the plan is made, a line per MFN that did not come
// through as it was, or per MFN with --records, a line per record whose
// MFN fits no slot, then the summary), or, for people, a text summary at
// the end: the layouts, each outcome with its count and its MFNs (runs as
// ranges), the repairs, the records that fit no slot, the control record,
// what was undone, and a last line with the counts.
#pragma once

#include "outputs/scan_output.h"
#include "salvage/salvage_run.h"

namespace sonda {

class JsonSalvageLines final : public SalvageListener {
 public:
  JsonSalvageLines(LineSink& sink, bool records, bool dry_run)
      : sink_(sink), records_(records), dry_run_(dry_run) {}
  void Planned(const SalvageReport& report) override;
  void Chosen(const Recovery& recovery, const MfnChoice& choice, MasterPlace copy) override;
  // The stray and summary lines, once the run is over; nothing when it
  // ended before the plan was made.
  void Finish(const SalvageReport& report);

 private:
  LineSink& sink_;
  bool records_;
  bool dry_run_;
  bool planned_ = false;
  std::string line_;
};

// The text summary of a run that made its plan.
void WriteSalvageText(const SalvageReport& report, const SalvageOptions& options, LineSink& sink);

// "NEWBASE: 3,225 MFNs: 3,224 kept, 1 recovered, 0 lost; re-index the
// copy before use", the text's last line.
std::string SalvageLastLine(const SalvageReport& report, const SalvageOptions& options);

}  // namespace sonda
