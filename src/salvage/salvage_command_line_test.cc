// The command line's accepted forms: options before or after the names,
// values after a blank or "=", "--" before a name that begins with "-".
#include "salvage/salvage_command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonda {
namespace {

struct Parsed {
  std::string base, newbase;
  int leader = -1;  // -1: the source's
  int order = -1;
  int shift = -1;
  bool json = false, records = false, dry_run = false, force = false;
};

Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "sonda-salvage");
  SalvageCommand command;
  EXPECT_EQ(ParseSalvageCommand(int(args.size()), args.data(), command), "");
  const SalvageOptions& o = command.options;
  return Parsed{o.base,
                o.newbase,
                o.set_leader ? int(o.leader) : -1,
                o.set_order ? int(o.order) : -1,
                o.shift,
                command.json,
                command.records,
                o.dry_run,
                o.force};
}

TEST(SalvageCommandLineTest, AcceptedForms) {
  Parsed p = Parse({"A", "B"});
  EXPECT_EQ(p.base, "A");
  EXPECT_EQ(p.newbase, "B");
  EXPECT_EQ(p.leader, -1);
  EXPECT_EQ(p.shift, -1);
  p = Parse({"--json", "A", "--records", "B", "--dry-run", "--force"});
  EXPECT_TRUE(p.json && p.records && p.dry_run && p.force);
  EXPECT_EQ(p.newbase, "B");
  p = Parse({"--layout=F22", "--byte-order", "big", "A", "B", "--shift=6"});
  EXPECT_EQ(p.leader, int(LeaderKind::F22));
  EXPECT_EQ(p.order, int(ByteOrder::Big));
  EXPECT_EQ(p.shift, 6);
  p = Parse({"--shift", "0", "--", "-A", "--json"});
  EXPECT_EQ(p.base, "-A");
  EXPECT_EQ(p.newbase, "--json");
  EXPECT_EQ(p.shift, 0);
  EXPECT_FALSE(p.json);
}

}  // namespace
}  // namespace sonda
