// The page put together from the parts of its bases: kept aside in the
// order the run writes them, each part's memory given back at once, and
// written at the end in page order (the rows of the clean bases in their
// table, then the sections worst first), or not at all when the run
// stopped before every base's part came.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "scan/page_file.h"
#include "support/test_dirs.h"

namespace sonda_test {
namespace {

using sonda::PagePart;
using sonda::PageVerdict;

// A part that only says which base it is: a row for a clean base, else a
// section.
PagePart PartOf(int number, PageVerdict verdict) {
  PagePart part;
  part.entry.number = number;
  part.entry.name = "B" + std::to_string(number);
  part.entry.verdict = verdict;
  const std::string id = "b" + std::to_string(number);
  part.html = verdict == PageVerdict::Clean
                  ? "<tr id=\"" + id + "\"></tr>\n"
                  : "<section id=\"" + id + "\">" + std::string(10000, 'x') + "</section>\n";
  return part;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ids of the parts in the page, in the order they come.
std::vector<std::string> PartIds(const std::string& page) {
  std::vector<std::string> ids;
  for (size_t at = page.find(" id=\"b"); at != std::string::npos;
       at = page.find(" id=\"b", at + 1)) {
    const size_t start = at + 5, end = page.find('"', start);
    const std::string id = page.substr(start, end - start);
    if (id.find('-') == std::string::npos) ids.push_back(id);
  }
  return ids;
}

TEST(PageFileTest, PartsComeInPageOrderAndGiveTheirMemoryBack) {
  const std::string dir = NewTestDir("sonda-page");
  const std::string name = dir + "/page.html";
  const PageVerdict verdicts[] = {
      PageVerdict::Clean, PageVerdict::Damaged,  PageVerdict::Unreadable, PageVerdict::Warnings,
      PageVerdict::Clean, PageVerdict::Vanished, PageVerdict::Damaged};
  sonda::PageFile page;
  ASSERT_EQ(sonda::StartPage(page, name, sonda::PageHeading{"1.0", "today", 7}), 0);
  for (int i = 0; i < 7; ++i) {
    PagePart part = PartOf(i + 1, verdicts[i]);
    sonda::WritePageSection(page, part);
    EXPECT_LT(part.html.capacity(), 100u) << "the part's buffer is given back";
  }
  EXPECT_EQ(access(name.c_str(), F_OK), -1) << "nothing is in place before the end";
  ASSERT_EQ(sonda::FinishPage(page, 7, 2), "");
  const std::string text = ReadAll(name);
  EXPECT_EQ(PartIds(text), (std::vector<std::string>{"b1", "b5", "b2", "b7", "b4", "b3", "b6"}));
  EXPECT_LT(text.find("<table class=\"clean\""), text.find("<tr id=\"b1\""));
  EXPECT_LT(text.find("<tr id=\"b5\""), text.find("</table>", text.find("<table class=\"clean\"")));
  EXPECT_EQ(text.substr(text.size() - 8), "</html>\n");
}

TEST(PageFileTest, AStoppedRunLeavesNoPage) {
  const std::string dir = NewTestDir("sonda-page");
  const std::string name = dir + "/page.html";
  sonda::PageFile page;
  ASSERT_EQ(sonda::StartPage(page, name, sonda::PageHeading{"1.0", "today", 3}), 0);
  PagePart part = PartOf(1, PageVerdict::Damaged);
  sonda::WritePageSection(page, part);
  EXPECT_EQ(sonda::FinishPage(page, 3, 2),
            "the page " + name + " was not written: the run stopped");
  EXPECT_EQ(access(name.c_str(), F_OK), -1);
}

}  // namespace
}  // namespace sonda_test
