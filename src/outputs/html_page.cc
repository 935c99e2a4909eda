#include "outputs/html_page.h"

#include <algorithm>
#include <charconv>

#include "outputs/html_assets.h"
#include "outputs/html_page_data.h"
#include "outputs/json_line.h"
#include "outputs/scan_output.h"

namespace sonda {
namespace {

// The map is drawn this many cells wide (fewer for a master file of fewer
// runs): rows of the grid the keyboard moves along.
constexpr int kMapColumns = 80;

// The table of clean bases is folded when it holds more rows than this.
constexpr int64_t kOpenCleanRows = 20;

// The markup here, the style sheet and the script know the same classes:
// k0 to k3 for no finding, info, warning and damage (cells and
// severities; a map cell without a class has no finding), "m" with a
// strip letter for the statuses of the strip, and "v-" with a verdict's
// name for the verdicts. Elements that only work with the script (what a
// cell holds, the strip, the words of the map and strip) are in the markup
// `hidden` and empty: the script fills and shows them. Elements of class
// "no-script" say what the page holds without the script; the script
// takes them away.

// `text`, known to need no escaping.
void Put(std::string& out, std::string_view text) { out.append(text); }

void PutGrouped(std::string& out, int64_t value) { out += Grouped(value); }

// "1 block" / "2 blocks".
std::string Counted(int64_t value, const char* one, const char* many) {
  return Grouped(value) + " " + (value == 1 ? one : many);
}

// The words of a verdict where the page counts bases: "3 damaged", "1 with
// warnings".
const char* VerdictCountWords(PageVerdict verdict) {
  switch (verdict) {
    case PageVerdict::Damaged:
      return "damaged";
    case PageVerdict::Warnings:
      return "with warnings";
    case PageVerdict::Unreadable:
      return "not read";
    case PageVerdict::Vanished:
      return "vanished";
    case PageVerdict::Clean:
      break;
  }
  return "clean";
}

// The words of a verdict's badge.
const char* VerdictBadgeWords(PageVerdict verdict) {
  switch (verdict) {
    case PageVerdict::Unreadable:
      return "not read";
    case PageVerdict::Vanished:
      return "vanished";
    default:
      return PageVerdictName(verdict);
  }
}

void AppendVerdictBadge(PageVerdict verdict, std::string& out) {
  Put(out, "<span class=\"verdict v-");
  Put(out, PageVerdictName(verdict));
  Put(out, "\">");
  Put(out, VerdictBadgeWords(verdict));
  Put(out, "</span>");
}

// The anchor of a code's meaning in the legend.
void AppendCodeLink(FindingCode code, std::string& out) {
  Put(out, "<a href=\"#code-");
  Put(out, CodeName(code));
  Put(out, "\"><code>");
  Put(out, CodeName(code));
  Put(out, "</code></a>");
}

void Fact(std::string& out, const char* term, const std::string& value_html) {
  Put(out, "<dt>");
  Put(out, term);
  Put(out, "</dt><dd>");
  Put(out, value_html);
  Put(out, "</dd>\n");
}

std::string CountSpan(const char* key, int64_t value) {
  return std::string("<span data-count=\"") + key + "\">" + Grouped(value) + "</span> " + key;
}

void AppendFacts(const BaseAudit& r, std::string& out) {
  Put(out, "<dl class=\"facts\">\n");
  std::string layout;
  AppendHtmlText(layout, LayoutWords(r.layout));
  if (r.layout_unknown) layout += " (no layout fits the records)";
  Fact(out, "Layout", layout);
  Fact(out, "Control record",
       "next MFN " + Grouped(r.control.next_mfn) + ", next block " + Grouped(r.control.next_block) +
           ", next offset " + Grouped(NextOffsetOf(r)));
  Fact(out, "Files",
       "master " + Counted(r.master_bytes, "byte", "bytes") + ", cross-reference " +
           Counted(r.xref_bytes, "byte", "bytes"));
  Fact(out, "Counts",
       CountSpan("active", r.counts.active) + ", " + CountSpan("inactive", r.counts.inactive) +
           ", " + CountSpan("deleted", r.counts.deleted) + ", " +
           CountSpan("unused", r.counts.unused));
  Fact(out, "Walk",
       Counted(r.walk.records, "record", "records") + " in file order; other bytes skipped in " +
           Counted(r.walk.skipped_stretches, "place", "places"));
  Fact(out, "Findings",
       "<span data-count=\"findings\">" + Grouped(FindingCount(r.findings)) + "</span>");
  Fact(out, "Verdict",
       std::string("<span data-verdict>") + VerdictWord(r.verdict) + "</span> (exit status " +
           std::to_string(ExitStatusOf(r)) + ")");
  Put(out, "</dl>\n");
}

// The first MFNs of a code, or the first message where its findings name
// no MFN.
void AppendFirstOfCode(const CodeTally& tally, std::string& out) {
  if (tally.kept == 0) return;
  if (tally.first[0].mfn > 0) {
    Put(out, "MFN ");
    for (int k = 0; k < tally.kept; ++k) {
      if (k > 0) Put(out, ", ");
      PutGrouped(out, tally.first[k].mfn);
    }
    if (tally.count > tally.kept) Put(out, ", &hellip;");
    return;
  }
  const Finding& f = tally.first[0];
  AppendHtmlText(out, FindingMessage(f));
  if (f.block > 0) {
    Put(out, " (block ");
    PutGrouped(out, f.block);
    Put(out, ", offset ");
    PutGrouped(out, f.offset);
    Put(out, ")");
  }
}

void AppendSeverity(Severity severity, std::string& out) {
  Put(out, "<span class=\"sev k");
  AppendNumber(out, int(severity) + 1);
  Put(out, "\">");
  Put(out, SeverityWord(severity));
  Put(out, "</span>");
}

void AppendCodeTable(const BaseAudit& r, const PageData& data, int number, std::string& out) {
  Put(out, "<h3 id=\"b");
  AppendNumber(out, number);
  Put(out, "-codes\">Findings per code</h3>\n");
  if (FindingCount(r.findings) == 0) {
    Put(out, "<p>No findings.</p>\n");
    return;
  }
  Put(out, "<div class=\"scroll\"><table class=\"codes\" aria-labelledby=\"b");
  AppendNumber(out, number);
  Put(out,
      "-codes\"><thead><tr><th scope=\"col\">Severity</th><th scope=\"col\">Code</th>"
      "<th scope=\"col\">Count</th><th scope=\"col\">Listed below</th>"
      "<th scope=\"col\">First</th></tr></thead><tbody>\n");
  for (int c = 0; c < kFindingCodes; ++c) {
    const CodeTally& tally = r.findings.tallies[c];
    if (tally.count == 0) continue;
    const FindingCode code = FindingCode(c);
    Put(out, "<tr data-code=\"");
    Put(out, CodeName(code));
    Put(out, "\"><td>");
    AppendSeverity(SeverityOf(code), out);
    Put(out, "</td><td class=\"code\">");
    AppendCodeLink(code, out);
    Put(out, "</td><td class=\"n\">");
    PutGrouped(out, tally.count);
    Put(out, "</td><td class=\"n\">");
    PutGrouped(out, data.listed[c]);
    Put(out, "</td><td>");
    AppendFirstOfCode(tally, out);
    Put(out, "</td></tr>\n");
  }
  Put(out, "</tbody></table></div>\n");
}

// A swatch and its words, for a legend.
void LegendItem(const char* swatch_class, const std::string& words, std::string& out) {
  Put(out, "<li><span class=\"sw ");
  Put(out, swatch_class);
  Put(out, "\" aria-hidden=\"true\"></span>");
  Put(out, words);
  Put(out, "</li>");
}

void AppendMapLegend(const std::vector<MapCell>& cells, std::string& out) {
  int64_t per_kind[4] = {};
  for (const MapCell& cell : cells) ++per_kind[cell.worst + 1];
  static const char* const kClasses[4] = {"k0", "k1", "k2", "k3"};
  Put(out, "<ul class=\"legend\" aria-label=\"Legend of the map\">");
  for (int k = 3; k >= 0; --k) {
    const char* words = k == 0 ? "no finding" : SeverityWord(Severity(k - 1));
    LegendItem(kClasses[k], std::string(words) + ": " + Counted(per_kind[k], "cell", "cells"), out);
  }
  Put(out, "</ul>\n");
}

// The cells, a row of the grid each `columns` of them; a cell with no
// finding has no class, so that the many of a sound stretch cost little.
void AppendMapGrid(const std::vector<MapCell>& cells, int columns, int number, std::string& out) {
  Put(out, "<div class=\"map\" role=\"grid\" aria-labelledby=\"b");
  AppendNumber(out, number);
  Put(out, "-map\" aria-describedby=\"b");
  AppendNumber(out, number);
  Put(out, "-cell\" style=\"--cols:");
  AppendNumber(out, columns);
  Put(out, "\">\n");
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i % size_t(columns) == 0)
      Put(out, i == 0 ? "<div role=\"row\">" : "</div>\n<div role=\"row\">");
    if (cells[i].worst < 0) {
      Put(out, "<i></i>");
      continue;
    }
    Put(out, "<i class=\"k");
    AppendNumber(out, cells[i].worst + 1);
    Put(out, "\"></i>");
  }
  Put(out, "</div>\n</div>\n");
}

void AppendMap(const BaseAudit& r, const PageData& data, int columns, int number,
               std::string& out) {
  const BlockRunMap& map = data.map;
  Put(out, "<h3 id=\"b");
  AppendNumber(out, number);
  Put(out, "-map\">Map of the master file</h3>\n<p>");
  Put(out, Counted(map.runs, "cell", "cells"));
  Put(out, ", each a run of ");
  Put(out, Counted(map.blocks_per_run, "block", "blocks"));
  Put(out, " (");
  Put(out, Counted(map.blocks_per_run * kBlockBytes, "byte", "bytes"));
  Put(out, ") of the master file's ");
  Put(out, Counted(map.blocks, "block", "blocks"));
  const int64_t last = map.blocks - int64_t(map.runs - 1) * map.blocks_per_run;
  if (map.runs > 1 && last != map.blocks_per_run) {
    Put(out, " (the last cell ");
    Put(out, Counted(last, "block", "blocks"));
    Put(out, ")");
  }
  Put(out,
      ", in file order from left to right and top to bottom, each coloured by the worst finding "
      "that names a block in it.");
  int64_t on_map = 0;
  for (const MapCell& cell : data.cells) on_map += cell.findings;
  if (const int64_t off_map = FindingCount(r.findings) - on_map; off_map > 0) {
    if (off_map == 1) {
      Put(out, " One finding names");
    } else {
      Put(out, " ");
      PutGrouped(out, off_map);
      Put(out, " findings name");
    }
    Put(out,
        " no block of the master file (an entry that points nowhere or past its end, the "
        "cross-reference file, the control record): not on the map, but in the counts and the "
        "table.");
  }
  Put(out, "</p>\n");
  AppendMapLegend(data.cells, out);
  AppendMapGrid(data.cells, columns, number, out);
  Put(out, "<p class=\"info\" id=\"b");
  AppendNumber(out, number);
  Put(out,
      "-cell\" aria-live=\"polite\" hidden></p>\n"
      "<details class=\"words map-words\" hidden><summary>The map in words</summary>"
      "<ul></ul></details>\n");
}

void AppendStripLegend(const PageData& data, std::string& out) {
  int64_t per_status[kStripStatuses] = {};
  for (const StripSegment& segment : data.strip) {
    if (segment.status != StripStatus::Mixed) {
      per_status[int(segment.status)] += segment.length;
      continue;
    }
    for (int s = 0; s < kStripStatuses; ++s) per_status[s] += segment.counts[s];
  }
  Put(out, "<ul class=\"legend\" aria-label=\"Legend of the strip\">");
  for (int s : {4, 0, 1, 2, 3}) {
    const std::string cls = std::string("m") + StripLetter(StripStatus(s));
    LegendItem(cls.c_str(), std::string(StripWord(StripStatus(s))) + ": " + Grouped(per_status[s]),
               out);
  }
  Put(out, "</ul>\n");
}

void AppendStrip(const BaseAudit& r, const PageData& data, int number, std::string& out) {
  Put(out, "<h3 id=\"b");
  AppendNumber(out, number);
  Put(out, "-strip\">MFN statuses</h3>\n");
  if (r.mfns.count == 0) {
    Put(out, "<p>The base holds no MFN.</p>\n");
    return;
  }
  Put(out, "<p>MFN 1 to ");
  PutGrouped(out, r.mfns.count);
  Put(out,
      ": the status of each MFN as its entry gives it, or damaged where a damage finding names "
      "it.");
  if (data.strip_sliced) {
    Put(out, " Drawn in slices of ");
    PutGrouped(out, data.slice_mfns);
    Put(out, " MFNs: a slice of several statuses shows each in proportion, top to bottom.");
  }
  Put(out, "</p>\n");
  AppendStripLegend(data, out);
  Put(out, "<div class=\"strip\" tabindex=\"0\" role=\"slider\" aria-labelledby=\"b");
  AppendNumber(out, number);
  Put(out, "-strip\" aria-valuemin=\"1\" aria-valuemax=\"");
  AppendNumber(out, r.mfns.count);
  Put(out,
      "\" aria-valuenow=\"1\" hidden><canvas height=\"32\"></canvas></div>\n"
      "<p class=\"info\" aria-live=\"polite\" hidden></p>\n"
      "<details class=\"words strip-words\" hidden><summary>The strip in words</summary>"
      "<ol></ol></details>\n");
}

// What the table leaves out, in words.
void AppendListedNote(const BaseAudit& r, const PageData& data, std::string& out) {
  int64_t listed = 0;
  for (int c = 0; c < kFindingCodes; ++c) listed += data.listed[c];
  const int64_t total = FindingCount(r.findings);
  Put(out, "<p class=\"listed\">");
  if (listed == total) {
    Put(out, total == 1 ? "The table lists the one finding" : "The table lists all ");
    if (total != 1) Put(out, Counted(total, "finding", "findings"));
    Put(out, ", in the order the scan found them.</p>\n");
    return;
  }
  Put(out, "The table lists ");
  PutGrouped(out, listed);
  Put(out, " of the ");
  PutGrouped(out, total);
  Put(out, " findings, in the order the scan found them:");
  bool first = true;
  for (int c = 0; c < kFindingCodes; ++c) {
    const int64_t count = r.findings.tallies[c].count;
    if (data.listed[c] == count) continue;
    Put(out, first ? " of " : "; of ");
    first = false;
    Put(out, "<code>");
    Put(out, CodeName(FindingCode(c)));
    Put(out, "</code> the first ");
    PutGrouped(out, data.listed[c]);
    Put(out, " of ");
    PutGrouped(out, count);
  }
  Put(out,
      ". The counts and the map take in every finding; <code>sonda-scan --json</code> "
      "writes them all.</p>\n");
}

// A JSON string inside the data's attribute, which is quoted with single
// quotes: the characters that could end the attribute or start a
// reference, as references.
void AppendAttributeJsonString(std::string& out, std::string_view text) {
  std::string json;
  AppendJsonString(json, text);
  for (char c : json) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&#39;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
}

// A finding for the script: [order, code, MFN (0: none), block, offset,
// message].
void AppendFindingJson(const Finding& f, int64_t order, std::string& out) {
  if (!out.empty()) out += ',';
  out += '[';
  AppendNumber(out, order);
  out += ',';
  AppendNumber(out, int(f.code));
  out += ',';
  AppendNumber(out, f.mfn > 0 ? f.mfn : 0);
  out += ',';
  AppendNumber(out, f.block);
  out += ',';
  AppendNumber(out, f.offset);
  out += ',';
  AppendAttributeJsonString(out, FindingMessage(f));
  out += ']';
}

// A finding as a row of the table, in the columns of its head; the script
// reads such rows back, so they hold nothing but the cells' text.
void AppendFindingRow(const Finding& f, int64_t order, std::string& out) {
  Put(out, "<tr><td>");
  PutGrouped(out, order);
  Put(out, "</td><td>");
  AppendSeverity(SeverityOf(f.code), out);
  Put(out, "</td><td>");
  Put(out, CodeName(f.code));
  Put(out, "</td><td>");
  if (f.mfn > 0) {
    PutGrouped(out, f.mfn);
  } else {
    Put(out, "&mdash;");
  }
  Put(out, "</td><td>");
  PutGrouped(out, f.block);
  Put(out, "</td><td>");
  PutGrouped(out, f.offset);
  Put(out, "</td><td>");
  AppendHtmlText(out, FindingMessage(f));
  Put(out, "</td></tr>\n");
}

// The findings the page lists: the first kMarkupRows as rows of the
// table, the rest for the script.
struct ListedFindings {
  std::string rows;
  int64_t row_count = 0;
  std::string json;
};

// Every finding read back once: the ones listed go into the table, and
// each is counted in its cell.
void ReadFindings(const BaseAudit& r, PageData& data, ListedFindings& listed) {
  int64_t taken[kFindingCodes] = {};
  FindingReader reader;
  StartReading(r.findings, reader);
  Finding f;
  for (int64_t order = 1; NextFinding(reader, f); ++order) {
    CountCellFinding(data.map, f, data.cells);
    const int c = int(f.code);
    if (taken[c] >= data.listed[c]) continue;
    ++taken[c];
    if (listed.row_count < kMarkupRows) {
      AppendFindingRow(f, order, listed.rows);
      ++listed.row_count;
    } else {
      AppendFindingJson(f, order, listed.json);
    }
  }
}

// The table of findings: its first rows in the markup, so that they read
// without the script, which makes the rest from the section's data, a page
// of rows at a time.
void AppendFindings(const BaseAudit& r, const PageData& data, const ListedFindings& listed,
                    int number, std::string& out) {
  Put(out, "<h3 id=\"b");
  AppendNumber(out, number);
  Put(out, "-findings\">Findings</h3>\n");
  if (FindingCount(r.findings) == 0) {
    Put(out, "<p>No findings.</p>\n");
    return;
  }
  AppendListedNote(r, data, out);
  Put(out,
      "<div class=\"filters\"></div>\n<div class=\"scroll tall\"><table class=\"findings\" "
      "aria-labelledby=\"b");
  AppendNumber(out, number);
  Put(out,
      "-findings\"><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Severity</th>"
      "<th scope=\"col\">Code</th><th scope=\"col\">MFN</th><th scope=\"col\">Block</th>"
      "<th scope=\"col\">Offset</th><th scope=\"col\">Message</th></tr></thead><tbody>\n");
  Put(out, listed.rows);
  Put(out, "</tbody></table></div>\n");
  int64_t total_listed = 0;
  for (int c = 0; c < kFindingCodes; ++c) total_listed += data.listed[c];
  if (total_listed > listed.row_count) {
    Put(out, "<p class=\"no-script note\">Here are the first ");
    PutGrouped(out, listed.row_count);
    Put(out, "; the other ");
    PutGrouped(out, total_listed - listed.row_count);
    Put(out, " listed findings are shown by the page's script.</p>\n");
  }
}

void AppendStripCode(const std::vector<StripSegment>& strip, std::string& out) {
  for (const StripSegment& segment : strip) {
    out += StripLetter(segment.status);
    AppendNumber(out, segment.length);
    if (segment.status != StripStatus::Mixed) continue;
    for (int s = 0; s < kStripStatuses; ++s) {
      out += s == 0 ? ':' : ',';
      AppendNumber(out, segment.counts[s]);
    }
  }
}

// The data the script needs and the markup does not hold: each cell's
// values (7 numbers a cell: worst severity or -1, worst code, findings,
// MFNs, damaged MFNs, first and last MFN), the strip, the codes found
// (code, count, listed) and the findings listed after the table's rows.
// It is JSON in an attribute of an element of its own rather than in a
// <script> element of its own: a page of hundreds of sections opens
// sooner so (the A/B run is in bench/PERFORMANCE.md).
void AppendData(const BaseAudit& r, const PageData& data, int columns, const std::string& listed,
                std::string& out) {
  const BlockRunMap& map = data.map;
  Put(out, "<div class=\"sonda-data\" hidden data-json='{\"mfns\":");
  AppendNumber(out, r.mfns.count);
  Put(out, ",\"blocks\":");
  AppendNumber(out, map.blocks);
  Put(out, ",\"bpr\":");
  AppendNumber(out, map.blocks_per_run);
  Put(out, ",\"cols\":");
  AppendNumber(out, columns);
  Put(out, ",\"cells\":[");
  for (size_t i = 0; i < data.cells.size(); ++i) {
    const MapCell& cell = data.cells[i];
    if (i > 0) out += ',';
    const int64_t values[7] = {cell.worst,    cell.worst < 0 ? 0 : int(cell.worst_code),
                               cell.findings, cell.mfns,
                               cell.damaged,  cell.first_mfn,
                               cell.last_mfn};
    for (int k = 0; k < 7; ++k) {
      if (k > 0) out += ',';
      AppendNumber(out, values[k]);
    }
  }
  Put(out, "],\"strip\":\"");
  AppendStripCode(data.strip, out);
  Put(out, "\",\"codes\":[");
  bool first = true;
  for (int c = 0; c < kFindingCodes; ++c) {
    if (r.findings.tallies[c].count == 0) continue;
    if (!first) out += ',';
    first = false;
    out += '[';
    AppendNumber(out, c);
    out += ',';
    AppendNumber(out, r.findings.tallies[c].count);
    out += ',';
    AppendNumber(out, data.listed[c]);
    out += ']';
  }
  Put(out, "],\"findings\":[");
  Put(out, listed);
  Put(out, "]}'></div>\n");
}

void AppendSectionStart(const std::string& base, PageVerdict verdict, int number,
                        std::string& out) {
  Put(out, "<section class=\"base\" id=\"b");
  AppendNumber(out, number);
  Put(out, "\" aria-labelledby=\"b");
  AppendNumber(out, number);
  Put(out, "-h\" data-verdict=\"");
  Put(out, PageVerdictName(verdict));
  Put(out, "\">\n<h2 id=\"b");
  AppendNumber(out, number);
  Put(out, "-h\"><span class=\"name\">");
  AppendHtmlText(out, base);
  Put(out, "</span> ");
  AppendVerdictBadge(verdict, out);
  Put(out, "</h2>\n");
}

// The words the script shows, from the catalogues they come from, so that
// it keeps no copy: each code's name and severity by the code's number,
// the severities' words by number (from the least), the strip's statuses
// in order with their letters, and which of them the strip draws apart.
void AppendPageWords(std::string& out) {
  Put(out, "<script type=\"application/json\" id=\"sonda-words\">{\"codes\":[");
  for (int c = 0; c < kFindingCodes; ++c) {
    if (c > 0) out += ',';
    out += "[\"";
    Put(out, CodeName(FindingCode(c)));
    Put(out, "\",");
    AppendNumber(out, int(SeverityOf(FindingCode(c))));
    out += ']';
  }
  Put(out, "],\"severities\":[");
  for (Severity severity : {Severity::Info, Severity::Warning, Severity::Damage}) {
    if (severity != Severity::Info) out += ',';
    out += '"';
    Put(out, SeverityWord(severity));
    out += '"';
  }
  Put(out, "],\"statuses\":[");
  for (int s = 0; s < kStripStatuses; ++s) {
    if (s > 0) out += ',';
    out += "[\"";
    Put(out, StripWord(StripStatus(s)));
    Put(out, "\",\"");
    out += StripLetter(StripStatus(s));
    Put(out, "\"]");
  }
  Put(out, "],\"mixed\":\"");
  out += StripLetter(StripStatus::Mixed);
  Put(out, "\",\"damaged\":");
  AppendNumber(out, int(StripStatus::Damaged));
  Put(out, ",\"unused\":");
  AppendNumber(out, int(StripStatus::Unused));
  Put(out, "}</script>\n");
}

PageVerdict PageVerdictOf(const BaseAudit& r) {
  switch (ExitStatusOf(r)) {
    case 0:
      return PageVerdict::Clean;
    case 1:
      return PageVerdict::Warnings;
    case 2:
      return PageVerdict::Damaged;
    default:
      return PageVerdict::Unreadable;
  }
}

PageEntry EntryOf(const BaseAudit& r, int number) {
  PageEntry entry;
  entry.number = number;
  entry.name = r.base;
  entry.verdict = PageVerdictOf(r);
  for (int s = 0; s < 3; ++s) entry.findings[s] = r.findings.by_severity[s];
  for (int c = 0; c < kFindingCodes; ++c) {
    if (r.findings.tallies[c].count > 0) entry.codes.set(size_t(c));
  }
  return entry;
}

// "12 damage, 3 warnings, 1 info", the severities found, the worst first;
// "no findings" for none.
std::string FindingsInWords(const int64_t findings[3]) {
  static const char* const kWords[3][2] = {
      {"info", "info"}, {"warning", "warnings"}, {"damage", "damage"}};
  std::string words;
  for (int s = 2; s >= 0; --s) {
    if (findings[s] == 0) continue;
    if (!words.empty()) words += ", ";
    words += Counted(findings[s], kWords[s][0], kWords[s][1]);
  }
  return words.empty() ? "no findings" : words;
}

// A clean base as a row of the table of clean bases: its name, layout,
// counts, files and the info findings it has, if any.
void AppendCleanRow(const BaseAudit& r, int number, std::string& out) {
  Put(out, "<tr id=\"b");
  AppendNumber(out, number);
  Put(out, "\"><th scope=\"row\">");
  AppendHtmlText(out, r.base);
  Put(out, "</th><td>");
  AppendHtmlText(out, LayoutWords(r.layout));
  for (int64_t value :
       {int64_t(r.counts.active), int64_t(r.counts.inactive), int64_t(r.counts.deleted),
        int64_t(r.counts.unused), r.master_bytes, r.xref_bytes}) {
    Put(out, "</td><td>");
    PutGrouped(out, value);
  }
  Put(out, "</td><td>");
  bool any = false;
  for (int c = 0; c < kFindingCodes; ++c) {
    const int64_t count = r.findings.tallies[c].count;
    if (count == 0) continue;
    if (any) Put(out, ", ");
    any = true;
    AppendCodeLink(FindingCode(c), out);
    Put(out, " ");
    PutGrouped(out, count);
  }
  if (!any) Put(out, "&mdash;");
  Put(out, "</td></tr>\n");
}

// The totals of the run: bases per verdict, findings per severity.
void AppendTotals(const std::vector<PageEntry>& entries, int exit_status, std::string& out) {
  int64_t per_verdict[kPageVerdicts] = {};
  int64_t findings[3] = {};
  for (const PageEntry& entry : entries) {
    ++per_verdict[int(entry.verdict)];
    for (int s = 0; s < 3; ++s) findings[s] += entry.findings[s];
  }
  Put(out, "<p class=\"totals\"><strong>");
  Put(out, Counted(int64_t(entries.size()), "base", "bases"));
  Put(out, "</strong>: ");
  bool first = true;
  for (int v = 0; v < kPageVerdicts; ++v) {
    // Vanished bases exist only against a baseline: said when there are any.
    if (PageVerdict(v) == PageVerdict::Vanished && per_verdict[v] == 0) continue;
    if (!first) Put(out, ", ");
    first = false;
    Put(out, "<span data-bases=\"");
    Put(out, PageVerdictName(PageVerdict(v)));
    Put(out, "\">");
    PutGrouped(out, per_verdict[v]);
    Put(out, " ");
    Put(out, VerdictCountWords(PageVerdict(v)));
    Put(out, "</span>");
  }
  Put(out, ". Findings: ");
  for (int s = 2; s >= 0; --s) {
    Put(out, "<span data-findings=\"");
    Put(out, SeverityWord(Severity(s)));
    Put(out, "\">");
    PutGrouped(out, findings[s]);
    Put(out, "</span> ");
    Put(out, s == 1 && findings[s] != 1 ? "warnings" : SeverityWord(Severity(s)));
    Put(out, s > 0 ? ", " : ". ");
  }
  Put(out, "Exit status of the scan: ");
  AppendNumber(out, exit_status);
  Put(out, ".</p>\n");
}

// The bases that are not clean, in page order, each with its verdict and
// what it found (the table of the clean ones follows).
void AppendBaseList(const std::vector<PageEntry>& entries, const std::vector<size_t>& order,
                    std::string& out) {
  bool open = false;
  for (size_t i : order) {
    const PageEntry& entry = entries[i];
    if (entry.verdict == PageVerdict::Clean) continue;
    if (!open) Put(out, "<ol class=\"bases\">\n");
    open = true;
    Put(out, "<li data-verdict=\"");
    Put(out, PageVerdictName(entry.verdict));
    Put(out, "\"><a href=\"#b");
    AppendNumber(out, entry.number);
    Put(out, "\">");
    AppendHtmlText(out, entry.name);
    Put(out, "</a> ");
    AppendVerdictBadge(entry.verdict, out);
    if (entry.verdict != PageVerdict::Unreadable && entry.verdict != PageVerdict::Vanished) {
      Put(out, " <span class=\"found\">");
      Put(out, FindingsInWords(entry.findings));
      Put(out, "</span>");
    }
    Put(out, "</li>\n");
  }
  if (open) Put(out, "</ol>\n");
}

}  // namespace

const char* PageVerdictName(PageVerdict verdict) {
  switch (verdict) {
    case PageVerdict::Damaged:
      return "damaged";
    case PageVerdict::Warnings:
      return "warnings";
    case PageVerdict::Unreadable:
      return "unreadable";
    case PageVerdict::Vanished:
      return "vanished";
    case PageVerdict::Clean:
      break;
  }
  return "clean";
}

bool CleanAsRow(const PageHeading& heading) { return heading.bases > 1; }

void AppendHtmlText(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : Utf8Length(text, i);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      out += "&#39;";
    } else if (c < 0x20 || c == 0x7F) {
      Put(out, "&#x");
      Put(out, c == 0x7F ? "2421" : "24");
      if (c != 0x7F) {
        const char hex[] = "0123456789ABCDEF";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      out += ';';
    } else if (length == 0) {
      // The character U+0080 to U+00FF, written out: a reference to one of
      // U+0080 to U+009F would be read as another character.
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
}

std::vector<size_t> PageOrder(const std::vector<PageEntry>& entries) {
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (entries[a].verdict != entries[b].verdict) return entries[a].verdict < entries[b].verdict;
    return entries[a].number < entries[b].number;
  });
  return order;
}

void AppendPageHead(const PageHeading& heading, const std::vector<PageEntry>& entries,
                    const std::vector<size_t>& order, int exit_status, std::string& out) {
  Put(out,
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
      "<meta name=\"generator\" content=\"sonda-scan ");
  AppendHtmlText(out, heading.version);
  Put(out, "\">\n<title>Damage map of ");
  std::string of;
  if (entries.size() == 1) {
    AppendHtmlText(of, entries[0].name);
  } else {
    of = Counted(int64_t(entries.size()), "base", "bases");
  }
  Put(out, of);
  Put(out, " &ndash; sonda-scan</title>\n<style>\n");
  Put(out, kPageStyle);
  Put(out, "</style>\n");
  AppendPageWords(out);
  Put(out, "</head>\n<body>\n<header>\n<h1>Damage map of ");
  Put(out, of);
  Put(out, "</h1>\n<p class=\"run\">Made by sonda-scan ");
  AppendHtmlText(out, heading.version);
  Put(out, " on ");
  AppendHtmlText(out, heading.when);
  Put(out,
      ". The page needs nothing but itself: it fetches nothing.</p>\n"
      "<noscript><p class=\"note\">Scripts are off: the totals, each base's summary and "
      "findings per code, the colours of the map and the first findings of each base are "
      "here; what each cell holds, the MFN strip, the other findings, sorting and filtering "
      "need the page's script.</p></noscript>\n");
  Put(out, "<section class=\"overview\" aria-label=\"The bases\">\n");
  AppendTotals(entries, exit_status, out);
  if (entries.size() > 1) {
    Put(out, "<div class=\"verdict-filter\" role=\"group\" aria-label=\"Show\" hidden></div>\n");
    AppendBaseList(entries, order, out);
  }
  Put(out, "</section>\n</header>\n<main>\n");
}

void AppendCleanTableStart(int64_t clean_bases, std::string& out) {
  Put(out, "<details class=\"clean-bases\" id=\"clean\" data-verdict=\"clean\"");
  if (clean_bases <= kOpenCleanRows) Put(out, " open");
  Put(out, "><summary>");
  Put(out, Counted(clean_bases, "clean base", "clean bases"));
  Put(out,
      "</summary>\n<div class=\"scroll\"><table class=\"clean\" aria-label=\"Clean bases\">"
      "<thead><tr><th scope=\"col\">Base</th><th scope=\"col\">Layout</th>"
      "<th scope=\"col\">Active</th><th scope=\"col\">Inactive</th>"
      "<th scope=\"col\">Deleted</th><th scope=\"col\">Unused</th>"
      "<th scope=\"col\">Master bytes</th><th scope=\"col\">Cross-reference bytes</th>"
      "<th scope=\"col\">Info findings</th></tr></thead><tbody>\n");
}

void AppendCleanTableEnd(std::string& out) { Put(out, "</tbody></table></div>\n</details>\n"); }

void AppendBaseSection(const BaseAudit& result, int number, bool clean_as_row, PagePart& part) {
  part.entry = EntryOf(result, number);
  std::string& out = part.html;
  if (clean_as_row && part.entry.verdict == PageVerdict::Clean) {
    AppendCleanRow(result, number, out);
    return;
  }
  PageData data;
  int64_t counts[kFindingCodes];
  for (int c = 0; c < kFindingCodes; ++c) counts[c] = result.findings.tallies[c].count;
  ShareFindings(counts, kPageFindings, data.listed);
  BuildCellsAndStrip(result, data);
  ListedFindings listed;
  ReadFindings(result, data, listed);
  const int columns = std::max(1, std::min(data.map.runs, kMapColumns));
  AppendSectionStart(result.base, part.entry.verdict, number, out);
  AppendFacts(result, out);
  AppendCodeTable(result, data, number, out);
  AppendMap(result, data, columns, number, out);
  AppendStrip(result, data, number, out);
  AppendFindings(result, data, listed, number, out);
  AppendData(result, data, columns, listed.json, out);
  Put(out, "</section>\n");
}

void AppendUnreadableSection(const std::string& base, const std::string& why, int number,
                             PagePart& part) {
  part.entry = PageEntry{};
  part.entry.number = number;
  part.entry.name = base;
  part.entry.verdict = PageVerdict::Unreadable;
  AppendSectionStart(base, PageVerdict::Unreadable, number, part.html);
  Put(part.html, "<p class=\"why\">");
  AppendHtmlText(part.html, why);
  Put(part.html, "</p>\n<p>The base could not be read (exit status 3).</p>\n</section>\n");
}

void AppendVanishedSection(const std::string& base, const std::string& what, int number,
                           PagePart& part) {
  part.entry = PageEntry{};
  part.entry.number = number;
  part.entry.name = base;
  part.entry.verdict = PageVerdict::Vanished;
  // Its one finding, as the JSON Lines give it: the totals and the legend
  // count it with the others.
  part.entry.findings[int(SeverityOf(FindingCode::BaseVanished))] = 1;
  part.entry.codes.set(size_t(FindingCode::BaseVanished));
  AppendSectionStart(base, PageVerdict::Vanished, number, part.html);
  Put(part.html, "<p class=\"why\">");
  AppendHtmlText(part.html, what);
  Put(part.html, "</p>\n</section>\n");
}

void AppendPageTail(const std::vector<PageEntry>& entries, std::string& out) {
  std::bitset<kFindingCodes> codes;
  for (const PageEntry& entry : entries) codes |= entry.codes;
  Put(out, "</main>\n<footer>\n");
  if (codes.any()) {
    Put(out,
        "<section id=\"codes\" aria-labelledby=\"codes-h\">\n<h2 id=\"codes-h\">What the codes "
        "mean</h2>\n<dl class=\"meanings\">\n");
    for (Severity severity : {Severity::Damage, Severity::Warning, Severity::Info}) {
      for (int c = 0; c < kFindingCodes; ++c) {
        const FindingRow& row = RowOf(FindingCode(c));
        if (!codes.test(size_t(c)) || row.severity != severity) continue;
        Put(out, "<dt id=\"code-");
        Put(out, row.name);
        Put(out, "\"><code>");
        Put(out, row.name);
        Put(out, "</code> ");
        AppendSeverity(row.severity, out);
        Put(out, "</dt>\n<dd><p>");
        AppendHtmlText(out, row.meaning);
        Put(out, "</p><p><strong>What to do:</strong> ");
        AppendHtmlText(out, row.action);
        Put(out, "</p></dd>\n");
      }
    }
    Put(out, "</dl>\n</section>\n");
  }
  Put(out, "</footer>\n<script>\n");
  Put(out, kPageScript);
  Put(out, "</script>\n</body>\n</html>\n");
}

}  // namespace sonda
