// A terminal that cannot place the cursor (TERM=dumb, or a description
// without cursor addressing) gets the console text as plain lines and not
// one escape byte, no saved screen, no position query; keys still pause the
// run and Ctrl-C still stops it. sonda runs in a pseudo-terminal of its own
// here, and every byte it sends is looked at.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_sonda.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

// A directory with a generated base BASE, removed at the end.
struct Place {
  std::string dir = MakeTempDir();
  explicit Place(int records) {
    sonda::GeneratorOptions spec;
    spec.records = records;
    spec.field_bytes = 8;
    EXPECT_EQ(sonda::GenerateBase(spec, dir, "BASE"), "");
  }
  ~Place() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// A terminal description without cursor addressing, compiled with tic into
// `dir`; false when there is no tic.
bool MakeDescriptionWithoutCursorAddressing(const std::string& dir) {
  const std::string source = dir + "/nocup.ti";
  WriteFile(source,
            "sonda-nocup|a printing terminal without cursor addressing,\n"
            "\tam, cols#80, lines#25, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n");
  const std::string command = "tic -o '" + dir + "/terminfo' '" + source + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

struct TerminalCase {
  const char* name;
  const char* term;
  bool plain;
  bool needs_description;  // TERM is our own description (tic, and sonda built with terminfo)
};

TEST(PlainTerminalTest, NoEscapeByteWhereTheCursorCannotBePlaced) {
  Place place(300);
  const TerminalCase cases[] = {
      {"TERM=dumb", "dumb", true, false},
      {"a description without cursor addressing", "sonda-nocup", true, true},
      {"TERM=xterm, which can: the escape bytes are seen", "xterm", false, false},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSetup setup{.cwd = place.dir};
    if (c.needs_description) {
#ifndef SONDA_HAVE_TERMINFO
      continue;  // without terminfo only the name decides
#endif
      if (!MakeDescriptionWithoutCursorAddressing(place.dir)) continue;
      setup.env.push_back("TERMINFO=" + place.dir + "/terminfo");
    }
    Child child = StartSondaInTerminal({"BASE", "r.txt", "VER=100"}, c.term, setup);
    Finished done = FinishSonda(child, 20000);
    ASSERT_FALSE(done.timed_out);
    const std::string& shown = done.result.output;
    EXPECT_EQ(done.result.exit_code, 0) << shown;
    EXPECT_EQ(shown.find('\x1b') == std::string::npos, c.plain) << shown;
    if (c.plain) {
      EXPECT_EQ(shown, "MFN: 100.\r\nMFN: 200.\r\nMFN: 300.\r\nOK\r\n");
    }
  }
}

// Reads the terminal until `text` has arrived, at most 10 s.
bool ReadUntil(int terminal, const std::string& text, std::string& shown) {
  for (int i = 0; i < 1000 && shown.find(text) == std::string::npos; ++i) {
    pollfd in = {terminal, POLLIN, 0};
    if (poll(&in, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown.append(buffer, size_t(n));
  }
  return shown.find(text) != std::string::npos;
}

TEST(PlainTerminalTest, KeysStillPauseAndCtrlCStillStops) {
  Place place(300000);
  struct Case {
    const char* answer;
    int exit_code;
    const char* last_words;
  };
  const Case cases[] = {{"n", 0, "OK\r\n"}, {"\x03", 255, "^C\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_code);
    Child child = StartSondaInTerminal({"BASE", "r.txt", "VER=0"}, "dumb", {.cwd = place.dir});
    ASSERT_EQ(write(child.output, "x", 1), 1);  // typed ahead: it pauses the run at once
    std::string shown;
    ASSERT_TRUE(ReadUntil(child.output, "Continua... <s,n> ", shown)) << shown;
    ASSERT_EQ(write(child.output, c.answer, 1), 1);
    Finished done = FinishSonda(child, 20000);
    ASSERT_FALSE(done.timed_out);
    shown += done.result.output;
    EXPECT_EQ(done.result.exit_code, c.exit_code) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    ASSERT_GE(shown.size(), std::string(c.last_words).size());
    EXPECT_EQ(shown.substr(shown.size() - std::string(c.last_words).size()), c.last_words) << shown;
  }
}

}  // namespace
}  // namespace sonda_test
