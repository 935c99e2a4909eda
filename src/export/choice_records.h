// A choice of the recovery as a record for the formats: its fields, and
// its data seen where they lie in the recovery's window.
#pragma once

#include <vector>

#include "export/export_records.h"
#include "recovery/recovery.h"

namespace sonda {

class ChoiceSource final : public FieldSource {
 public:
  ChoiceSource(Recovery& r, const MfnChoice& c) : recovery_(r), choice_(c) {}
  const uint8_t* View(size_t field, int64_t from, size_t count) override {
    return ViewFieldBytes(recovery_, choice_, field, from, count);
  }

 private:
  Recovery& recovery_;
  const MfnChoice& choice_;
};

inline bool HasRecord(Outcome outcome) {
  return outcome == Outcome::Kept || outcome == Outcome::Recovered || outcome == Outcome::Rebuilt ||
         outcome == Outcome::Partial;
}

// The status word of an MFN without a record, for JSON Lines with `all`.
inline const char* NoRecordWord(Outcome outcome) {
  return outcome == Outcome::Lost ? "lost" : outcome == Outcome::Deleted ? "deleted" : "unused";
}

inline ExportRecord RecordOf(const MfnChoice& choice, std::vector<ExportField>& fields) {
  fields.clear();
  for (const FieldPlace& f : choice.fields) fields.push_back({uint16_t(f.tag), f.length});
  return ExportRecord{choice.mfn, choice.inactive, fields.data(), fields.size()};
}

// The bytes of the record's data.
inline int64_t DataBytes(const MfnChoice& choice) {
  int64_t bytes = 0;
  for (const FieldPlace& f : choice.fields) bytes += f.length;
  return bytes;
}

}  // namespace sonda
