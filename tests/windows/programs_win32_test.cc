// The Windows programs run as a cmd user runs them, from a test program
// that is another process: bases that another program holds open as the
// cataloguing program does, and names as Windows users give them (spaces,
// letters outside ASCII, backslashes, paths past 260 characters).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "support/test_dirs.h"
#include "writer/base_files.h"

namespace sonda {
namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) {
  std::u16string wide;
  EXPECT_TRUE(Utf8ToWide(text, wide)) << text;
  return std::wstring(wide.begin(), wide.end());
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// One argument as CommandLineToArgvW reads it back: in quotes when it has
// blanks or quotes, a quote and the backslashes before one escaped.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A program of the build: beside this test program, as the build puts them.
std::string BuiltProgram(const char* name) {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  const std::string path = WideToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(self), n));
  return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

struct Outcome {
  DWORD exit_code = 0xFFFFFFFF;
  std::string output;
};

// Runs `program` with `args` in `dir`: standard input the null device,
// standard output read here, standard error to the null device.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir) {
  Outcome run;
  std::wstring line = Quoted(Wide(program));
  for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE null_err = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = write_end;
  startup.hStdError = null_err;
  PROCESS_INFORMATION process{};
  const std::wstring cwd = Wide(dir);
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        cwd.c_str(), &startup, &process);
  ::CloseHandle(write_end);
  ::CloseHandle(null_in);
  ::CloseHandle(null_err);
  if (!started) {
    ::CloseHandle(read_end);
    ADD_FAILURE() << "cannot start " << program << ": " << ::GetLastError();
    return run;
  }
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    run.output.append(buffer, got);
  }
  ::CloseHandle(read_end);
  ::WaitForSingleObject(process.hProcess, 60000);
  ::GetExitCodeProcess(process.hProcess, &run.exit_code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return run;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string MakeBase(const std::string& dir, const std::string& name) {
  GeneratorOptions options;
  options.records = 60;
  options.inactive_percent = 10;
  options.deleted_percent = 10;
  options.seed = 5;
  EXPECT_EQ(GenerateBase(options, dir, name), "") << dir << "\\" << name;
  return dir + "\\" + name;
}

// A file of the base held by this process, as the cataloguing program
// holds it, for the life of the object.
struct Held {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Held(const std::string& path, DWORD access, DWORD share) {
    handle = ::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path << ": " << ::GetLastError();
  }
  ~Held() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

class ProgramsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = sonda_test::NewTestDir("sonda-programs");
    ASSERT_FALSE(dir_.empty());
    base_ = MakeBase(dir_, "CDS");
    const Outcome plain =
        RunProgram(BuiltProgram("sonda.exe"), {base_, "expected.txt", "VER=0"}, dir_);
    ASSERT_EQ(plain.exit_code, 0u);
    expected_ = ReadAll(dir_ + "\\expected.txt");
    ASSERT_FALSE(expected_.empty());
  }
  std::string dir_;
  std::string base_;
  std::string expected_;
};

// The base is only read, and opened with every sharing: whatever the other
// program allows itself, the audit goes on unless the other program lets
// nobody read the file.
TEST_F(ProgramsTest, BaseHeldByAnotherProgram) {
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Case {
    const char* what;
    const char* file;
    DWORD access;
    DWORD share;
    DWORD exit_code;
    const char* output;
  };
  const Case cases[] = {
      {"master open for writing, shared", ".MST", GENERIC_READ | GENERIC_WRITE, kAll, 0, "OK\n"},
      {"master open for writing, others may read and write", ".MST", GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, 0, "OK\n"},
      {"cross-reference open for writing, others may read", ".XRF", GENERIC_WRITE, FILE_SHARE_READ,
       0, "OK\n"},
      {"master open letting nobody in", ".MST", GENERIC_READ, 0, 32,
       "Runtime error 032 at 0005:0001.\n"},
      {"cross-reference open letting nobody in", ".XRF", GENERIC_READ | GENERIC_WRITE, 0, 32,
       "Runtime error 032 at 0005:0002.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadAll(base_ + c.file);
    {
      Held held(base_ + c.file, c.access, c.share);
      const Outcome run =
          RunProgram(BuiltProgram("sonda.exe"), {base_, "report.txt", "VER=0"}, dir_);
      EXPECT_EQ(run.exit_code, c.exit_code);
      EXPECT_EQ(run.output, c.output);
      if (c.exit_code == 0) {
        EXPECT_EQ(ReadAll(dir_ + "\\report.txt"), expected_);
      }
      const Outcome scan = RunProgram(BuiltProgram("sonda-scan.exe"), {"--json", base_}, dir_);
      EXPECT_EQ(scan.exit_code, c.exit_code == 0 ? 0u : 3u) << scan.output;
      const Outcome salvage =
          RunProgram(BuiltProgram("sonda-salvage.exe"), {"--json", base_, "COPY"}, dir_);
      EXPECT_EQ(salvage.exit_code, c.exit_code == 0 ? 0u : 3u) << salvage.output;
      EXPECT_EQ(fs::exists(PathOf(dir_ + "\\COPY.MST")), c.exit_code == 0);
      fs::remove(PathOf(dir_ + "\\COPY.MST"));
      fs::remove(PathOf(dir_ + "\\COPY.XRF"));
      const Outcome exported =
          RunProgram(BuiltProgram("sonda-export.exe"), {"--json", base_, "out.jsonl"}, dir_);
      EXPECT_EQ(exported.exit_code, c.exit_code == 0 ? 0u : 3u) << exported.output;
      EXPECT_EQ(fs::exists(PathOf(dir_ + "\\out.jsonl")), c.exit_code == 0);
      fs::remove(PathOf(dir_ + "\\out.jsonl"));
    }
    EXPECT_EQ(ReadAll(base_ + c.file), before) << "the base was written";
  }
}

// A report that another program holds open without letting it be written
// (open in an editor that keeps it) is refused before anything is written.
TEST_F(ProgramsTest, ReportHeldByAnotherProgram) {
  const std::string report = dir_ + "\\held.txt";
  std::ofstream(PathOf(report), std::ios::binary) << "someone else's";
  {
    Held held(report, GENERIC_READ, FILE_SHARE_READ);
    const Outcome run = RunProgram(BuiltProgram("sonda.exe"), {base_, "held.txt", "VER=0"}, dir_);
    EXPECT_EQ(run.exit_code, 32u);
    EXPECT_EQ(run.output, "Runtime error 032 at 0006:0001.\n");
  }
  EXPECT_EQ(ReadAll(report), "someone else's");
}

// Names as a cmd user gives them: each audits the same records as the
// plain name, and the report gets exactly the name given.
TEST_F(ProgramsTest, NamesAsWindowsUsersGiveThem) {
  const std::string folder = dir_ +
                             "\\Acervo Geral\\Bibliot\xc3\xa9"
                             "ca \xc3\x91"
                             "and\xc3\xba";
  fs::create_directories(PathOf(folder));
  std::string deep = dir_;
  for (int i = 0; i < 8; ++i) deep += "\\uma pasta de nome bem comprido " + std::to_string(i);
  ASSERT_GT(deep.size(), 260u);
  fs::create_directories(PathOf(deep));
  MakeBase(folder, "Base A\xc3\xa7\xc3\xa3o");
  MakeBase(deep, "LONGA");
  MakeBase(dir_, "lower");
  struct Case {
    const char* what;
    std::string base;
    std::string report;
  };
  const Case cases[] = {
      {"spaces and accents", folder + "\\Base A\xc3\xa7\xc3\xa3o", "relat\xc3\xb3rio de hoje.txt"},
      {"forward slashes",
       dir_ + "/Acervo Geral/Bibliot\xc3\xa9"
              "ca \xc3\x91"
              "and\xc3\xba/Base A\xc3\xa7\xc3\xa3o",
       "r.txt"},
      {"a relative path",
       "Acervo Geral\\Bibliot\xc3\xa9"
       "ca \xc3\x91"
       "and\xc3\xba\\BASE A\xc3\x87\xc3\x83O",
       "r.txt"},
      {"a path past 260 characters", deep + "\\LONGA", "r.txt"},
      {"a report past 260 characters", base_, deep + "\\relat\xc3\xb3rio.txt"},
      {"other letter case", dir_ + "\\LOWER", "R\xc3\x89LAT\xc3\x93RIO.TXT"},
      {"a name outside the code page (Greek)", base_,
       "\xce\xb1\xce\xbd\xce\xb1\xcf\x86\xce\xbf\xcf\x81\xce\xac.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunProgram(BuiltProgram("sonda.exe"), {c.base, c.report, "VER=0"}, dir_);
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_EQ(run.output, "OK\n");
    const std::string report =
        c.report.find('\\') == std::string::npos ? dir_ + "\\" + c.report : c.report;
    EXPECT_TRUE(fs::exists(PathOf(report))) << "no file of the exact name given";
    EXPECT_EQ(ReadAll(report), expected_);
  }
}

// A copy named as a cmd user names it: in a folder past 260 characters,
// from a base named in other letters, the same copy as of the plain names;
// a copy that would be the source's files in other letters (one file on
// Windows) is refused, the source untouched and nothing left beside it.
TEST_F(ProgramsTest, SalvageNamesAsWindowsUsersGiveThem) {
  std::string deep = dir_;
  for (int i = 0; i < 8; ++i) deep += "\\uma pasta de nome bem comprido " + std::to_string(i);
  ASSERT_GT(deep.size(), 260u);
  fs::create_directories(PathOf(deep));
  const Outcome plain = RunProgram(BuiltProgram("sonda-salvage.exe"), {base_, "PLAIN"}, dir_);
  ASSERT_EQ(plain.exit_code, 0u) << plain.output;
  const std::string copy = deep + "\\C\xc3\xb3pia";
  const Outcome run = RunProgram(BuiltProgram("sonda-salvage.exe"), {dir_ + "\\cds", copy}, dir_);
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(ReadAll(copy + ".MST"), ReadAll(dir_ + "\\PLAIN.MST"));
  EXPECT_EQ(ReadAll(copy + ".XRF"), ReadAll(dir_ + "\\PLAIN.XRF"));
  const std::string before = ReadAll(base_ + ".MST");
  const Outcome refused =
      RunProgram(BuiltProgram("sonda-salvage.exe"), {"--force", base_, dir_ + "\\cds"}, dir_);
  EXPECT_EQ(refused.exit_code, 4u) << refused.output;
  EXPECT_EQ(ReadAll(base_ + ".MST"), before);
  for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(dir_))) {
    EXPECT_NE(entry.path().filename().string().rfind(".sonda-", 0), 0u) << "a file left behind";
  }
}

}  // namespace
}  // namespace sonda
