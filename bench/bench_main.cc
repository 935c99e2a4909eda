// sonda-bench: times the built sonda on generated bases against the I/O
// floor of the same files, measured in the same process run, warm cache.
//
//   sonda-bench [--runs N] [--sizes N,N,...] [--layouts L,L,...] [--dir DIR]
//               [--sonda PATH] [--scan PATH] [--salvage PATH] [--export PATH]
//               [--sound-only] [--many N] [--pages N,N,...] [--pages-only]
//               [--tiny N] [--no-stop] [--bounds-only]
//   sonda-bench --tty [--records N] [--runs N] [--dir DIR] [--sonda PATH]
//   sonda-bench --help
//
// The first form prints a table per base (each size, each layout: P18,
// A20, F22, F24, with -be for big-endian and -sN for a shift, e.g.
// "F24-be-s3"; default P18): medians of N runs of the floor
// (MST and XRF read once, a file of the report's size written) and of sonda
// with VER=0, headless (new session, output to /dev/null), their ratio,
// records/s, MB/s, the child's peak resident size, and VER=1 headless over
// VER=0; then sonda-scan on the same base (the text summary, and
// --json --records to /dev/null) against sonda, and sonda-scan --html
// FILE: the time it adds, the page's size, and how long the page takes to
// be ready in headless Chromium (when one is installed), sonda-salvage's
// copy of each base (a new copy each run, synced and checked as always)
// against sonda-scan on it, with its peak resident size, and sonda-export
// to JSON Lines on the same base (to standard output on /dev/null, as the
// scan's output goes, and to a file) against sonda-scan --json --records.
// A further table times
// sonda-scan on a directory of N small bases with -j 1 and with its default
// (--many 0 leaves it out), and the page of sonda-scan --html on
// directories of 300 and 10,000 small bases against its targets (--pages
// 0 leaves it out; --pages-only runs it alone). Then how soon a stop
// signal ends sonda-scan (and sonda) while the reader of its output has
// stalled (--no-stop leaves it out), and sonda-scan on a directory of N
// tiny bases at each -j from 1 to 256 (--tiny N, default 10,000; 0 leaves
// it out); --bounds-only runs these two alone. The second form runs sonda
// in a real terminal
// (tmux) on a base of 200,000 records and compares VER=1 with VER=0.
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench_bases.h"
#include "bench_measure.h"
#include "bench_page.h"
#include "bench_stop.h"
#include "bench_tty.h"

namespace sonda_bench {
namespace {

struct Options {
  int runs = 5;
  std::vector<int32_t> sizes = {1000, 3000, 100000, 1000000};
  std::vector<sonda::WriterLayout> layouts = {sonda::WriterLayout{}};
  std::string dir;  // empty: a temporary directory, removed at the end
  std::string sonda = SONDA_BINARY;
  std::string scan = SONDA_SCAN_BINARY;
  std::string salvage = SONDA_SALVAGE_BINARY;
  std::string exporter = SONDA_EXPORT_BINARY;
  bool sound_only = false;
  int many = 200;                         // small bases in the directory timed with -j
  std::vector<int> pages = {300, 10000};  // directories of small bases the page is made of
  bool pages_only = false;
  int tiny = 10000;  // tiny bases timed at each -j
  bool stop = true;  // the stop with a stalled reader
  bool bounds_only = false;
  bool tty = false;
  int32_t tty_records = 200000;
  std::string chromium = FindChromium();  // "" when none is installed
};

// One row of the table.
struct Row {
  BenchBase base;
  int64_t report_bytes = 0;
  double floor_s = 0;
  double sonda_s = 0;
  double user_s = 0;  // sonda's CPU time, user and kernel
  double system_s = 0;
  double progress_s = 0;      // VER=1, headless
  long rss_kib = 0;           // the highest of the VER=0 runs
  double scan_s = 0;          // sonda-scan BASE (text summary)
  double scan_records_s = 0;  // sonda-scan --json --records BASE
  long scan_rss_kib = 0;
  double scan_html_s = 0;  // sonda-scan --html FILE BASE
  int64_t page_bytes = 0;
  double page_ready_ms = -1;  // in headless Chromium; -1: not measured
  double salvage_s = 0;       // sonda-salvage BASE COPY, the copy new each run
  long salvage_rss_kib = 0;
  double export_s = 0;       // sonda-export BASE - (JSON Lines to /dev/null)
  double export_file_s = 0;  // sonda-export BASE FILE
  long export_rss_kib = 0;
  int64_t export_bytes = 0;
  bool failed = false;
};

const char kUsage[] =
    "usage: sonda-bench [--runs N] [--sizes N,N,...] [--layouts L,L,...] [--dir DIR]\n"
    "                   [--sonda PATH] [--scan PATH] [--salvage PATH] [--export PATH]\n"
    "                   [--sound-only] [--many N] [--pages N,N,...] [--pages-only]\n"
    "                   [--tiny N] [--no-stop] [--bounds-only]\n"
    "       sonda-bench --tty [--records N] [--runs N] [--dir DIR] [--sonda PATH]\n"
    "       sonda-bench --help\n"
    "  layouts: P18 A20 F22 F24, then -be for big-endian and -sN for shift N\n"
    "  (e.g. A20,F24-be-s3); default P18\n";

[[noreturn]] void Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "sonda-bench: %s\n", problem);
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// --help: the usage on standard output, and success.
[[noreturn]] void Help() {
  std::fputs(kUsage, stdout);
  std::exit(0);
}

long WholeNumber(const char* text, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) Usage("bad number");
  return value;
}

std::vector<std::string> CommaList(const char* text) {
  std::vector<std::string> items;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      items.push_back(item);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return items;
}

std::vector<int32_t> SizeList(const char* text) {
  std::vector<int32_t> sizes;
  for (const std::string& item : CommaList(text)) {
    sizes.push_back(int32_t(WholeNumber(item.c_str(), 1, 100000000)));
  }
  return sizes;
}

std::vector<sonda::WriterLayout> LayoutList(const char* text) {
  std::vector<sonda::WriterLayout> layouts;
  for (const std::string& item : CommaList(text)) {
    sonda::WriterLayout layout;
    if (!LayoutFromLabel(item, layout)) Usage(("unknown layout " + item).c_str());
    layouts.push_back(layout);
  }
  return layouts;
}

Options ReadOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help") Help();
    if (flag == "--sound-only") {
      o.sound_only = true;
      continue;
    }
    if (flag == "--tty") {
      o.tty = true;
      continue;
    }
    if (flag == "--pages-only") {
      o.pages_only = true;
      continue;
    }
    if (flag == "--no-stop") {
      o.stop = false;
      continue;
    }
    if (flag == "--bounds-only") {
      o.bounds_only = true;
      continue;
    }
    if (i + 1 >= argc) Usage(("missing value for " + flag).c_str());
    const char* value = argv[++i];
    if (flag == "--runs") {
      o.runs = int(WholeNumber(value, 1, 1000));
    } else if (flag == "--sizes") {
      o.sizes = SizeList(value);
    } else if (flag == "--layouts") {
      o.layouts = LayoutList(value);
    } else if (flag == "--records") {
      o.tty_records = int32_t(WholeNumber(value, 1, 100000000));
    } else if (flag == "--dir") {
      o.dir = value;
    } else if (flag == "--sonda") {
      o.sonda = value;
    } else if (flag == "--scan") {
      o.scan = value;
    } else if (flag == "--salvage") {
      o.salvage = value;
    } else if (flag == "--export") {
      o.exporter = value;
    } else if (flag == "--many") {
      o.many = int(WholeNumber(value, 0, 100000));
    } else if (flag == "--pages") {
      o.pages.clear();
      for (const std::string& item : CommaList(value)) {
        const int count = int(WholeNumber(item.c_str(), 0, 100000));
        if (count > 0) o.pages.push_back(count);
      }
    } else if (flag == "--tiny") {
      o.tiny = int(WholeNumber(value, 0, 100000));
    } else {
      Usage(("unknown option " + flag).c_str());
    }
  }
  return o;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown CPU";
}

int CpuCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return int(sysconf(_SC_NPROCESSORS_ONLN));
  return CPU_COUNT(&set);
}

void PrintMachine(const Options& o) {
  char date[64];
  const time_t now = time(nullptr);
  strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", localtime(&now));
  struct utsname system {};
  uname(&system);
  std::printf("sonda-bench %s, nproc %d, %s, Linux %s\n", date, CpuCount(), CpuModel().c_str(),
              system.release);
  std::printf(
      "medians of %d runs, warm cache; floor = read .MST and .XRF once + write the report's size\n",
      o.runs);
}

std::vector<std::string> SondaArgs(const Options& o, const BenchBase& base,
                                   const std::string& report, const char* progress) {
  return {o.sonda, base.stem, report, progress};
}

// sonda-scan exits 0 on a clean base, 2 on a damaged one.
bool ScanExitOk(const ChildRun& run, const BenchBase& base) {
  return run.exit_code == (base.kind == BaseKind::Sound ? 0 : 2);
}

// The copy sonda-salvage wrote, gone before the next run.
void RemoveCopy(const std::string& copy) {
  ::unlink((copy + ".MST").c_str());
  ::unlink((copy + ".XRF").c_str());
}

// sonda-salvage keeps every MFN of a sound base as it was; a damaged one
// has repairs and losses.
bool SalvageExitOk(const ChildRun& run, const BenchBase& base) {
  return base.kind == BaseKind::Sound ? run.exit_code == 0
                                      : run.exit_code == 1 || run.exit_code == 2;
}

// sonda-export's status: 0 on a sound base; a damaged one has records
// recovered (1) and may have lost some (2).
bool ExportExitOk(const ChildRun& run, const BenchBase& base) {
  return base.kind == BaseKind::Sound ? run.exit_code == 0
                                      : run.exit_code == 1 || run.exit_code == 2;
}

// Warm-up first (it also gives the report's size), then floor, sonda and
// sonda-scan runs in turn, so that a change in the machine's load falls on
// all of them.
Row Measure(const Options& o, const BenchBase& base, const std::string& dir) {
  Row row;
  row.base = base;
  const std::string report = dir + "/report.txt";
  const std::string floor_file = dir + "/floor.out";
  const std::vector<std::string> inputs = {base.stem + ".MST", base.stem + ".XRF"};
  const ChildSetup headless;
  ChildRun warm = RunChild(SondaArgs(o, base, report, "VER=0"), headless);
  row.report_bytes = FileBytes(report);
  if (warm.exit_code != 0 || row.report_bytes <= 0) {
    std::fprintf(stderr, "sonda-bench: sonda exited with %d on %s\n", warm.exit_code,
                 base.stem.c_str());
    row.failed = true;
    return row;
  }
  FloorSeconds(inputs, floor_file, row.report_bytes);
  const std::vector<std::string> scan_args = {o.scan, base.stem};
  const std::vector<std::string> scan_records_args = {o.scan, "--json", "--records", base.stem};
  const std::string page = dir + "/page.html";
  const std::vector<std::string> scan_html_args = {o.scan, "--html", page, base.stem};
  if (!ScanExitOk(RunChild(scan_args, headless), base)) {
    std::fprintf(stderr, "sonda-bench: sonda-scan gave the wrong exit status on %s\n",
                 base.stem.c_str());
    row.failed = true;
  }
  const std::string copy = dir + "/salvaged";
  const std::vector<std::string> salvage_args = {o.salvage, base.stem, copy};
  const std::string exported = dir + "/export.jsonl";
  const std::vector<std::string> export_args = {o.exporter, base.stem, "-"};
  const std::vector<std::string> export_file_args = {o.exporter, base.stem, exported};
  std::vector<double> floor_s, sonda_s, user_s, system_s, progress_s, scan_s, scan_records_s,
      scan_html_s, salvage_s, export_s, export_file_s;
  for (int r = 0; r < o.runs && !row.failed; ++r) {
    floor_s.push_back(FloorSeconds(inputs, floor_file, row.report_bytes));
    if (floor_s.back() < 0) {
      std::fprintf(stderr, "sonda-bench: cannot read %s or write %s\n", base.stem.c_str(),
                   floor_file.c_str());
      row.failed = true;
    }
    ::unlink(report.c_str());
    ChildRun run = RunChild(SondaArgs(o, base, report, "VER=0"), headless);
    sonda_s.push_back(run.seconds);
    user_s.push_back(run.user_s);
    system_s.push_back(run.system_s);
    row.rss_kib = run.max_rss_kib > row.rss_kib ? run.max_rss_kib : row.rss_kib;
    ::unlink(report.c_str());
    ChildRun progress = RunChild(SondaArgs(o, base, report, "VER=1"), headless);
    progress_s.push_back(progress.seconds);
    if (run.exit_code != 0 || progress.exit_code != 0 || FileBytes(report) != row.report_bytes) {
      std::fprintf(stderr, "sonda-bench: a run on %s failed (exit %d / %d)\n", base.stem.c_str(),
                   run.exit_code, progress.exit_code);
      row.failed = true;
    }
    const ChildRun scan = RunChild(scan_args, headless);
    scan_s.push_back(scan.seconds);
    row.scan_rss_kib = scan.max_rss_kib > row.scan_rss_kib ? scan.max_rss_kib : row.scan_rss_kib;
    const ChildRun scan_records = RunChild(scan_records_args, headless);
    scan_records_s.push_back(scan_records.seconds);
    const ChildRun scan_html = RunChild(scan_html_args, headless);
    scan_html_s.push_back(scan_html.seconds);
    RemoveCopy(copy);
    // The reports and pages the runs before it wrote go to disk first: the
    // salvage syncs its copy, and would otherwise wait for their writeback.
    ::sync();
    const ChildRun salvage = RunChild(salvage_args, headless);
    salvage_s.push_back(salvage.seconds);
    row.salvage_rss_kib = std::max(row.salvage_rss_kib, salvage.max_rss_kib);
    RemoveCopy(copy);
    if (!SalvageExitOk(salvage, base)) {
      std::fprintf(stderr, "sonda-bench: sonda-salvage exited with %d on %s\n", salvage.exit_code,
                   base.stem.c_str());
      row.failed = true;
    }
    const ChildRun exporting = RunChild(export_args, headless);
    export_s.push_back(exporting.seconds);
    row.export_rss_kib = std::max(row.export_rss_kib, exporting.max_rss_kib);
    const ChildRun exporting_file = RunChild(export_file_args, headless);
    export_file_s.push_back(exporting_file.seconds);
    row.export_bytes = FileBytes(exported);
    if (!ExportExitOk(exporting, base) || !ExportExitOk(exporting_file, base)) {
      std::fprintf(stderr, "sonda-bench: a sonda-export run on %s failed (exit %d / %d)\n",
                   base.stem.c_str(), exporting.exit_code, exporting_file.exit_code);
      row.failed = true;
    }
    if (!ScanExitOk(scan, base) || !ScanExitOk(scan_records, base) ||
        !ScanExitOk(scan_html, base)) {
      std::fprintf(stderr, "sonda-bench: a sonda-scan run on %s failed (exit %d / %d / %d)\n",
                   base.stem.c_str(), scan.exit_code, scan_records.exit_code, scan_html.exit_code);
      row.failed = true;
    }
  }
  row.page_bytes = FileBytes(page);
  if (!o.chromium.empty() && row.page_bytes > 0) {
    std::vector<double> ready;
    for (int r = 0; r < (o.runs < 3 ? o.runs : 3); ++r) {
      ready.push_back(PageReadyMs(o.chromium, page, dir));
    }
    row.page_ready_ms = Median(ready);
  }
  ::unlink(page.c_str());
  ::unlink(exported.c_str());
  ::unlink(report.c_str());
  ::unlink(floor_file.c_str());
  row.floor_s = Median(floor_s);
  row.sonda_s = Median(sonda_s);
  row.user_s = Median(user_s);
  row.system_s = Median(system_s);
  row.progress_s = Median(progress_s);
  row.scan_s = Median(scan_s);
  row.scan_records_s = Median(scan_records_s);
  row.scan_html_s = Median(scan_html_s);
  row.salvage_s = Median(salvage_s);
  row.export_s = Median(export_s);
  row.export_file_s = Median(export_file_s);
  return row;
}

void PrintHead() {
  std::printf("%-8s %-10s %9s %7s %7s %9s %9s %8s %7s %6s %7s %6s %8s %7s\n", "base", "layout",
              "records", "in MB", "rep MB", "floor ms", "sonda ms", "user ms", "sys ms", "ratio",
              "Mrec/s", "MB/s", "peak KiB", "VER=1/0");
}

// sonda-scan against sonda VER=0 on the same bases, in the same runs.
void PrintScanTable(const std::vector<Row>& rows) {
  std::printf("\nsonda-scan on the same bases (medians of the same runs)\n");
  std::printf("%-8s %9s %9s %9s %10s %12s %10s %9s\n", "base", "records", "sonda ms", "scan ms",
              "scan/sonda", "+records ms", "rec/sonda", "peak KiB");
  for (const Row& r : rows) {
    std::printf("%-8s %9d %9.2f %9.2f %10.2f %12.2f %10.2f %9ld%s\n", KindName(r.base.kind),
                r.base.records, r.sonda_s * 1e3, r.scan_s * 1e3, r.scan_s / r.sonda_s,
                r.scan_records_s * 1e3, r.scan_records_s / r.sonda_s, r.scan_rss_kib,
                r.failed ? "  FAILED" : "");
  }
  std::fflush(stdout);
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// sonda-scan --html against sonda-scan alone, in the same runs.
void PrintHtmlTable(const std::vector<Row>& rows, const Options& o) {
  std::printf(
      "\nsonda-scan --html FILE on the same bases (medians of the same runs; ready: the\n"
      "page's load to the end of its script in headless Chromium, median of 3%s)\n",
      o.chromium.empty() ? "; no chromium found, not measured" : "");
  std::printf("%-8s %9s %9s %9s %10s %9s %9s\n", "base", "records", "scan ms", "+html ms",
              "html/scan", "page KB", "ready ms");
  for (const Row& r : rows) {
    std::printf("%-8s %9d %9.2f %9.2f %10.2f %9.1f %9.0f%s\n", KindName(r.base.kind),
                r.base.records, r.scan_s * 1e3, r.scan_html_s * 1e3, r.scan_html_s / r.scan_s,
                double(r.page_bytes) / 1024, r.page_ready_ms, r.failed ? "  FAILED" : "");
  }
  for (const Row& r : rows) {
    if (r.base.records != 1000000 || r.failed) continue;
    std::printf("target: 1,000,000 %s, page %.2f MB < 2: %s\n", KindName(r.base.kind),
                double(r.page_bytes) / (1 << 20), Verdict(r.page_bytes < (2 << 20)));
    if (r.page_ready_ms >= 0) {
      std::printf("target: 1,000,000 %s, page ready in %.0f ms < 1000: %s\n", KindName(r.base.kind),
                  r.page_ready_ms, Verdict(r.page_ready_ms < 1000));
    }
  }
  std::fflush(stdout);
}

// sonda-salvage against sonda-scan on the same bases, in the same runs.
void PrintSalvageTable(const std::vector<Row>& rows) {
  std::printf(
      "\nsonda-salvage BASE COPY on the same bases (medians of the same runs; the copy\n"
      "written, synced and audited each run)\n");
  std::printf("%-8s %9s %9s %11s %13s %9s\n", "base", "records", "scan ms", "salvage ms",
              "salvage/scan", "peak KiB");
  for (const Row& r : rows) {
    std::printf("%-8s %9d %9.2f %11.2f %13.2f %9ld%s\n", KindName(r.base.kind), r.base.records,
                r.scan_s * 1e3, r.salvage_s * 1e3, r.salvage_s / r.scan_s, r.salvage_rss_kib,
                r.failed ? "  FAILED" : "");
  }
  for (const Row& r : rows) {
    if (r.base.records != 1000000 || r.failed) continue;
    const double ratio = r.salvage_s / r.scan_s;
    std::printf("target: 1,000,000 %s, sonda-salvage / sonda-scan %.2f <= 4.00: %s\n",
                KindName(r.base.kind), ratio, Verdict(ratio <= 4.0));
  }
  std::fflush(stdout);
}

// sonda-export to JSON Lines against sonda-scan --json --records, in the
// same runs.
void PrintExportTable(const std::vector<Row>& rows) {
  std::printf(
      "\nsonda-export to JSON Lines on the same bases (medians of the same runs; - is\n"
      "standard output on /dev/null, as the scan's; FILE a file beside the base, synced)\n");
  std::printf("%-8s %9s %12s %10s %10s %11s %11s %9s\n", "base", "records", "+records ms", "- ms",
              "-/records", "FILE ms", "FILE/recs", "peak KiB");
  for (const Row& r : rows) {
    std::printf("%-8s %9d %12.2f %10.2f %10.2f %11.2f %11.2f %9ld%s\n", KindName(r.base.kind),
                r.base.records, r.scan_records_s * 1e3, r.export_s * 1e3,
                r.export_s / r.scan_records_s, r.export_file_s * 1e3,
                r.export_file_s / r.scan_records_s, r.export_rss_kib, r.failed ? "  FAILED" : "");
  }
  for (const Row& r : rows) {
    if (r.base.records != 1000000 || r.failed) continue;
    const double ratio = r.export_s / r.scan_records_s;
    std::printf(
        "target: 1,000,000 %s, sonda-export - / sonda-scan --json --records %.2f <= 3.00: "
        "%s (FILE %.2f, %.0f MB)\n",
        KindName(r.base.kind), ratio, Verdict(ratio <= 3.0), r.export_file_s / r.scan_records_s,
        double(r.export_bytes) * 1e-6);
  }
  std::fflush(stdout);
}

void PrintRow(const Row& r) {
  const double mb = 1e-6;
  std::printf("%-8s %-10s %9d %7.1f %7.1f %9.2f %9.2f %8.1f %7.1f %6.2f %7.2f %6.0f %8ld %7.2f%s\n",
              KindName(r.base.kind), sonda::WriterLayoutLabel(r.base.layout).c_str(),
              r.base.records, double(r.base.bytes) * mb, double(r.report_bytes) * mb,
              r.floor_s * 1e3, r.sonda_s * 1e3, r.user_s * 1e3, r.system_s * 1e3,
              r.sonda_s / r.floor_s, double(r.base.records) / r.sonda_s * mb,
              double(r.base.bytes) / r.sonda_s * mb, r.rss_kib, r.progress_s / r.sonda_s,
              r.failed ? "  FAILED" : "");
  std::fflush(stdout);
}

bool SameLayout(const sonda::WriterLayout& a, const sonda::WriterLayout& b) {
  return a.leader == b.leader && a.order == b.order && a.shift == b.shift;
}

const Row* FindRow(const std::vector<Row>& rows, BaseKind kind, int32_t records,
                   const sonda::WriterLayout& layout = {}) {
  for (const Row& r : rows) {
    if (r.base.kind == kind && r.base.records == records && SameLayout(r.base.layout, layout) &&
        !r.failed) {
      return &r;
    }
  }
  return nullptr;
}

// Each other layout's time over the standard one's, on the same size and
// kind, where both were measured.
void PrintLayoutCosts(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    if (r.failed || SameLayout(r.base.layout, sonda::WriterLayout{})) continue;
    const Row* standard = FindRow(rows, r.base.kind, r.base.records);
    if (standard == nullptr) continue;
    const double ratio = r.sonda_s / standard->sonda_s;
    const double floor_ratio = (r.sonda_s / r.floor_s) / (standard->sonda_s / standard->floor_s);
    std::printf("layout: %s %s %d: time / P18's %.3f <= 1.10: %s; over the floor / P18's %.3f\n",
                KindName(r.base.kind), sonda::WriterLayoutLabel(r.base.layout).c_str(),
                r.base.records, ratio, Verdict(ratio <= 1.10), floor_ratio);
  }
}

// The targets, where the table has the rows they need.
void PrintTargets(const std::vector<Row>& rows) {
  const Row* big = FindRow(rows, BaseKind::Sound, 1000000);
  const Row* mid = FindRow(rows, BaseKind::Sound, 100000);
  const Row* small = FindRow(rows, BaseKind::Sound, 3000);
  if (big != nullptr) {
    const double ratio = big->sonda_s / big->floor_s;
    std::printf("target: 1,000,000 sound, sonda / floor %.2f <= 1.30: %s\n", ratio,
                Verdict(ratio <= 1.30));
  }
  if (big != nullptr && mid != nullptr) {
    std::printf("flat:   ratio 100,000 -> 1,000,000: %.2f -> %.2f\n", mid->sonda_s / mid->floor_s,
                big->sonda_s / big->floor_s);
  }
  long peak = 0;
  for (const Row& r : rows) peak = r.rss_kib > peak ? r.rss_kib : peak;
  std::printf("target: peak RSS %ld KiB <= 4096: %s\n", peak, Verdict(peak <= 4096));
  if (big != nullptr && small != nullptr) {
    const long difference = std::labs(big->rss_kib - small->rss_kib);
    std::printf("target: RSS 3,000 vs 1,000,000 differ by %ld KiB <= 512: %s\n", difference,
                Verdict(difference <= 512));
  }
  if (big != nullptr) {
    const double ratio = big->progress_s / big->sonda_s;
    std::printf("info:   headless VER=1 / VER=0 on 1,000,000: %.2f\n", ratio);
    const double scan = big->scan_s / big->sonda_s;
    std::printf("target: 1,000,000 sound, sonda-scan / sonda VER=0 %.2f <= 2.00: %s\n", scan,
                Verdict(scan <= 2.0));
  }
  PrintLayoutCosts(rows);
}

void RemoveBase(const BenchBase& base) {
  ::unlink((base.stem + ".MST").c_str());
  ::unlink((base.stem + ".XRF").c_str());
}

// A directory of `count` small bases, scanned with -j 1 and with the
// default number of jobs.
int RunManyBases(const Options& o, const std::string& dir, bool temporary) {
  constexpr int32_t kRecords = 2000;
  const std::string many = dir + "/many";
  ::mkdir(many.c_str(), 0755);
  std::vector<BenchBase> bases;
  for (int i = 0; i < o.many; ++i) {
    const std::string sub = many + "/b" + std::to_string(i);
    ::mkdir(sub.c_str(), 0755);
    BenchBase base;
    const std::string error = MakeBase(sub, kRecords, BaseKind::Sound, sonda::WriterLayout{}, base);
    if (!error.empty()) {
      std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
      return 1;
    }
    bases.push_back(base);
  }
  const ChildSetup headless;
  bool failed = RunChild({o.scan, many}, headless).exit_code != 0;  // warm-up
  std::vector<double> one, all;
  for (int r = 0; r < o.runs && !failed; ++r) {
    const ChildRun serial = RunChild({o.scan, "-j", "1", many}, headless);
    const ChildRun parallel = RunChild({o.scan, many}, headless);
    one.push_back(serial.seconds);
    all.push_back(parallel.seconds);
    failed = serial.exit_code != 0 || parallel.exit_code != 0;
  }
  std::printf("\nsonda-scan on a directory of %d bases of %d records (nproc %d)\n", o.many,
              kRecords, CpuCount());
  std::printf("-j 1 %.2f ms, default -j %.2f ms, speed-up %.2f%s\n", Median(one) * 1e3,
              Median(all) * 1e3, Median(one) / Median(all), failed ? "  FAILED" : "");
  if (temporary) {
    for (const BenchBase& base : bases) {
      RemoveBase(base);
      ::rmdir(base.stem.substr(0, base.stem.rfind('/')).c_str());
    }
    ::rmdir(many.c_str());
  }
  return failed ? 1 : 0;
}

std::string WorkDir(const Options& o, bool& temporary) {
  temporary = o.dir.empty();
  if (!temporary) {
    ::mkdir(o.dir.c_str(), 0755);
    return o.dir;
  }
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sonda-bench-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) Usage("cannot make a temporary directory");
  return templ;
}

// A child's peak resident size starts from what it shared with the bench
// when it was forked; a child that runs /bin/true shows that part.
void PrintRssBaseline() {
  if (::access("/bin/true", X_OK) != 0) return;
  const ChildRun run = RunChild({"/bin/true"}, ChildSetup{});
  std::printf("peak RSS of /bin/true started the same way: %ld KiB\n", run.max_rss_kib);
}

int RunPages(const Options& o, const std::string& dir, bool temporary) {
  if (o.pages.empty()) return 0;
  return RunManyBasePages(o.scan, o.chromium, o.runs, o.pages, dir, !temporary);
}

// The stop with a stalled reader and the tiny bases at each -j, as asked.
bool RunBounds(const Options& o, const std::string& dir, bool temporary) {
  bool failed = false;
  if (o.stop && RunStopBench(o.scan, o.sonda, dir, o.runs) != 0) failed = true;
  if (o.tiny > 0 && RunTinyBasesBench(o.scan, dir, o.tiny, o.runs, temporary) != 0) failed = true;
  return failed;
}

int RunTable(const Options& o, const std::string& dir, bool temporary) {
  PrintMachine(o);
  if (o.pages_only) return RunPages(o, dir, temporary);
  if (o.bounds_only) return RunBounds(o, dir, temporary) ? 1 : 0;
  PrintRssBaseline();
  PrintHead();
  std::vector<Row> rows;
  bool failed = false;
  for (int32_t records : o.sizes) {
    for (const sonda::WriterLayout& layout : o.layouts) {
      for (BaseKind kind : {BaseKind::Sound, BaseKind::Damaged}) {
        if (kind == BaseKind::Damaged && o.sound_only) continue;
        BenchBase base;
        const std::string error = MakeBase(dir, records, kind, layout, base);
        if (!error.empty()) {
          std::fprintf(stderr, "sonda-bench: %s\n", error.c_str());
          return 1;
        }
        rows.push_back(Measure(o, base, dir));
        PrintRow(rows.back());
        failed = failed || rows.back().failed;
        if (temporary) RemoveBase(base);
      }
    }
  }
  PrintScanTable(rows);
  PrintHtmlTable(rows, o);
  PrintSalvageTable(rows);
  PrintExportTable(rows);
  PrintTargets(rows);
  if (o.many > 0 && RunManyBases(o, dir, temporary) != 0) failed = true;
  if (RunPages(o, dir, temporary) != 0) failed = true;
  if (RunBounds(o, dir, temporary)) failed = true;
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace sonda_bench

int main(int argc, char** argv) {
  using namespace sonda_bench;
  // A table read through `head` must not end the bench before it removes
  // its bases.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc >= 2 && std::strcmp(argv[1], kTtyInnerFlag) == 0) return RunTtyInner(argc, argv);
  const Options o = ReadOptions(argc, argv);
  if (::access(o.sonda.c_str(), X_OK) != 0) Usage(("no sonda at " + o.sonda).c_str());
  if (!o.tty && ::access(o.scan.c_str(), X_OK) != 0) Usage(("no sonda-scan at " + o.scan).c_str());
  if (!o.tty && ::access(o.salvage.c_str(), X_OK) != 0) {
    Usage(("no sonda-salvage at " + o.salvage).c_str());
  }
  if (!o.tty && ::access(o.exporter.c_str(), X_OK) != 0) {
    Usage(("no sonda-export at " + o.exporter).c_str());
  }
  bool temporary = false;
  const std::string dir = WorkDir(o, temporary);
  const int status = o.tty ? RunTtyBench(o.sonda, dir, o.tty_records, o.runs, temporary)
                           : RunTable(o, dir, temporary);
  if (temporary) ::rmdir(dir.c_str());
  return status;
}
