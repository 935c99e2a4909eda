// The damage map of sonda-scan --html: one self-contained HTML page (its
// styles and script inside, nothing fetched) with a section per base: the
// summary, a map of the master file as a grid of cells (one per run of
// blocks) coloured by the worst finding in each, a strip of the MFN
// statuses, and the findings as a table. The page reads without its
// script (the summary with the findings per code, the cells' colours); the
// script makes the table from the section's data and adds what each cell
// and stretch of MFNs holds, the keyboard, sorting and filtering.
//
// Its size is bounded per base whatever the base's size: at most kMapRuns
// cells, kStripSegments stretches of the strip and kPageFindings findings
// listed (counts stay exact, and the page says what it leaves out).
//
// The page is made in pieces, in order: the head, a section per base, the
// tail.
#pragma once

#include <string>
#include <vector>

#include "engine/audit.h"

namespace sonda {

// What the head says about the run.
struct PageHeading {
  std::string version;             // of sonda-scan
  std::string when;                // the time of the run, in words
  std::vector<std::string> bases;  // the bases, as shown, in order
};

// The start of the page, up to the first section. The sections are numbered
// from 1 in the order of `heading.bases`.
void AppendPageHead(const PageHeading& heading, std::string& out);

// The section of a scanned base.
void AppendBaseSection(const BaseAudit& result, int number, std::string& out);

// The section of a base that could not be scanned, and why.
void AppendUnreadableSection(const std::string& base, const std::string& why, int number,
                             std::string& out);

// The section of a base the baseline holds and the run did not find:
// `counts` when the baseline read it (nullptr when it did not).
void AppendVanishedSection(const std::string& base, const MfnCounts* counts, int number,
                           std::string& out);

// The end of the page: what the bases came to, and the script.
struct PageEnding {
  int clean = 0, warnings = 0, damaged = 0, unreadable = 0, vanished = 0;
  int64_t findings[3] = {};  // of the bases, by Severity
  int exit_status = 0;
};
void AppendPageTail(const PageEnding& ending, std::string& out);

// `text` for an HTML text or attribute value: markup characters as
// references, valid UTF-8 kept, a byte that breaks UTF-8 as the character
// of that number (as the JSON Lines write it), a control character as its
// picture (U+2400 on).
void AppendHtmlText(std::string& out, std::string_view text);

// A number with its thousands grouped: 1,000,000.
std::string Grouped(int64_t value);

}  // namespace sonda
