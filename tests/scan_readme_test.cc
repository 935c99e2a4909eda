// The README's examples of sonda-scan run as written, in order, on the
// demo base scripts/demo.sh writes: every command of its sonda-scan
// section ("$ build/...") runs, and prints what the README shows under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_scan.h"
#include "run_sonda.h"

namespace sonda_test {
namespace {

struct Example {
  std::string command;
  std::string output;  // the lines the README shows under it
};

// The "$ " commands of the code blocks between `heading` and the next
// heading of its level, each with the lines under it.
std::vector<Example> ExamplesOf(const std::string& text, const std::string& heading) {
  std::vector<Example> examples;
  std::istringstream in(text);
  bool in_section = false, in_block = false;
  Example* current = nullptr;  // the command of this block the lines are under
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) in_section = line == heading;
    if (!in_section) continue;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      current = nullptr;
      continue;
    }
    if (!in_block) continue;
    if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), ""});
      current = &examples.back();
    } else if (current != nullptr) {
      current->output += line + "\n";
    }
  }
  return examples;
}

std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Runs `words` (build/PROGRAM ARGS... [> FILE]) in `dir`, the programs of
// this build standing for build/; returns its standard output, or "" when
// it goes to a file.
std::string RunIn(const std::string& dir, std::vector<std::string> words, int& status) {
  std::string into;
  if (words.size() >= 2 && words[words.size() - 2] == ">") {
    into = words.back();
    words.resize(words.size() - 2);
  }
  const std::string sonda = SONDA_BINARY;
  EXPECT_EQ(words[0].rfind("build/", 0), 0u) << words[0];
  words[0] = sonda.substr(0, sonda.rfind('/') + 1) + words[0].substr(6);
  const std::string out = into.empty() ? MakeTempDir() + "/out" : dir + "/" + into;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = open("/dev/null", O_RDWR);
    if (fd < 0 || null_fd < 0) _exit(126);
    dup2(null_fd, 0);
    dup2(fd, 1);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return into.empty() ? ReadFile(out) : "";
}

// The version of a build is not the README's to follow.
std::string WithoutVersion(const std::string& text) {
  return std::regex_replace(text, std::regex("\"version\":\"[^\"]*\""), "\"version\":\"V\"");
}

std::string WithoutEndingBlankLines(std::string text) {
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
  return text;
}

TEST(ScanReadmeTest, TheExamplesRunAsWritten) {
  const std::string source = SONDA_SOURCE_DIR;
  const std::vector<Example> examples =
      ExamplesOf(ReadFile(source + "/README.md"), "## sonda-scan: a verdict per base");
  ASSERT_GE(examples.size(), 8u);
  // The demo base as scripts/demo.sh writes it.
  const std::string dir = MakeTempDir();
  ASSERT_EQ(mkdir((dir + "/demo").c_str(), 0755), 0);
  std::istringstream demo(ReadFile(source + "/scripts/demo.sh"));
  int written = 0;
  for (std::string line; std::getline(demo, line);) {
    if (line.rfind("build/sonda-mkbase ", 0) != 0) continue;
    int status = 0;
    RunIn(dir, Words(line), status);
    EXPECT_EQ(status, 0) << line;
    ++written;
  }
  ASSERT_EQ(written, 1) << "scripts/demo.sh writes its base with sonda-mkbase";
  for (const Example& example : examples) {
    SCOPED_TRACE(example.command);
    int status = -1;
    const std::string out = RunIn(dir, Words(example.command), status);
    EXPECT_LE(status, 2) << "it runs";
    EXPECT_EQ(WithoutVersion(WithoutEndingBlankLines(out)),
              WithoutVersion(WithoutEndingBlankLines(example.output)));
  }
}

}  // namespace
}  // namespace sonda_test
