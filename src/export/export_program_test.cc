// sonda-export as a user runs it, in the test's process: the command line,
// the names refused before anything is written, "-" and the refusal of a
// standard stream that is a base file, data that are not UTF-8, what ISO
// 2709 cannot hold, FILE whole or as it was (a fault mid-write, a stop),
// and the outcome in a report's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "export/export_test_support.h"
#include "support/test_dirs.h"

namespace sonda_test {
namespace {

// A small base: two active records, one inactive, one deleted.
sonda::BasePlan SmallPlan(const std::string& text = "plain") {
  // The MFN is the record's position counted from 1: text is field 70 of MFN 1 and follows "Slav"
  // in MFN 2, MFN 3 is inactive, and MFN 4 is deleted and has no fields. Tests below lean on these
  // counts: 4 MFNs, of which 3 hold a record.
  sonda::BasePlan plan;
  plan.records.push_back(sonda::MakeRecord({{10, "first"}, {70, text}}));
  plan.records.push_back(sonda::MakeRecord({{10, "second"}, {70, "Slav" + text}}));
  plan.records.push_back(sonda::MakeRecord({{10, "third"}}, sonda::WriterStatus::Inactive));
  plan.records.push_back(sonda::MakeRecord({}, sonda::WriterStatus::Deleted));
  return plan;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // A directory is read in no set order, so the names are sorted to let two listings be compared
  // with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// The words in says are looked for anywhere in the message, so a row need only give the part that
// sets its mistake apart.
struct UsageCase {
  std::vector<std::string> args;
  const char* says;
};

// Several rows sit just past a limit: 0 and 32768 around the tags 1 to 32767, and 1000 above the
// 999 allowed with ISO 2709. "CP850" shows that the case of an encoding's name matters, and "+5"
// that a sign is not taken as part of a number.
const UsageCase kUsageCases[] = {
    {{}, "no BASE and FILE named"},
    {{"B"}, "no FILE named after B"},
    {{"B", "F", "G"}, "one BASE and one FILE, not 3 names"},
    {{"--format", "xml", "B", "F"}, "--format takes jsonl, isis2json or iso, not 'xml'"},
    {{"--format"}, "--format needs a value"},
    {{"--format=", "B", "F"}, "--format needs a value"},
    {{"--format", "iso", "--format=iso", "B", "F"}, "--format given twice"},
    {{"--from", "ebcdic", "B", "F"}, "--from takes cp437, cp850, cp1252, latin1 or utf-8"},
    {{"--from", "CP850", "B", "F"}, "not 'CP850'"},
    {{"--hash", "B", "F"}, "--hash is for --format iso"},
    {{"--crlf", "--format", "isis2json", "B", "F"}, "--crlf is for --format iso"},
    {{"--line", "40", "B", "F"}, "--line is for --format iso"},
    {{"--inactive", "B", "F"}, "--inactive is for --format iso"},
    {{"--all", "--format", "iso", "B", "F"}, "--all is for --format jsonl"},
    {{"--format", "iso", "--mfn-tag", "1000", "B", "F"}, "from 1 to 999 with --format iso"},
    {{"--mfn-tag", "0", "B", "F"}, "--mfn-tag takes a tag from 1 to 32767, not '0'"},
    {{"--mfn-tag", "32768", "B", "F"}, "not '32768'"},
    {{"--mfn-tag", "+5", "B", "F"}, "not '+5'"},
    {{"--format", "iso", "--line", "-1", "B", "F"}, "--line takes a whole number"},
    {{"--format", "iso", "--line", "0", "--crlf", "B", "F"}, "--crlf has no lines to end"},
    {{"--report", "-", "B", "F"}, "--report needs a FILE"},
    {{"--report", "R", "--report=S", "B", "F"}, "--report given twice"},
    {{"--frmo", "latin1", "B", "F"}, "unknown option '--frmo'"},
    {{"-x", "B", "F"}, "unknown option '-x'"},
    {{"", "F"}, "an empty name"},
};

TEST(ExportProgramTest, CommandLinesThatCannotBeUsed) {
  const std::string dir = NewTestDir("sonda-export");
  for (const UsageCase& c : kUsageCases) {
    const ProgramRun run = RunExport(dir, c.args);
    EXPECT_EQ(run.status, sonda::kExportUsage) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Try 'sonda-export --help'"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  // B, F and the report names were never created, and the directory is still empty: a bad command
  // line is refused before a file is made.
  EXPECT_TRUE(Entries(dir).empty());
  // Help is given although FILE is missing, which would be a usage error without the option.
  const ProgramRun help = RunExport(dir, {"B", "--help"});
  EXPECT_EQ(help.status, 0);
  // With position 0, rfind can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("usage: sonda-export [options] BASE FILE\n", 0), 0u);
  const ProgramRun version = RunExport(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("sonda-export ", 0), 0u);
}

// Names that would write a file of the base, or that cannot be FILE, are
// refused before anything is written; the base and its directory stay as
// they were.
TEST(ExportProgramTest, NamesRefusedBeforeAnythingIsWritten) {
  const std::string dir = NewTestDir("sonda-export");
  const sonda::BaseImage image = sonda::BuildBase(SmallPlan());
  const std::string base = SaveImage(dir, "BASE", image);
  // The two links give other names to files of the base, one symbolic for the XRF and one hard for
  // the MST. Comparing the text of the paths would catch neither.
  std::filesystem::create_symlink(dir + "/BASE.XRF", dir + "/link");
  std::filesystem::create_hard_link(dir + "/BASE.MST", dir + "/hard");
  std::filesystem::create_directory(dir + "/sub");
  const std::vector<std::string> before = Entries(dir);
  // The base is reached by its plain name, by another letter case, through "..", by either link
  // and by way of --report. "base.mst" is refused even where the file system tells cases apart and
  // holds no such file.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{base, base + ".MST"}, "would be the base's file"},
      {{base, dir + "/base.mst"}, "would be the base's file"},
      {{base, dir + "/sub/../BASE.XRF"}, "would be the base's file"},
      {{base, dir + "/link"}, "would be the base's file"},
      {{base, dir + "/hard"}, "would be the base's file"},
      {{base, dir + "/sub"}, "exists and is not a plain file"},
      {{base, dir + "/out", "--report", dir + "/Base.Xrf"}, "would be the base's file"},
      {{base, dir + "/out", "--report", dir + "/out"}, "the report and FILE are the same file"},
      {{base, dir + "/nowhere/out"}, "cannot write " + dir + "/nowhere/out in"},
      {{dir, dir + "/out"}, "is a directory: name one base"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunExport(dir, c.args);
    EXPECT_EQ(run.status, sonda::kExportUsage) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Checked after each case, so a file left behind is pinned on the refusal that left it.
    EXPECT_EQ(Entries(dir), before);
  }
  // The listings compare names only; the bytes show that no case wrote through a link or a second
  // name.
  EXPECT_EQ(Contents(base + ".MST"), image.mst);
  EXPECT_EQ(Contents(base + ".XRF"), image.xrf);
}

// A run whose standard output or error is a file of the base.
int RunWithStreams(const std::vector<std::string>& args, int out_fd, int err_fd) {
  // The array holds pointers into args, which the caller keeps alive during the call. The first
  // entry stands for the program's name, as in a real argv.
  std::vector<const char*> argv = {"sonda-export"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  sonda::ExportIo io;
  io.out_fd = out_fd;
  io.err_fd = err_fd;
  return sonda::RunExportProgram(int(argv.size()), argv.data(), io);
}

TEST(ExportProgramTest, StandardStreamsOnABaseFileAreRefused) {
  const std::string dir = NewTestDir("sonda-export");
  const sonda::BaseImage image = sonda::BuildBase(SmallPlan());
  const std::string base = SaveImage(dir, "BASE", image);
  // Opened to append and without O_TRUNC, so opening leaves the base as it is, and a byte written
  // by mistake would land at its end and show in the comparison below.
  const int mst = ::open((base + ".MST").c_str(), O_WRONLY | O_APPEND);
  const int err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int out = ::open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(mst, 0);
  EXPECT_EQ(RunWithStreams({base, "-"}, mst, err), sonda::kExportUsage);
  EXPECT_NE(Contents(dir + "/err").find("standard output is a file of the base"),
            std::string::npos);
  // Standard error on the base: refused, and not a byte written there.
  EXPECT_EQ(RunWithStreams({base, "-"}, out, mst), sonda::kExportUsage);
  // FILE has a name of its own here and standard output is not on the base, so standard error
  // alone is the ground for refusal.
  EXPECT_EQ(RunWithStreams({base, dir + "/f"}, out, mst), sonda::kExportUsage);
  // Standard output on the base matters only for "-".
  EXPECT_EQ(RunWithStreams({base, dir + "/f"}, mst, err), 0);
  ::close(mst);
  ::close(err);
  ::close(out);
  // This was the standard output of the two runs refused because of standard error, so an empty
  // file shows that neither sent any data.
  EXPECT_EQ(Contents(dir + "/stdout"), "");
  EXPECT_FALSE(Exists(dir + "/nothing"));
  EXPECT_EQ(Contents(base + ".MST"), image.mst);
  EXPECT_EQ(Contents(base + ".XRF"), image.xrf);
}

// "-" streams the same bytes FILE gets, in every format; the outcome goes
// to standard error.
TEST(ExportProgramTest, StandardOutputGetsWhatFileGets) {
  const std::string dir = NewTestDir("sonda-export");
  // The bytes are "été" in UTF-8, so one base serves the JSON formats without --from as well as
  // the ISO run that names utf-8.
  const std::string base = SaveImage(dir, "BASE", sonda::BuildBase(SmallPlan("\xC3\xA9t\xC3\xA9")));
  // Only the first element names its type; the list takes its element type from it, and the bare
  // braces after it are read as the same type.
  for (const std::vector<std::string>& format : {std::vector<std::string>{"--all"},
                                                 {"--format", "isis2json"},
                                                 {"--format", "iso"},
                                                 {"--format", "iso", "--from", "utf-8"}}) {
    std::vector<std::string> to_file = format, to_stream = format;
    to_file.insert(to_file.end(), {base, dir + "/out"});
    to_stream.insert(to_stream.end(), {base, "-"});
    const ProgramRun file = RunExport(dir, to_file);
    const ProgramRun stream = RunExport(dir, to_stream);
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(stream.status, 0) << stream.err;
    EXPECT_FALSE(stream.out.empty());
    EXPECT_EQ(stream.out, Contents(dir + "/out")) << format[0];
    // The words come from the summary's last line, where the name "-" is shown as "standard
    // output".
    EXPECT_NE(stream.err.find("standard output: 4 MFNs"), std::string::npos) << stream.err;
  }
}

// Without --from, JSON needs UTF-8: the run is refused with the MFN, the
// tag and the likely encodings, before a byte goes out to standard output
// and with FILE as it was; ISO 2709 takes the bytes as they are.
TEST(ExportProgramTest, DataThatAreNotUtf8AreRefused) {
  const std::string dir = NewTestDir("sonda-export");
  // 0xA1 cannot begin a UTF-8 character, so the fault lies at byte 0 of field 70 in MFN 1. MFN 2
  // has the same bytes after "Slav", but the message is to name the first MFN.
  const std::string base = SaveImage(dir, "BASE", sonda::BuildBase(SmallPlan("\xA1k, Jos\x82")));
  Save(dir + "/out", "old");
  const std::vector<std::string> before = Entries(dir);
  for (const std::string& file : {dir + "/out", std::string("-")}) {
    for (const char* format : {"jsonl", "isis2json"}) {
      const ProgramRun run = RunExport(dir, {"--format", format, base, file});
      EXPECT_EQ(run.status, sonda::kExportUsage);
      EXPECT_NE(run.err.find("MFN 1, tag 70: the data are not UTF-8 (at byte 0 of the field); "
                             "name the base's encoding with --from, likely cp850 or cp437"),
                std::string::npos)
          << run.err;
      // The command line itself was well formed, so the hint to --help is absent although the
      // status is the usage one.
      EXPECT_EQ(run.err.find("Try"), std::string::npos);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Contents(dir + "/out"), "old");
      EXPECT_EQ(Entries(dir), before);
    }
  }
  // Naming utf-8 makes ISO 2709 check the data too; the next run, without --from, takes the same
  // bytes.
  const ProgramRun utf8 = RunExport(dir, {"--format", "iso", "--from", "utf-8", base, "-"});
  EXPECT_EQ(utf8.status, sonda::kExportUsage);
  EXPECT_EQ(utf8.out, "");
  const ProgramRun iso = RunExport(dir, {"--format", "iso", base, "-"});
  EXPECT_EQ(iso.status, 0);
  EXPECT_NE(iso.out.find("\xA1k, Jos\x82"), std::string::npos);
  // In cp850 the byte 0xA1 is í and 0x82 is é, which become C3 AD and C3 A9 in UTF-8.
  const ProgramRun cp850 = RunExport(dir, {"--from", "cp850", base, "-"});
  EXPECT_EQ(cp850.status, 0);
  EXPECT_NE(cp850.out.find("[70,\"\xC3\xAD"
                           "k, Jos\xC3\xA9\"]"),
            std::string::npos)
      << cp850.out;
}

// A base large enough to be checked in parts at once before a stream's
// first byte: the first MFN in MFN order that is not UTF-8 is named,
// whichever part it lies in, and a sound one streams what FILE gets.
TEST(ExportProgramTest, ALargeBaseIsCheckedInParts) {
  sonda::BasePlan plan;
  // Field 10 carries the MFN, so the records all differ and one out of its place would show when
  // the stream is compared with FILE.
  for (int32_t mfn = 1; mfn <= 70000; ++mfn) {
    plan.records.push_back(sonda::MakeRecord({{10, "r" + std::to_string(mfn)}}));
  }
  const std::string dir = NewTestDir("sonda-export");
  const std::string sound = SaveImage(dir, "SOUND", sonda::BuildBase(plan));
  const ProgramRun file = RunExport(dir, {sound, dir + "/out"});
  const ProgramRun stream = RunExport(dir, {sound, "-"});
  EXPECT_EQ(stream.status, 0) << stream.err;
  EXPECT_EQ(stream.out, Contents(dir + "/out"));
  // The lists ascend, so bad[0] is the MFN the message must name. In the pairs the second fault
  // lies far behind the first, where a check that named whichever fault it met first in time could
  // give the wrong one.
  for (const std::vector<int32_t>& bad :
       {std::vector<int32_t>{69999}, {40000, 69000}, {3, 60000}}) {
    sonda::BasePlan damaged = plan;
    // MFN 1 sits at index 0. 0xE9 opens a three-byte character in UTF-8, and the field ends right
    // after it, so the data are not valid.
    for (int32_t mfn : bad) damaged.records[size_t(mfn - 1)].fields[0].data = "caf\xE9";
    const std::string base = SaveImage(dir, "BAD", sonda::BuildBase(damaged));
    const ProgramRun run = RunExport(dir, {base, "-"});
    EXPECT_EQ(run.status, sonda::kExportUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("MFN " + std::to_string(bad[0]) + ", tag 10: the data are not UTF-8"),
              std::string::npos)
        << run.err;
  }
}

// A record ISO 2709 cannot hold is left out whole and named, the others
// written; JSON Lines holds them all.
TEST(ExportProgramTest, WhatIsoCannotHoldIsNamed) {
  sonda::WriterLayout large;
  large.leader = sonda::LeaderKind::F24;
  sonda::BasePlan plan;
  plan.layout = large;
  plan.records.push_back(sonda::MakeRecord({{10, "kept"}}));
  plan.records.push_back(sonda::MakeRecord({{10, "a"}, {1000, "tag of four digits"}}));
  // With its separator this field takes 9998 + 1 = 9999 bytes and is refused; the one in the next
  // record takes 9997 + 1 = 9998 and passes. The two pin the limit from both sides.
  plan.records.push_back(sonda::MakeRecord({{20, std::string(9998, 'x')}}));
  plan.records.push_back(sonda::MakeRecord({{20, std::string(9997, 'x')}}));
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "BASE", sonda::BuildBase(plan));
  const ProgramRun iso = RunExport(dir, {"--format", "iso", base, dir + "/out.iso"});
  EXPECT_EQ(iso.status, sonda::kExportIncomplete);
  EXPECT_NE(iso.err.find("left out, ISO 2709 cannot hold them: 2  MFN 2-3\n"), std::string::npos)
      << iso.err;
  EXPECT_NE(iso.err.find("    MFN 2: tag 1000 is above 999\n"), std::string::npos);
  EXPECT_NE(iso.err.find("    MFN 3: the field of tag 20 takes 9,999 bytes with its separator"),
            std::string::npos);
  // The four records were read whole, so they count as kept; being left out concerns the output
  // alone, which is why 4 kept stands beside 2 records written.
  EXPECT_NE(iso.err.find("4 MFNs, 2 records written: 4 kept, 0 lost, 2 left out\n"),
            std::string::npos);
  std::vector<Exported> records;
  std::string why;
  ASSERT_TRUE(ReadIso(Contents(dir + "/out.iso"), 80, "\n", false, records, why)) << why;
  ASSERT_EQ(records.size(), 2u);
  // MFN 1 and MFN 4 are the two written, so index 1 is MFN 4 with its 9997 bytes.
  EXPECT_EQ(records[1].fields[0].data.size(), 9997u);
  // Without --records MFN 2 still has its line, with the outcome kept, because it was left out of
  // FILE.
  const ProgramRun json = RunExport(dir, {"--json", "--format", "iso", base, dir + "/out.iso"});
  EXPECT_NE(json.err.find("\"mfn\":2,\"outcome\":\"kept\",\"status\":\"active\",\"repairs\":[],"
                          "\"source_block\":1,\"source_offset\":"),
            std::string::npos)
      << json.err;
  EXPECT_NE(json.err.find("\"written\":false,\"left_out\":\"tag 1000 is above 999\""),
            std::string::npos);
  EXPECT_EQ(RunExport(dir, {base, dir + "/out.jsonl"}).status, 0);
}

// A fault while FILE is written (here the file size limit) leaves FILE as
// it was and nothing beside it; a stream cut so says so.
TEST(ExportProgramTest, AFaultMidWriteLeavesFileAsItWas) {
  // 2000 records of 200 bytes make 400,000 bytes of data, far beyond the 64 * 1024 = 65,536 the
  // limit allows, so the export fails partway and not at its first byte.
  sonda::BasePlan plan;
  for (int k = 0; k < 2000; ++k) {
    plan.records.push_back(sonda::MakeRecord({{10, std::string(200, char('a' + k % 26))}}));
  }
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "BASE", sonda::BuildBase(plan));
  Save(dir + "/out", "old");
  const std::vector<std::string> before = Entries(dir);
  for (const std::string& file : {dir + "/out", std::string("-")}) {
    // The limit holds for a whole process, and a lowered hard limit cannot be raised again without
    // privilege, so each run gets a child of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Left alone, this signal would end the child at the limit. Ignored, it lets the write fail
      // with an error that the program can report.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {64 * 1024, 64 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const ProgramRun run = RunExport(dir, {base, file});
      // FILE can be kept as it was, but a stream cannot take back what has gone out, so the two
      // messages differ. A failed expectation in the child would not reach the parent, so 99
      // stands in the exit status for missing words.
      const bool says = run.err.find(file == "-" ? "the export is incomplete"
                                                 : "it is as it was") != std::string::npos;
      ::_exit(says ? run.status : 99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read, so that case is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), sonda::kExportFailed) << file;
    EXPECT_EQ(Contents(dir + "/out"), "old");
    EXPECT_EQ(Entries(dir), before);
  }
}

TEST(ExportProgramTest, AStopLeavesFileAsItWas) {
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "BASE", sonda::BuildBase(SmallPlan()));
  Save(dir + "/out", "old");
  // The flag is set before the run begins, so the test does not depend on timing.
  std::atomic<bool> stop{true};
  const ProgramRun run = RunExport(dir, {base, dir + "/out"}, &stop);
  EXPECT_EQ(run.status, sonda::kExportInterrupted);
  EXPECT_EQ(Contents(dir + "/out"), "old");
  // The whole listing is compared, so a temporary file left beside FILE would fail the test.
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"BASE.MST", "BASE.XRF", "out"}));
}

// --report FILE takes the outcome standard error would get, whole: the
// text summary, or the JSON lines with a line per MFN under --records.
TEST(ExportProgramTest, TheOutcomeInAReportFile) {
  const std::string dir = NewTestDir("sonda-export");
  const std::string base = SaveImage(dir, "BASE", sonda::BuildBase(SmallPlan()));
  const ProgramRun text = RunExport(dir, {"--report", dir + "/r.txt", base, dir + "/out"});
  EXPECT_EQ(text.status, 0);
  // The outcome went to the report in place of standard error, and the run has no message of its
  // own to add.
  EXPECT_EQ(text.err, "");
  const std::string summary = Contents(dir + "/r.txt");
  EXPECT_EQ(summary.rfind(base + " into " + dir + "/out\n", 0), 0u) << summary;
  // The spaces are part of what is tested: "kept" padded to 10 columns, then the count
  // right-aligned in 11.
  EXPECT_NE(summary.find("  kept                3  MFN 1-3\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find(dir + "/out: 4 MFNs, 3 records written: 3 kept, 1 deleted, 0 lost\n"),
            std::string::npos);

  const ProgramRun json =
      RunExport(dir, {"--json", "--records", "--report=" + dir + "/r.jsonl", base, "-"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  std::vector<nlohmann::json> lines;
  std::istringstream in(Contents(dir + "/r.jsonl"));
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  // One export line, one for each of the 4 MFNs and the summary make 6; this base has no strays to
  // add lines.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["type"], "export");
  EXPECT_EQ(lines[0]["file"], "-");
  EXPECT_EQ(lines[0]["mfns"], 4);
  for (int mfn = 1; mfn <= 4; ++mfn) {
    EXPECT_EQ(lines[size_t(mfn)]["type"], "mfn");
    EXPECT_EQ(lines[size_t(mfn)]["mfn"], mfn);
    // The inactive MFN 3 is written in JSON Lines without any option; the deleted MFN 4 has a line
    // here but no record in the output.
    EXPECT_EQ(lines[size_t(mfn)]["written"], mfn <= 3);
  }
  EXPECT_EQ(lines[3]["status"], "inactive");
  EXPECT_EQ(lines[4]["outcome"], "deleted");
  EXPECT_EQ(lines[5]["type"], "summary");
  EXPECT_EQ(lines[5]["records_written"], 3);
  EXPECT_EQ(lines[5]["inactive_written"], 1);
  EXPECT_EQ(lines[5]["written"], true);
  EXPECT_EQ(lines[5]["status"], 0);
  // FILE is "-" in this run, so the byte count is held against what standard output received.
  EXPECT_EQ(lines[5]["bytes"], int64_t(json.out.size()));
}

TEST(ExportProgramTest, ABaseThatCannotBeRead) {
  const std::string dir = NewTestDir("sonda-export");
  // ONLY has a master file but no cross-reference file, and NONE has neither. Both are failures of
  // the run and not usage errors, and no output file may appear.
  Save(dir + "/ONLY.MST", std::string(512, '\0'));
  for (const char* name : {"/ONLY", "/NONE"}) {
    const ProgramRun run = RunExport(dir, {dir + name, dir + "/out"});
    EXPECT_EQ(run.status, sonda::kExportFailed);
    EXPECT_NE(run.err.find("sonda-export: no "), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir + "/out"));
  }
}

}  // namespace
}  // namespace sonda_test
