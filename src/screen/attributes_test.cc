// The colour table and ATT.CFG: the number reading rule on byte strings, then
// how start-up finds (or does not find) the file.
#include "screen/attributes.h"
#include "support/skip_reasons.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sonda {
namespace {

using Entries = std::array<int, 17>;

constexpr Entries kBuiltIn = {23, 98, 59, 47, 121, 6, 23, 6, 7, 15, 113, 71, 0, 139, 157, 110, 111};
constexpr char kBuiltInLine[] = "23 98 59 47 121 6 23 6 7 15 113 71 0 139 157 110 111";

Entries TableEntries(const AttributeTable& table) {
  Entries entries{};
  for (int i = 1; i <= 17; ++i) entries[i - 1] = table.entry[i];
  return entries;
}

std::string Repeat(char c, int count) { return std::string(size_t(count), c); }

std::string OnePerLine(const char* line) {
  std::string text;
  for (const char* p = line; *p; ++p) text += *p == ' ' ? std::string("\r\n") : std::string(1, *p);
  return text + "\r\n";
}

struct ReadCase {
  const char* name;
  std::string text;
  int error;
  Entries entries;  // compared when error is 0
};

std::vector<ReadCase> ReadCases() {
  const Entries one_to_17 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  return {
      {"built-in values on one line", kBuiltInLine, 0, kBuiltIn},
      {"built-in values one per line", OnePerLine(kBuiltInLine), 0, kBuiltIn},
      {"empty file", "", 0, {}},
      {"sixteen numbers",
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
       0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0}},
      {"text after the seventeenth", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 12a word", 0,
       one_to_17},
      {"ctrl-z after the fifth",
       "1 2 3 4 5\x1a 6 7 8 9 10 11 12 13 14 15 16 17",
       0,
       {1, 2, 3, 4, 5}},
      {"ctrl-z inside a token ends it",
       "1 2 3 4 5\x1a"
       "6 7",
       0,
       {1, 2, 3, 4, 5}},
      {"sign, hexadecimal, low 8 bits",
       "$1F +7 256 -1 300 -256 $ff -$10",
       0,
       {31, 7, 0, 255, 44, 0, 255, 240}},
      {"the ends of the 32-bit range",
       "2147483647 -2147483648 $FFFFFFFF $80000000",
       0,
       {255, 0, 255, 0}},
      {"any code of 32 or less parts numbers",
       std::string("1\t2\x01"
                   "3\0"
                   "4\f5",
                   9),
       0,
       {1, 2, 3, 4, 5}},
      {"a 33-character run goes on as the next token", Repeat('0', 32) + "9 8", 0, {0, 9, 8}},
      {"the cut rest of a run is read as it stands", "$" + Repeat('0', 31) + "1F", 106, {}},
      {"33 digits are out of range", Repeat('1', 33), 106, {}},
      {"digits then a letter", "12a", 106, {}},
      {"a word among the first 17", "1 2 3 blue", 106, {}},
      {"one past the largest", "2147483648", 106, {}},
      {"one below the smallest", "-2147483649", 106, {}},
      {"more than 32 bits of hexadecimal", "$100000000", 106, {}},
      {"a sign alone", "-", 106, {}},
      {"a dollar alone", "$", 106, {}},
      {"a decimal point", "1.5", 106, {}},
      {"C hexadecimal", "0x1F", 106, {}},
      {"a code above 127", "\xe9", 106, {}},
  };
}

TEST(AttributeReading, TableOfFileContents) {
  for (const ReadCase& c : ReadCases()) {
    AttributeTable table;
    int error = ReadAttributeText(c.text, table);
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(TableEntries(table), c.entries) << c.name;
    }
  }
}

// A source that fails with `error` once `good_bytes` bytes have been given.
struct FailingSource {
  std::string text;
  size_t good_bytes;
  int error;
  size_t next = 0;
};

int ReadFailing(void* context, int& byte) {
  auto* source = static_cast<FailingSource*>(context);
  if (source->next == source->good_bytes) return source->error;
  byte = source->next < source->text.size() ? uint8_t(source->text[source->next]) : -1;
  ++source->next;
  return 0;
}

TEST(AttributeReading, ReadErrorIsPassedOn) {
  FailingSource source{"1 2 3 4", 4, 161};
  TextNumberReader reader;
  reader.read_byte = ReadFailing;
  reader.context = &source;
  AttributeTable table;
  EXPECT_EQ(ReadAttributeNumbers(reader, table), 161);
  EXPECT_EQ(table.entry[1], 1);
}

TEST(AttributeReading, NothingIsReadAfterTheSeventeenth) {
  // The byte behind the 17th number ends it; what lies beyond is never asked for.
  std::string text = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 99";
  FailingSource source{text, text.size() - 2, 161};
  TextNumberReader reader;
  reader.read_byte = ReadFailing;
  reader.context = &source;
  AttributeTable table;
  EXPECT_EQ(ReadAttributeNumbers(reader, table), 0);
  EXPECT_EQ(table.entry[17], 17);
}

TEST(AttributeTable, IndexOutsideTheTableGivesZero) {
  SetDefaultAttributes();
  EXPECT_EQ(AttributeByte(6), 6);
  EXPECT_EQ(AttributeByte(17), 111);
  EXPECT_EQ(AttributeByte(0), 0);
  EXPECT_EQ(AttributeByte(18), 0);
  EXPECT_EQ(AttributeByte(255), 0);
}

// Start-up in a directory of its own, as the current directory.
class AttributeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    char pattern[] = "/tmp/sonda-att-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    Attributes() = AttributeTable{};
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  std::filesystem::path old_dir_;
  std::filesystem::path dir_;
};

TEST_F(AttributeFile, NoFileGivesTheBuiltInColours) {
  InitAttributes();
  EXPECT_EQ(TableEntries(Attributes()), kBuiltIn);
  EXPECT_EQ(g_config_prefix.length, 0);
}

TEST_F(AttributeFile, LowerCaseNameIsFound) {
  Write("att.cfg", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
  InitAttributes();
  EXPECT_EQ(TableEntries(Attributes()),
            (Entries{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0}));
}

TEST_F(AttributeFile, FileInAnotherDirectoryIsNotSeen) {
  std::filesystem::create_directory(dir_ / "sub");
  Write("sub/ATT.CFG", "1 2 3");
  InitAttributes();
  EXPECT_EQ(TableEntries(Attributes()), kBuiltIn);
}

TEST_F(AttributeFile, ReadOnlyFileGivesTheBuiltInColours) {
  if (geteuid() == 0) GTEST_SKIP() << sonda_test::kRootWritesReadOnlyFiles;
  Write("ATT.CFG", "1 2 3");
  ASSERT_EQ(chmod("ATT.CFG", 0444), 0);
  InitAttributes();
  EXPECT_EQ(TableEntries(Attributes()), kBuiltIn);
}

TEST_F(AttributeFile, UnopenableFileGivesTheBuiltInColours) {
  LoadAttributes(MakeText("MISSING.CFG"));
  EXPECT_EQ(TableEntries(Attributes()), kBuiltIn);
}

TEST_F(AttributeFile, BadNumberEndsStartUpWithError106) {
  Write("ATT.CFG", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 12a");
  // The runtime error line goes to standard output; the death test reads stderr.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        InitAttributes();
      },
      ::testing::ExitedWithCode(106), "Runtime error 106 at 0003:0001\\.");
}

}  // namespace
}  // namespace sonda
