// The report a base written by the project's writer must give, worked out
// from what was written: the writer's records, places and control record,
// the leaders changed after writing, and the rules of the report, not the
// reader's code.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "support/base_damage.h"
#include "writer/base_writer.h"

namespace sonda_test {

// The five header lines.
std::string ReportHeader(const sonda::ControlRecord& c);

// One report line (numbers as printf prints them).
std::string ReportLine(int64_t mfn, int64_t fields, int64_t length, const char* word, int slot,
                       int64_t block, int64_t offset);

// The window position the report shows for a record written at `place`
// with `flags` in a base of `layout`: with shift 0 the offset part plus 1,
// less 1024 or 512 when above them; with a shift, the offset plus 1.
int WindowPosition(const sonda::WriterLayout& layout, sonda::MasterPlace place, uint16_t flags);

// The line of MFN `mfn` as written (1-based), its leader changed by
// `changes` after writing.
std::string WrittenLine(const sonda::BasePlan& spec, const sonda::BaseImage& image, int32_t mfn,
                        const LeaderChanges& changes = {});

// The whole report; an MFN in `instead` shows that line rather than the
// written one (for entries and leaders damaged otherwise after writing).
std::string ExpectedReport(const sonda::BasePlan& spec, const sonda::BaseImage& image,
                           const std::map<int32_t, std::string>& instead = {},
                           const LeaderChanges& changes = {});

}  // namespace sonda_test
