// The damage map of sonda-scan --html: one self-contained HTML page (its
// styles and script inside, nothing fetched). At its top the totals of the
// run and the list of its bases, the worst first; then a section per base
// that is not clean (and the one base of a page of one): the summary, a
// map of the master file as a grid of cells (one per run of blocks)
// coloured by the worst finding in each, a strip of the MFN statuses, and
// the findings as a table; at its end what each code found means and what
// to do about it. A clean base among others is a row of the table of
// clean bases, so that a page of thousands of bases stays small.
//
// The page reads without its script: the totals, the summary with the
// findings per code, the colours of the map, the first kMarkupRows
// findings of each base as a table, and the legend. The script adds what
// each cell and stretch of MFNs holds, the rest of the findings, the
// keyboard, sorting and filtering, by verdict and by code.
//
// Its size is bounded per base whatever the base's size: at most kMapRuns
// cells, kStripSegments stretches of the strip and kPageFindings findings
// listed (counts stay exact, and the page says what it leaves out).
//
// A base's part of the page is made on its own (on the thread that scans
// it) and kept aside with a small record of what the page's top says of
// it; the page is put together at the end: its head with the totals and
// the list, the parts in the list's order, and its end.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audit.h"
#include "outputs/text_lists.h"

namespace sonda {

// The verdicts of the bases on a page, in the order the page lists them:
// the damaged first, then those with warnings, those that could not be
// read, those of the baseline that are gone, and the clean last.
enum class PageVerdict : uint8_t { Damaged, Warnings, Unreadable, Vanished, Clean };
constexpr int kPageVerdicts = 5;

// "damaged", "warnings", "unreadable", "vanished", "clean": the verdict as
// the JSON Lines and the page's classes name it.
const char* PageVerdictName(PageVerdict verdict);

// Findings of each base the page lists as markup rows, readable without
// the script; the script shows the rest of the findings listed.
constexpr int kMarkupRows = 200;

// What the page's top and end say of one base: a small record each.
struct PageEntry {
  int number = 0;    // from 1, the base's place in the run; its part is #b<number>
  std::string name;  // as shown
  PageVerdict verdict = PageVerdict::Clean;
  int64_t findings[3] = {};          // per Severity
  std::bitset<kFindingCodes> codes;  // the codes found
};

// A base's part of the page: its section, or for a clean base on a page of
// several its row of the table of clean bases.
struct PagePart {
  std::string html;
  PageEntry entry;
};

// What the head says about the run.
struct PageHeading {
  std::string version;  // of sonda-scan
  std::string when;     // the time of the run, in words
  size_t bases = 0;     // how many the run names
};

// True when a clean base is a row of the table of clean bases rather than
// a section: on a page of more than one base.
bool CleanAsRow(const PageHeading& heading);

// The part of a scanned base: a section, or (`clean_as_row` and the base
// clean) a row of the table of clean bases.
void AppendBaseSection(const BaseAudit& result, int number, bool clean_as_row, PagePart& part);

// The section of a base that could not be scanned, and why.
void AppendUnreadableSection(const std::string& base, const std::string& why, int number,
                             PagePart& part);

// The section of a base of the baseline that is no longer found, with what
// the baseline says of it; it counts as one base-vanished warning.
void AppendVanishedSection(const std::string& base, const std::string& what, int number,
                           PagePart& part);

// The order of the page: by verdict as PageVerdict lists them, then by
// number. Returns the indexes of `entries` in that order.
std::vector<size_t> PageOrder(const std::vector<PageEntry>& entries);

// The start of the page, up to the first part: the title, the totals of
// the run, its exit status and the list of bases, in `order` (PageOrder's).
void AppendPageHead(const PageHeading& heading, const std::vector<PageEntry>& entries,
                    const std::vector<size_t>& order, int exit_status, std::string& out);

// Around the rows of the clean bases, after the sections of the others.
void AppendCleanTableStart(int64_t clean_bases, std::string& out);
void AppendCleanTableEnd(std::string& out);

// The end of the page: the meaning of every code the bases found and what
// to do about it, and the script.
void AppendPageTail(const std::vector<PageEntry>& entries, std::string& out);

// `text` for an HTML text or attribute value: markup characters as
// references, valid UTF-8 kept, a byte that breaks UTF-8 as the character
// of that number (as the JSON Lines write it), a control character as its
// picture (U+2400 on).
void AppendHtmlText(std::string& out, std::string_view text);

}  // namespace sonda
