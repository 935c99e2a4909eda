#include "outputs/html_page.h"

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

// The markup here, the style sheet and the script know the same classes:
// k0 to k3 for no finding, info, warning and damage (cells and
// severities), and "m" with a strip letter for the statuses of the strip.

void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, size_t(result.ptr - digits));
}

// `text`, known to need no escaping.
void Put(std::string& out, std::string_view text) { out.append(text); }

void PutGrouped(std::string& out, int64_t value) { out += Grouped(value); }

// "1 block" / "2 blocks".
std::string Counted(int64_t value, const char* one, const char* many) {
  return Grouped(value) + " " + (value == 1 ? one : many);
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
    Put(out, "</td><td class=\"code\"><code>");
    Put(out, CodeName(code));
    Put(out, "</code></td><td class=\"n\">");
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
      "-cell\" aria-live=\"polite\">Point at a cell, or go to it with the Tab and arrow keys, to "
      "see its blocks, the MFNs that start in it and their findings.</p>\n"
      "<details class=\"words map-words\"><summary>The map in words</summary>"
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
      " from left to right: the status of each MFN as its entry gives it, or damaged where a "
      "damage finding names it.");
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
      "\" aria-valuenow=\"1\"><canvas height=\"32\"></canvas></div>\n<p class=\"info\" "
      "aria-live=\"polite\">"
      "Point at the strip, or move along it with the arrow keys, to see the status of each "
      "stretch of MFNs.</p>\n"
      "<details class=\"words strip-words\"><summary>The strip in words</summary>"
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

// A JSON string for a <script> element: no '<' in it, so that nothing in
// it can end the element.
void AppendScriptJsonString(std::string& out, std::string_view text) {
  std::string json;
  AppendJsonString(json, text);
  for (char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
}

// A finding for the table: [order, code, MFN (0: none), block, offset,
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
  AppendScriptJsonString(out, FindingMessage(f));
  out += ']';
}

// Every finding read back once: the ones listed go into the table's data,
// and each is counted in its cell.
void ReadFindings(const BaseAudit& r, PageData& data, std::string& listed) {
  int64_t taken[kFindingCodes] = {};
  FindingReader reader;
  StartReading(r.findings, reader);
  Finding f;
  for (int64_t order = 1; NextFinding(reader, f); ++order) {
    CountCellFinding(data.map, f, data.cells);
    const int c = int(f.code);
    if (taken[c] >= data.listed[c]) continue;
    ++taken[c];
    AppendFindingJson(f, order, listed);
  }
}

// The table's head; the script makes its rows from the data, a page of
// rows at a time, so that thousands of findings cost little to open.
void AppendFindings(const BaseAudit& r, const PageData& data, int number, std::string& out) {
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
      "<th scope=\"col\">Offset</th><th scope=\"col\">Message</th></tr></thead><tbody>"
      "</tbody></table></div>\n<noscript><p class=\"note\">The table of findings needs the "
      "page's script; the findings per code above, and <code>sonda-scan --json</code>, tell "
      "them without it.</p></noscript>\n");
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
// (code, count, listed) and the findings listed.
void AppendData(const BaseAudit& r, const PageData& data, int columns, const std::string& listed,
                std::string& out) {
  const BlockRunMap& map = data.map;
  Put(out, "<script type=\"application/json\" class=\"sonda-data\">{\"mfns\":");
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
  Put(out, "]}</script>\n");
}

void AppendSectionStart(const std::string& base, const char* verdict_class,
                        const char* verdict_words, int number, std::string& out) {
  Put(out, "<section class=\"base\" id=\"b");
  AppendNumber(out, number);
  Put(out, "\" aria-labelledby=\"b");
  AppendNumber(out, number);
  Put(out, "-h\" data-verdict=\"");
  Put(out, verdict_class);
  Put(out, "\">\n<h2 id=\"b");
  AppendNumber(out, number);
  Put(out, "-h\"><span class=\"name\">");
  AppendHtmlText(out, base);
  Put(out, "</span> <span class=\"verdict v-");
  Put(out, verdict_class);
  Put(out, "\">");
  Put(out, verdict_words);
  Put(out, "</span></h2>\n");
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

}  // namespace

std::string Grouped(int64_t value) {
  std::string digits;
  AppendNumber(digits, value < 0 ? -value : value);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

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

void AppendPageHead(const PageHeading& heading, std::string& out) {
  Put(out,
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
      "<meta name=\"generator\" content=\"sonda-scan ");
  AppendHtmlText(out, heading.version);
  Put(out, "\">\n<title>Damage map of ");
  std::string of;
  if (heading.bases.size() == 1) {
    AppendHtmlText(of, heading.bases[0]);
  } else {
    of = Counted(int64_t(heading.bases.size()), "base", "bases");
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
      "<noscript><p class=\"note\">Scripts are off: the summary, the colours of the map and the "
      "findings are here; what each cell holds, the MFN strip, sorting and filtering need the "
      "page's script.</p></noscript>\n");
  if (heading.bases.size() > 1) {
    Put(out, "<nav aria-label=\"Bases\"><ol>\n");
    for (size_t i = 0; i < heading.bases.size(); ++i) {
      Put(out, "<li><a href=\"#b");
      AppendNumber(out, int64_t(i + 1));
      Put(out, "\">");
      AppendHtmlText(out, heading.bases[i]);
      Put(out, "</a></li>\n");
    }
    Put(out, "</ol></nav>\n");
  }
  Put(out, "</header>\n<main>\n");
}

void AppendBaseSection(const BaseAudit& result, int number, std::string& out) {
  PageData data;
  int64_t counts[kFindingCodes];
  for (int c = 0; c < kFindingCodes; ++c) counts[c] = result.findings.tallies[c].count;
  ShareFindings(counts, kPageFindings, data.listed);
  BuildCellsAndStrip(result, data);
  std::string listed;
  ReadFindings(result, data, listed);
  const int columns = data.map.runs < kMapColumns ? data.map.runs : kMapColumns;
  const char* verdict = VerdictWord(result.verdict);
  AppendSectionStart(result.base, verdict, verdict, number, out);
  AppendFacts(result, out);
  AppendCodeTable(result, data, number, out);
  AppendMap(result, data, columns < 1 ? 1 : columns, number, out);
  AppendStrip(result, data, number, out);
  AppendFindings(result, data, number, out);
  AppendData(result, data, columns < 1 ? 1 : columns, listed, out);
  Put(out, "</section>\n");
}

void AppendUnreadableSection(const std::string& base, const std::string& why, int number,
                             std::string& out) {
  AppendSectionStart(base, "unreadable", "not read", number, out);
  Put(out, "<p class=\"why\">");
  AppendHtmlText(out, why);
  Put(out, "</p>\n<p>The base could not be read (exit status 3).</p>\n</section>\n");
}

void AppendVanishedSection(const std::string& base, const MfnCounts* counts, int number,
                           std::string& out) {
  AppendSectionStart(base, "vanished", "vanished", number, out);
  Put(out, "<p class=\"why\">");
  Put(out, FindingMessage(MakeFinding(FindingCode::BaseVanished, 0, kNoPlace, {})));
  Put(out, " (");
  Put(out, CodeName(FindingCode::BaseVanished));
  Put(out, ", a warning).</p>\n<p>");
  if (counts != nullptr) {
    Put(out, "The baseline counts ");
    PutGrouped(out, counts->active);
    Put(out, " active, ");
    PutGrouped(out, counts->inactive);
    Put(out, " inactive, ");
    PutGrouped(out, counts->deleted);
    Put(out, " deleted and ");
    PutGrouped(out, counts->unused);
    Put(out, " unused MFNs in it.");
  } else {
    Put(out, "The baseline could not read it either.");
  }
  Put(out, "</p>\n</section>\n");
}

void AppendPageTail(const PageEnding& ending, std::string& out) {
  const int bases =
      ending.clean + ending.warnings + ending.damaged + ending.unreadable + ending.vanished;
  Put(out, "</main>\n<footer>\n<p class=\"ending\">");
  Put(out, Counted(bases, "base", "bases"));
  Put(out, ": ");
  PutGrouped(out, ending.clean);
  Put(out, " clean, ");
  PutGrouped(out, ending.warnings);
  Put(out, " with warnings, ");
  PutGrouped(out, ending.damaged);
  Put(out, " damaged, ");
  PutGrouped(out, ending.unreadable);
  Put(out, " not read");
  if (ending.vanished > 0) {
    Put(out, ", ");
    PutGrouped(out, ending.vanished);
    Put(out, " vanished since the baseline");
  }
  Put(out, ". Exit status of the scan: ");
  AppendNumber(out, ending.exit_status);
  Put(out, ".</p>\n</footer>\n<script>\n");
  Put(out, kPageScript);
  Put(out, "</script>\n</body>\n</html>\n");
}

}  // namespace sonda
