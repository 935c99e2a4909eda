// A chosen record's data seen where they lie in the recovery's window
// are the bytes a copy of them gives, the record's own bytes as written,
// for records short and longer than the window, in a base whose entries
// send the reads back and forth; and parts of a base chosen apart give
// the choices and the strays of one pass over it.
#include <gtest/gtest.h>

#include <fstream>

#include "recovery/recovery.h"
#include "support/base_damage.h"
#include "support/test_dirs.h"
#include "writer/base_files.h"

namespace sonda_test {
namespace {

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RecoveryViewTest, ViewsGiveTheFieldsBytes) {
  sonda::BasePlan plan;
  plan.layout.leader = sonda::LeaderKind::F24;
  for (int32_t mfn = 1; mfn <= 40; ++mfn) {
    const size_t big = mfn == 20 ? size_t(sonda::kRecoveryWindowBytes) + 4097 : 0;
    std::string data(big + size_t(mfn * 53 % 700), ' ');
    for (size_t k = 0; k < data.size(); ++k) data[k] = char(k * 7 + size_t(mfn));
    plan.records.push_back(sonda::MakeRecord({{1, "head"}, {int16_t(2 + mfn), data}}));
  }
  sonda::BaseImage image = sonda::BuildBase(plan);
  ASSERT_EQ(image.error, "");
  // MFN 5's entry aimed at MFN 30's record: it is recovered from the walk.
  SetXrefEntry(image, 5, sonda::XrefEntryAt(image.places[29]));
  const std::string dir = NewTestDir("sonda-recovery");
  Save(dir + "/B.MST", image.mst);
  Save(dir + "/B.XRF", image.xrf);
  sonda::BaseAudit audit;
  sonda::AuditSettings settings;
  settings.keep_beyond = true;
  ASSERT_TRUE(sonda::AuditBase({dir + "/B", dir + "/B.MST", dir + "/B.XRF"}, settings, audit));
  sonda::Recovery r;
  ASSERT_EQ(sonda::StartRecovery(audit, dir + "/B.MST", r), 0);
  sonda::MfnChoice choice;
  while (sonda::ChooseNext(r, choice)) {
    const std::vector<sonda::WriterField>& fields = plan.records[size_t(choice.mfn - 1)].fields;
    ASSERT_EQ(choice.fields.size(), fields.size()) << "MFN " << choice.mfn;
    for (size_t f = 0; f < fields.size(); ++f) {
      const std::string& data = fields[f].data;
      std::string seen;
      for (size_t from = 0; from < data.size();) {
        const size_t n = std::min<size_t>(data.size() - from, 65536);
        const uint8_t* view = sonda::ViewFieldBytes(r, choice, f, int64_t(from), n);
        ASSERT_NE(view, nullptr);
        seen.append(reinterpret_cast<const char*>(view), n);
        std::string copy(n, '\0');
        ASSERT_TRUE(sonda::CopyFieldBytes(r, choice, f, int64_t(from),
                                          reinterpret_cast<uint8_t*>(copy.data()), n));
        EXPECT_EQ(copy, seen.substr(from));
        from += n;
      }
      EXPECT_TRUE(seen == data) << "MFN " << choice.mfn << " field " << f;
    }
  }
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.next, 41);
  sonda::ReleaseAudit(audit);
}

struct Choice {
  int32_t mfn;
  sonda::Outcome outcome;
  uint32_t repairs;
  bool inactive;
  int64_t source_at;
  std::vector<sonda::FieldPlace> fields;
  bool operator==(const Choice& o) const {
    if (fields.size() != o.fields.size()) return false;
    for (size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].tag != o.fields[k].tag || fields[k].at != o.fields[k].at ||
          fields[k].length != o.fields[k].length) {
        return false;
      }
    }
    return mfn == o.mfn && outcome == o.outcome && repairs == o.repairs && inactive == o.inactive &&
           source_at == o.source_at;
  }
};

std::vector<Choice> Choose(const sonda::BaseAudit& audit, const std::string& master, int32_t first,
                           int32_t last) {
  sonda::Recovery r;
  EXPECT_EQ(sonda::StartRecovery(audit, master, r), 0);
  sonda::ChooseFrom(r, first);
  std::vector<Choice> choices;
  sonda::MfnChoice c;
  while (r.next <= last && sonda::ChooseNext(r, c)) {
    choices.push_back({c.mfn, c.outcome, c.repairs, c.inactive, c.source_at, c.fields});
  }
  EXPECT_EQ(r.error, 0);
  return choices;
}

TEST(RecoveryViewTest, PartsChosenApartGiveTheChoicesOfOnePass) {
  sonda::BasePlan plan;
  for (int32_t mfn = 1; mfn <= 300; ++mfn) {
    sonda::WriterStatus status = mfn % 13 == 0  ? sonda::WriterStatus::Deleted
                                 : mfn % 7 == 0 ? sonda::WriterStatus::Inactive
                                                : sonda::WriterStatus::Active;
    plan.records.push_back(
        sonda::MakeRecord({{1, std::string(size_t(mfn % 90), char('a' + mfn % 26))}}, status));
  }
  sonda::BaseImage image = sonda::BuildBase(plan);
  // MFN 100's entry lost, MFN 150's aimed at MFN 151's record, MFN 120's
  // leader carrying an MFN no slot takes (a stray, rebuilt under MFN 120),
  // and the control record's next MFN too low: MFNs 251 to 300 lie past
  // the table.
  SetXrefEntry(image, 100, 0);
  ChangeLeader(image, 120, {.mfn = 999999});
  SetXrefEntry(image, 150, sonda::XrefEntryAt(image.places[150]));
  sonda::ControlRecord control = image.control;
  control.next_mfn = 251;
  SetControl(image, control);
  const std::string dir = NewTestDir("sonda-recovery");
  Save(dir + "/B.MST", image.mst);
  Save(dir + "/B.XRF", image.xrf);
  sonda::BaseAudit audit;
  sonda::AuditSettings settings;
  settings.keep_beyond = true;
  ASSERT_TRUE(sonda::AuditBase({dir + "/B", dir + "/B.MST", dir + "/B.XRF"}, settings, audit));
  const std::vector<Choice> whole = Choose(audit, dir + "/B.MST", 1, 1000);
  ASSERT_EQ(whole.size(), 300u);
  EXPECT_EQ(whole[99].outcome, sonda::Outcome::Recovered);
  EXPECT_EQ(whole[149].outcome, sonda::Outcome::Recovered);
  std::vector<Choice> parts;
  for (auto [first, last] :
       {std::pair{270, 300}, std::pair{1, 99}, std::pair{100, 151}, std::pair{152, 269}}) {
    const std::vector<Choice> part = Choose(audit, dir + "/B.MST", first, last);
    EXPECT_EQ(part.size(), size_t(last - first + 1));
    for (const Choice& c : part) {
      EXPECT_TRUE(c == whole[size_t(c.mfn - 1)]) << "MFN " << c.mfn;
    }
  }
  sonda::ReleaseAudit(audit);
}

}  // namespace
}  // namespace sonda_test
