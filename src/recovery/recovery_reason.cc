// The reason of a choice in words, for the outputs: what was wrong where
// the entry pointed and what was taken instead.
#include <string>

#include "recovery/recovery.h"

namespace sonda {
namespace {

std::string Number(int64_t value) { return std::to_string(value); }

// Turns a byte position in the master file into block and offset words through PlaceOfByte. It has
// no form for -1, the mark for no place, so callers pass only a position that is set.
std::string PlaceWords(int64_t at) {
  const MasterPlace place = PlaceOfByte(at);
  return "block " + Number(place.block) + " offset " + Number(place.offset);
}

// Gives a clause without capital or full stop, for Join to string together; EntryFault::None gives
// "", which Join drops. The wording rests on c.fault alone, so entry_at and leader must hold what
// that fault refers to.
std::string FaultWords(const Recovery& r, const MfnChoice& c) {
  switch (c.fault) {
    case EntryFault::None:
      return "";
    case EntryFault::Zero:
      return "the entry is 0";
    case EntryFault::BlockZero:
      return "the entry has block part 0 and an offset part";
    case EntryFault::PastEnd:
      return "the entry puts the record at byte " + Number(c.entry_at) +
             ", past the master file's end at byte " + Number(r.size);
    case EntryFault::IntoControl:
      return "the entry puts the record at byte " + Number(c.entry_at) +
             ", inside the control record";
    case EntryFault::OtherRecord:
      return "the leader where the entry points carries MFN " + Number(c.leader.mfn);
    case EntryFault::Stale:
      return "the entry points at a superseded copy at " + PlaceWords(c.entry_at);
    case EntryFault::Missing:
      return "the cross-reference file holds no entry for the MFN";
    case EntryFault::Damaged:
      return "the record where the entry points, at " + PlaceWords(c.entry_at) +
             ", does not check out";
    case EntryFault::Cut:
      return "the master file ends inside the leader where the entry points, at " +
             PlaceWords(c.entry_at);
  }
  return "";
}

// Tests the leader repair bits in turn and describes the first one set. The wrong values come from
// the leader as read, the right one from rebuilt_value: stored_base 50, field_count 3 and
// rebuilt_value 36 give "the leader's base 50 does not fit its 3 fields; worked out as 36".
std::string RebuiltWords(const MfnChoice& c) {
  const RecordLeader& l = c.leader;
  if ((c.repairs & kRepairLeaderMfn) != 0) {
    return "the leader carries MFN " + Number(l.mfn) + ", which fits no slot; taken as MFN " +
           Number(c.mfn) + ", as its entry says";
  }
  if ((c.repairs & kRepairLeaderBase) != 0) {
    return "the leader's base " + Number(l.stored_base) + " does not fit its " +
           Number(l.field_count) + " fields; worked out as " + Number(c.rebuilt_value);
  }
  if ((c.repairs & kRepairLeaderFieldCount) != 0) {
    return "the leader's field count " + Number(l.field_count) + " does not fit its base " +
           Number(l.stored_base) + "; worked out as " + Number(c.rebuilt_value);
  }
  // The length is the case left over, with no test of its own bit, so a new leader repair needs
  // its test above this line.
  return "the leader's record length " + Number(l.record_length) +
         " disagrees with its directory; worked out as " + Number(c.rebuilt_value);
}

// Singular or plural follows the number of dropped fields. Field 3 with tag 70 and field 5 with
// tag -1 give "fields 3 (tag 70), 5 (its entry past the file's end) lie outside the record or the
// file and are left out".
std::string DroppedWords(const MfnChoice& c) {
  std::string words = c.dropped.size() == 1 ? "field " : "fields ";
  for (size_t k = 0; k < c.dropped.size(); ++k) {
    if (k > 0) words += ", ";
    const DroppedField& d = c.dropped[k];
    words += Number(d.number);
    words += d.tag < 0 ? " (its entry past the file's end)" : " (tag " + Number(d.tag) + ")";
  }
  return words + (c.dropped.size() == 1 ? " lies" : " lie") +
         " outside the record or the file and " + (c.dropped.size() == 1 ? "is" : "are") +
         " left out";
}

// Empty clauses add neither text nor separator, so callers can pass on a result without testing it
// first.
void Join(std::string& out, const std::string& more) {
  if (more.empty()) return;
  if (!out.empty()) out += "; ";
  out += more;
}

// The repairs of the record's state, as a clause each.
std::string StateWords(const MfnChoice& c) {
  // The tests are independent, since one record can carry several of these repairs; with none set
  // the result is "".
  std::string words;
  if ((c.repairs & kRepairUnlocked) != 0) {
    Join(words, "a lock left set (record length " + Number(c.leader.record_length) + ") cleared");
  }
  if ((c.repairs & kRepairStatusInactive) != 0) {
    Join(words, "the entry and the leader disagree on the status: made inactive");
  }
  if ((c.repairs & kRepairLeaderStatus) != 0) {
    Join(words, "a leader status other than 0 and 1: made inactive");
  }
  if ((c.repairs & kRepairEntryFlags) != 0) {
    Join(words, "the entry's new and changed flags both set: only the new flag kept");
  }
  return words;
}

}  // namespace

// The outcome picks the leading clause and StateWords adds the rest: a recovered MFN with fault
// Zero and a cleared lock reads "the entry is 0; the newest copy found, at block 12 offset 40,
// taken; a lock left set (record length -120) cleared".
std::string ChoiceReason(const Recovery& r, const MfnChoice& c) {
  std::string words;
  switch (c.outcome) {
    case Outcome::Kept:
      break;
    case Outcome::Recovered:
      words = FaultWords(r, c);
      Join(words,
           (c.fault == EntryFault::Stale ? "the later copy at " : "the newest copy found, at ") +
               PlaceWords(c.source_at) + ", taken");
      break;
    case Outcome::Rebuilt:
      words = RebuiltWords(c);
      break;
    case Outcome::Partial:
      words = DroppedWords(c);
      break;
    case Outcome::Lost:
      words = FaultWords(r, c);
      Join(words, "no copy of the record can be read");
      break;
    case Outcome::Deleted:
      if ((c.repairs & kRepairDeletedEntry) != 0) {
        words = "the entry -2048 is a deleted MFN's written without the shift";
      }
      // Without an old copy source_at is -1, which must not reach PlaceWords.
      if (c.source_at >= 0) {
        Join(words, "deleted; an old copy remains at " + PlaceWords(c.source_at));
      }
      return words;
    case Outcome::Unused:
      return "";
  }
  // Only kept, recovered, rebuilt, partial and lost MFNs get here. A kept one with no state repair
  // still has empty words, which gives the "" promised for it.
  Join(words, StateWords(c));
  return words;
}

}  // namespace sonda
