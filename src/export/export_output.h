// What sonda-export says of a run: JSON Lines as the run goes (the export
// line once the base is read, a line per MFN that did not come through as
// it was or was left out, or per MFN with `records`, a line per record
// whose MFN fits no slot, then the summary), or, for people, a text
// summary at the end: the layout and the format, each outcome with its
// count and its MFNs (runs as ranges), the repairs, what was lost and what
// was left out and why, and a last line with the counts.
#pragma once

#include <cstdint>
#include <string>

#include "export/export_run.h"
#include "outputs/scan_output.h"

namespace sonda {

class JsonExportLines final : public ExportListener {
 public:
  JsonExportLines(LineSink& sink, bool records) : sink_(sink), records_(records) {}
  void Planned(const ExportReport& report, const ExportOptions& options) override;
  void Chosen(const Recovery& recovery, const MfnChoice& choice,
              const WriteResult& result) override;
  // The stray and summary lines, once the run is over; nothing when it
  // ended before the base was read.
  void Finish(const ExportReport& report);

 private:
  LineSink& sink_;
  bool records_;
  bool planned_ = false;
  std::string line_;
};

// The text summary of a run that read its base.
void WriteExportText(const ExportReport& report, const ExportOptions& options, LineSink& sink);

// "out.jsonl: 3,225 MFNs, 3,224 records written: 3,224 kept, 1 recovered,
// 0 lost", the text's last line.
std::string ExportLastLine(const ExportReport& report, const ExportOptions& options);

}  // namespace sonda
