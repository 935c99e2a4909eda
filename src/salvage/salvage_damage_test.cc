// The salvage of a base written by the project's writer and damaged in one
// way, case by case, in several layouts and shifts. Each kind of damage
// gives its outcome at its MFNs and nothing else, and on every case:
// - the copy scans clean;
// - every MFN has the status, fields (tags and bytes, in order) and entry
//   flags the case expects: those of the undamaged base where nothing was
//   lost, the record a lost MFN had gone, a partial one without the fields
//   that were outside;
// - a second salvage of the copy keeps every MFN as it was and writes the
//   same bytes;
// - the source's bytes never change;
// - the copy converted to another layout reads back the same, and
//   converted back is the copy byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/audit.h"
#include "engine/scan_test_support.h"
#include "salvage/salvage_run.h"
#include "support/base_damage.h"
#include "support/base_readback.h"
#include "support/test_dirs.h"
#include "writer/base_files.h"
#include "writer/encoding.h"

namespace sonda_test {
namespace {

using sonda::Outcome;
using sonda::WriterStatus;

constexpr int32_t kMfns = 300;

// 300 MFNs over three cross-reference blocks: fields of tags 1 to 40 (tag
// 10 is the byte 0x0A a text-mode transfer hits; some data hold CR LF line
// ends of their own) and of 0 to 700 bytes, so
// that records cross block ends; every 17th MFN inactive, every 23rd
// deleted, every 29th unused, MFN 250 deleted with its record kept; entry
// flags on some. Leaders cross block ends as the ISIS C library lets them.
sonda::BasePlan DamagePlan(const sonda::WriterLayout& layout) {
  sonda::BasePlan plan;
  plan.layout = layout;
  plan.crossing = sonda::LeaderCrossing::LastFourBytes;
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    std::vector<sonda::WriterField> fields;
    const int count = 2 + mfn % 4;
    for (int f = 0; f < count; ++f) {
      const size_t bytes = size_t((mfn * 37 + f * 101) % (mfn % 9 == 0 ? 700 : 120));
      std::string data(bytes, ' ');
      for (size_t k = 0; k < bytes; ++k) data[k] = char('a' + (mfn + f + int(k)) % 26);
      if (bytes > 3 && mfn % 5 == 0) data.replace(0, 2, "\r\n");  // a line end of the data
      fields.push_back({int16_t(f == 0 ? 10 : 1 + (mfn + f * 7) % 40), data});
    }
    WriterStatus status = WriterStatus::Active;
    if (mfn % 17 == 0) status = WriterStatus::Inactive;
    if (mfn % 23 == 0 || mfn == 250) status = WriterStatus::Deleted;
    if (mfn % 29 == 0) status = WriterStatus::Unused;
    sonda::WriterRecord r = sonda::MakeRecord(fields, status);
    r.keep_deleted_record = mfn == 250;
    r.xref_flags = mfn % 7 == 0 ? sonda::kXrefNewFlag : mfn % 11 == 0 ? sonda::kXrefChangedFlag : 0;
    plan.records.push_back(r);
  }
  return plan;
}

// What a case expects: per MFN its outcome and its record in the copy.
struct Expected {
  std::vector<Outcome> outcomes;        // index mfn - 1
  std::vector<ReadBackRecord> records;  // the copy's records
  int status = sonda::kSalvageKept;
  uint32_t control_repairs = 0;
  bool master_undone = false;
  bool xref_undone = false;
  bool master_tried = false;  // the master file was read undone too, and not taken
  size_t strays = 0;
};

struct Fixture {
  sonda::BasePlan plan;
  sonda::BaseImage image;
  Expected expected;
  size_t Start(int32_t mfn) const { return sonda::MasterOffset(image.places[size_t(mfn - 1)]); }
  int64_t Length(int32_t mfn) const {
    return sonda::WrittenRecordLength(image.layout, plan.records[size_t(mfn - 1)]);
  }
  const sonda::LeaderShape& Shape() const { return sonda::ShapeOf(image.layout.leader); }
  void Expect(int32_t mfn, Outcome outcome) { expected.outcomes[size_t(mfn - 1)] = outcome; }
  ReadBackRecord& Record(int32_t mfn) { return expected.records[size_t(mfn - 1)]; }
  bool HasRecord(int32_t mfn) const {
    return sonda::HasMasterRecord(plan.records[size_t(mfn - 1)]);
  }
  void SetNextMfn(int32_t next_mfn) {
    sonda::ControlRecord control = image.control;
    control.next_mfn = next_mfn;
    SetControl(image, control);
  }
  // The master file cut to `bytes`: each record's outcome by where the cut
  // falls in it (lost without its leader, rebuilt when only its padding
  // is cut, partial with the fields before the cut).
  void CutMaster(size_t bytes);
};

void Fixture::CutMaster(size_t bytes) {
  ResizeFile(image.mst, bytes);
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    const sonda::WriterRecord& w = plan.records[size_t(mfn - 1)];
    if (w.status != WriterStatus::Active && w.status != WriterStatus::Inactive) continue;
    const size_t start = Start(mfn);
    if (start + size_t(Length(mfn)) <= bytes) continue;
    if (start + Shape().leader_bytes > bytes) {
      Expect(mfn, Outcome::Lost);
      Record(mfn) = ReadBackRecord{WriterStatus::Deleted, {}, 0, false};
      continue;
    }
    size_t end = start + size_t(sonda::DataStart(image.layout.leader, int16_t(w.fields.size())));
    std::vector<sonda::WriterField> inside;
    bool all = true;
    for (const sonda::WriterField& f : w.fields) {
      end += f.data.size();
      const size_t entry_end =
          start + Shape().leader_bytes + Shape().entry_bytes * (inside.size() + 1);
      if (end <= bytes && entry_end <= bytes && all) {
        inside.push_back(f);
      } else {
        all = false;
      }
    }
    Expect(mfn, all ? Outcome::Rebuilt : Outcome::Partial);
    Record(mfn).fields = inside;
  }
  expected.status = sonda::kSalvageLost;
  expected.control_repairs |= sonda::kControlNextPosition;
}

// Every LF of the file made CR LF, as a text-mode transfer does.
std::string TextModeTransfer(const std::string& bytes) {
  std::string sent;
  for (char c : bytes) {
    if (c == '\n') sent += '\r';
    sent += c;
  }
  return sent;
}

struct DamageCase {
  const char* name;
  std::function<void(Fixture&)> damage;
};

int32_t EntryAt(const Fixture& f, size_t at, bool inactive = false, uint16_t flags = 0) {
  return sonda::XrefEntryAt(sonda::PlaceOfByte(int64_t(at)), inactive, flags, f.image.layout.shift);
}

const DamageCase kCases[] = {
    {"sound", [](Fixture&) {}},
    {"entry_zeroed",
     [](Fixture& f) {
       SetXrefEntry(f.image, 100, 0);
       f.Expect(100, Outcome::Recovered);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"entry_past_the_end",
     [](Fixture& f) {
       SetXrefEntry(f.image, 100, EntryAt(f, f.image.mst.size() + 4096));
       f.Expect(100, Outcome::Recovered);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"entry_at_another_record",
     [](Fixture& f) {
       SetXrefEntry(f.image, 101, EntryAt(f, f.Start(150)));
       f.Expect(101, Outcome::Recovered);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"entry_block_zero",
     [](Fixture& f) {
       SetXrefEntry(f.image, 210, 1);  // block part 0, offset part 1
       f.Expect(210, Outcome::Recovered);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"entry_into_control",
     [](Fixture& f) {
       SetXrefEntry(f.image, 210, EntryAt(f, 0));
       f.Expect(210, Outcome::Recovered);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"entry_both_flags",
     [](Fixture& f) {
       SetXrefEntry(f.image, 100,
                    EntryAt(f, f.Start(100), false, sonda::kXrefNewFlag | sonda::kXrefChangedFlag));
       f.Record(100).xref_flags = sonda::kXrefNewFlag;
       f.expected.status = sonda::kSalvageRepaired;
       // Without a shift the reading of entries takes an offset part of
       // 1536 or more for a place 512 bytes on, as the classic reader does:
       // the record is then found by the walk.
       if (f.image.layout.shift == 0) f.Expect(100, Outcome::Recovered);
     }},
    {"leader_mfn_fits_no_slot",
     [](Fixture& f) {
       ChangeLeader(f.image, 120, {.mfn = 999999});
       f.Expect(120, Outcome::Rebuilt);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"leader_mfn_of_the_mfn_before",
     [](Fixture& f) {
       ChangeLeader(f.image, 122, {.mfn = 121});
       f.Expect(122, Outcome::Rebuilt);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"leader_field_count_wrong",
     [](Fixture& f) {
       const auto count = int16_t(f.plan.records[129].fields.size());
       ChangeLeader(f.image, 130, {.field_count = int16_t(count + 1)});
       f.Expect(130, Outcome::Rebuilt);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"leader_base_wrong",
     [](Fixture& f) {
       const size_t at = f.Start(130) + f.Shape().base_at;
       if (f.Shape().base_width == 4) {
         PatchInt32(f.image.mst, at, 1000, f.image.layout.order);
       } else {
         PatchInt16(f.image.mst, at, 1000, f.image.layout.order);
       }
       f.Expect(130, Outcome::Rebuilt);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"leader_length_short",
     [](Fixture& f) {
       const int64_t base =
           sonda::DataStart(f.image.layout.leader, int16_t(f.plan.records[139].fields.size()));
       ChangeLeader(f.image, 140, {.record_length = int32_t(base + 2)});
       f.Expect(140, Outcome::Rebuilt);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"leader_length_grown_in_the_file",
     [](Fixture& f) {
       ChangeLeader(f.image, 140, {.record_length = int32_t(f.Length(140) + 512)});
     }},
    {"record_past_the_end",
     [](Fixture& f) {
       ChangeLeader(f.image, 300, {.record_length = 30000});
       f.Expect(300, Outcome::Rebuilt);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"field_outside_its_record",
     [](Fixture& f) {
       ChangeLeader(f.image, 160, {.first_field_length = 5000});
       f.Expect(160, Outcome::Partial);
       f.Record(160).fields.erase(f.Record(160).fields.begin());
       f.expected.status = sonda::kSalvageLost;
     }},
    {"master_cut_inside_a_record",
     [](Fixture& f) { f.CutMaster(f.Start(280) + size_t(f.Length(280)) / 2 + 9); }},
    {"master_cut_at_a_block_end", [](Fixture& f) { f.CutMaster((f.Start(270) / 512 + 1) * 512); }},
    {"torn_last_record", [](Fixture& f) { f.CutMaster(f.Start(300) + 10); }},
    {"stale_entry_at_a_superseded_copy",
     [](Fixture& f) {
       const size_t old_place = f.Start(200);
       const size_t new_place =
           size_t(f.image.control.next_block - 1) * 512 + size_t(f.image.control.next_offset - 1);
       const int32_t old_entry = XrefEntryOf(f.image, 200);
       sonda::BasePlan plan = f.plan;
       AppendNewVersion(f.image, plan, 200);
       // The new version's first field's first byte changed; the entry
       // left at the old version.
       const size_t data =
           new_place + size_t(sonda::DataStart(f.image.layout.leader,
                                               int16_t(f.plan.records[199].fields.size())));
       PatchBytes(f.image.mst, data, "#");
       SetXrefEntry(f.image, 200, old_entry);
       (void)old_place;
       f.Record(200).fields[0].data[0] = '#';
       f.Expect(200, Outcome::Recovered);
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"lock_left_set",
     [](Fixture& f) {
       ChangeLeader(f.image, 180, {.record_length = int32_t(-f.Length(180))});
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"status_disagrees",
     [](Fixture& f) {
       ChangeLeader(f.image, 190, {.status = 1});
       f.Record(190).status = WriterStatus::Inactive;
       f.Record(190).xref_flags = sonda::kXrefNewFlag;
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"next_mfn_too_low",
     [](Fixture& f) {
       f.SetNextMfn(251);
       f.expected.status = sonda::kSalvageRepaired;
       f.expected.control_repairs = sonda::kControlNextMfn;
     }},
    {"next_mfn_too_high",
     [](Fixture& f) {
       f.SetNextMfn(100000);
       f.expected.status = sonda::kSalvageRepaired;
       f.expected.control_repairs = sonda::kControlNextMfn;
     }},
    {"next_position_wrong",
     [](Fixture& f) {
       sonda::ControlRecord control = f.image.control;
       control.next_block = 1;
       control.next_offset = 9;
       SetControl(f.image, control);
       f.expected.status = sonda::kSalvageRepaired;
       f.expected.control_repairs = sonda::kControlNextPosition;
     }},
    {"lock_counters_left_set",
     [](Fixture& f) {
       PatchInt32(f.image.mst, 24, 2, f.image.layout.order);
       f.expected.status = sonda::kSalvageRepaired;
       f.expected.control_repairs = sonda::kControlLocks;
     }},
    {"xref_cut_short",
     [](Fixture& f) {
       ResizeFile(f.image.xrf, 2 * 512);
       for (int32_t mfn = 255; mfn <= kMfns; ++mfn) {
         if (f.plan.records[size_t(mfn - 1)].status == WriterStatus::Active ||
             f.plan.records[size_t(mfn - 1)].status == WriterStatus::Inactive) {
           f.Expect(mfn, Outcome::Recovered);
         } else {
           f.Expect(mfn, Outcome::Lost);
           f.Record(mfn) = ReadBackRecord{WriterStatus::Deleted, {}, 0, false};
         }
       }
       f.expected.status = sonda::kSalvageLost;
     }},
    {"text_mode_transfer_of_the_master_file",
     [](Fixture& f) {
       f.image.mst = TextModeTransfer(f.image.mst);
       f.expected.master_undone = true;
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"text_mode_transfer_of_the_xref_file",
     [](Fixture& f) {
       f.image.xrf = TextModeTransfer(f.image.xrf);
       f.expected.xref_undone = true;
       f.expected.status = sonda::kSalvageRepaired;
     }},
    {"text_mode_transfer_of_both",
     [](Fixture& f) {
       f.image.mst = TextModeTransfer(f.image.mst);
       f.image.xrf = TextModeTransfer(f.image.xrf);
       f.expected.master_undone = f.expected.xref_undone = true;
       f.expected.status = sonda::kSalvageRepaired;
     }},
    // A master file that ends in a partial block and holds CR LF pairs in
    // its data is read as it is: undone, its records would not check out.
    {"crlf_in_the_data_is_no_transfer",
     [](Fixture& f) {
       ResizeFile(f.image.mst, f.image.mst.size() + 100);
       f.expected.master_tried = true;
     }},
    {"record_of_no_slot_after_the_last",
     [](Fixture& f) {
       const size_t at =
           size_t(f.image.control.next_block - 1) * 512 + size_t(f.image.control.next_offset - 1);
       sonda::BasePlan plan = f.plan;
       const int32_t entry = XrefEntryOf(f.image, 5);
       AppendNewVersion(f.image, plan, 5);
       SetXrefEntry(f.image, 5, entry);
       PatchInt32(f.image.mst, at, 999999, f.image.layout.order);
       f.expected.strays = 1;
     }},
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct SalvageRun {
  sonda::SalvageReport report;
  std::string mst, xrf;
};

SalvageRun Salvage(const std::string& base, const std::string& newbase,
                   const sonda::WriterLayout* layout = nullptr) {
  sonda::SalvageOptions options;
  options.base = base;
  options.newbase = newbase;
  if (layout != nullptr) {
    options.set_leader = options.set_order = true;
    options.leader = layout->leader;
    options.order = layout->order;
    options.shift = layout->shift;
  }
  SalvageRun run;
  sonda::RunSalvage(options, nullptr, run.report);
  run.mst = Contents(newbase + ".MST");
  run.xrf = Contents(newbase + ".XRF");
  return run;
}

// The expected flags: a record that did not come through as it was gets
// "new, not yet inverted".
void MarkNotAsItWas(Expected& e) {
  for (size_t i = 0; i < e.outcomes.size(); ++i) {
    const Outcome o = e.outcomes[i];
    if (o == Outcome::Recovered || o == Outcome::Rebuilt || o == Outcome::Partial) {
      e.records[i].xref_flags = sonda::kXrefNewFlag;
    }
  }
}

void ExpectScansClean(const SalvageRun& run, const std::string& stem) {
  sonda::BaseAudit audit;
  sonda::AuditSettings settings;
  ASSERT_TRUE(sonda::AuditBase({stem, stem + ".MST", stem + ".XRF"}, settings, audit));
  EXPECT_EQ(audit.verdict, sonda::Verdict::Clean);
  EXPECT_EQ(sonda::FindingCount(audit.findings), 0);
  EXPECT_EQ(audit.mfns.count, run.report.plan.highest);
  sonda::ReleaseAudit(audit);
}

// The copy's records start where the ISIS C library places them (no leader
// start past byte 512 - (L - 4) of a block, starts a multiple of
// max(2, 2^s)), carry no pointer to a previous version, and follow one
// another in MFN order with no byte between them but a block's padding;
// its control record names the place after the last; its lock counters
// are 0.
void ExpectPlacedAsTheCLibraryPlaces(const std::string& mst, const std::string& xrf,
                                     const sonda::WriterLayout& layout) {
  const sonda::BaseLayout read = BaseLayoutOf(layout);
  const sonda::LeaderShape& shape = sonda::ShapeOf(layout.leader);
  const auto* bytes = reinterpret_cast<const uint8_t*>(mst.data());
  const sonda::ControlRecord control = sonda::DecodeControl(layout.order, bytes);
  EXPECT_EQ(sonda::Load32(layout.order, bytes + 24), 0u);
  EXPECT_EQ(sonda::Load32(layout.order, bytes + 28), 0u);
  EXPECT_EQ(control.control_word, int16_t(layout.shift << 8));
  const int64_t unit = int64_t(1) << std::max(1, layout.shift);
  int64_t end = sonda::kControlAreaBytes;
  for (int32_t mfn = 1; mfn < control.next_mfn; ++mfn) {
    const size_t slot = size_t(mfn - 1) / 127 * 512 + 4 + size_t(mfn - 1) % 127 * 4;
    const int32_t entry =
        int32_t(sonda::Load32(layout.order, reinterpret_cast<const uint8_t*>(xrf.data()) + slot));
    const sonda::XrefPlace place = sonda::DecodeXrefEntry(entry, layout.shift);
    if (place.status != sonda::RecordStatus::Active &&
        place.status != sonda::RecordStatus::Inactive) {
      continue;
    }
    const int64_t start = sonda::MasterByteOffset(place.block, place.position);
    EXPECT_LE(start % 512, 512 - (shape.leader_bytes - 4)) << "MFN " << mfn;
    EXPECT_EQ(start % unit, 0) << "MFN " << mfn;
    EXPECT_EQ(start,
              sonda::NextRecordStart(end, sonda::LeaderCrossing::LastFourBytes, layout.leader))
        << "MFN " << mfn;
    sonda::RecordLeader leader;
    sonda::DecodeLeader(read, bytes + start, leader);
    EXPECT_EQ(leader.leader_number, 0) << "MFN " << mfn;
    EXPECT_EQ(leader.leader_word, 0) << "MFN " << mfn;
    EXPECT_GT(leader.record_length, 0) << "MFN " << mfn;
    end = start + leader.record_length;
  }
  EXPECT_EQ(sonda::MasterByteOffset(control.next_block, uint16_t(control.next_offset)),
            sonda::NextRecordStart(end, sonda::LeaderCrossing::LastFourBytes, layout.leader));
  EXPECT_EQ(int64_t(mst.size()), (end + 511) / 512 * 512);
}

struct Param {
  const DamageCase* c;
  sonda::WriterLayout layout;
};

class SalvageDamageTest : public testing::TestWithParam<Param> {};

TEST_P(SalvageDamageTest, OutcomeAtItsMfnsAndNothingElse) {
  const Param& p = GetParam();
  Fixture f;
  f.plan = DamagePlan(p.layout);
  f.image = sonda::BuildBase(f.plan);
  ASSERT_EQ(f.image.error, "");
  f.expected.records = RecordsOfPlan(f.plan);
  for (const sonda::WriterRecord& r : f.plan.records) {
    f.expected.outcomes.push_back(r.status == WriterStatus::Deleted  ? Outcome::Deleted
                                  : r.status == WriterStatus::Unused ? Outcome::Unused
                                                                     : Outcome::Kept);
  }
  p.c->damage(f);
  MarkNotAsItWas(f.expected);
  const std::string dir = NewTestDir("sonda-salvage");
  Save(dir + "/SRC.MST", f.image.mst);
  Save(dir + "/SRC.XRF", f.image.xrf);

  const SalvageRun run = Salvage(dir + "/SRC", dir + "/COPY");
  const sonda::SalvageReport& report = run.report;
  ASSERT_EQ(report.message, "");
  EXPECT_EQ(report.status, f.expected.status);
  ASSERT_TRUE(report.written);
  EXPECT_EQ(report.plan.control_repairs, f.expected.control_repairs);
  EXPECT_EQ(report.undone.master, f.expected.master_undone);
  EXPECT_EQ(report.undone.xref, f.expected.xref_undone);
  if (f.expected.master_tried) {
    EXPECT_GT(report.undone.master_pairs, 0);
  }
  EXPECT_EQ(report.strays.size(), f.expected.strays);
  EXPECT_EQ(report.old_copies, 1);  // MFN 250, listed, not revived
  ASSERT_EQ(report.plan.highest, kMfns);
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    EXPECT_EQ(sonda::OutcomeOf(report.outcome_of[size_t(mfn - 1)]),
              f.expected.outcomes[size_t(mfn - 1)])
        << "MFN " << mfn;
  }
  ExpectScansClean(run, dir + "/COPY");
  const std::vector<ReadBackRecord> copy = ReadBackBase(run.mst, run.xrf, BaseLayoutOf(p.layout));
  ASSERT_EQ(copy.size(), size_t(kMfns));
  for (int32_t mfn = 1; mfn <= kMfns; ++mfn) {
    EXPECT_TRUE(copy[size_t(mfn - 1)] == f.expected.records[size_t(mfn - 1)])
        << "MFN " << mfn << ": " << Describe(copy[size_t(mfn - 1)]) << ", expected "
        << Describe(f.expected.records[size_t(mfn - 1)]);
  }
  ExpectPlacedAsTheCLibraryPlaces(run.mst, run.xrf, p.layout);
  EXPECT_EQ(Contents(dir + "/SRC.MST"), f.image.mst);
  EXPECT_EQ(Contents(dir + "/SRC.XRF"), f.image.xrf);

  const SalvageRun again = Salvage(dir + "/COPY", dir + "/AGAIN");
  EXPECT_EQ(again.report.status, sonda::kSalvageKept) << again.report.message;
  EXPECT_EQ(again.report.outcomes[int(Outcome::Kept)] +
                again.report.outcomes[int(Outcome::Deleted)] +
                again.report.outcomes[int(Outcome::Unused)],
            kMfns);
  EXPECT_TRUE(again.mst == run.mst);
  EXPECT_TRUE(again.xrf == run.xrf);

  const sonda::WriterLayout other =
      p.layout.leader == sonda::LeaderKind::P18
          ? sonda::WriterLayout{sonda::LeaderKind::F24, sonda::ByteOrder::Big, 3}
          : sonda::WriterLayout{};
  const SalvageRun converted = Salvage(dir + "/COPY", dir + "/OTHER", &other);
  EXPECT_EQ(converted.report.status, sonda::kSalvageKept) << converted.report.message;
  EXPECT_TRUE(ReadBackBase(converted.mst, converted.xrf, BaseLayoutOf(other)) == copy);
  const SalvageRun back = Salvage(dir + "/OTHER", dir + "/BACK", &p.layout);
  EXPECT_TRUE(back.mst == run.mst);
  EXPECT_TRUE(back.xrf == run.xrf);
}

std::vector<Param> AllParams() {
  using sonda::ByteOrder;
  using sonda::LeaderKind;
  std::vector<Param> params;
  for (const sonda::WriterLayout& layout :
       {sonda::WriterLayout{LeaderKind::P18, ByteOrder::Little, 0},
        sonda::WriterLayout{LeaderKind::A20, ByteOrder::Big, 2},
        sonda::WriterLayout{LeaderKind::F22, ByteOrder::Little, 3},
        sonda::WriterLayout{LeaderKind::F24, ByteOrder::Little, 6}}) {
    for (const DamageCase& c : kCases) params.push_back({&c, layout});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Damage, SalvageDamageTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                           std::string name = sonda::WriterLayoutLabel(info.param.layout);
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return std::string(info.param.c->name) + "_" + name;
                         });

}  // namespace
}  // namespace sonda_test
