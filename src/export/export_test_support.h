// What the export's tests share: the program run in the test's process on
// files of a test directory, and the three formats read back by readers of
// their own (JSON by nlohmann's parser, ISO 2709 by a small reader that
// knows only the format), into records to hold against those written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_program.h"
#include "export/export_run.h"
#include "support/base_readback.h"
#include "writer/base_writer.h"

namespace sonda_test {

inline std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// A base's files written as dir/NAME.MST and dir/NAME.XRF; returns dir/NAME.
inline std::string SaveImage(const std::string& dir, const std::string& name,
                             const sonda::BaseImage& image) {
  Save(dir + "/" + name + ".MST", image.mst);
  Save(dir + "/" + name + ".XRF", image.xrf);
  return dir + "/" + name;
}

struct ProgramRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// sonda-export with `args` (after the program's name), its standard output
// and error in files of `dir`.
inline ProgramRun RunExport(const std::string& dir, const std::vector<std::string>& args,
                            std::atomic<bool>* stop = nullptr) {
  std::vector<const char*> argv = {"sonda-export"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
  FILE* out = std::fopen(out_path.c_str(), "w+");
  FILE* err = std::fopen(err_path.c_str(), "w+");
  sonda::ExportIo io;
  io.out_fd = fileno(out);
  io.err_fd = fileno(err);
  io.stop = stop;
  ProgramRun run;
  run.status = sonda::RunExportProgram(int(argv.size()), argv.data(), io);
  std::fclose(out);
  std::fclose(err);
  run.out = Contents(out_path);
  run.err = Contents(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return run;
}

// A record as an export gives it back: its MFN, its status word and its
// fields (tags and bytes, in order).
struct Exported {
  int32_t mfn = 0;
  std::string status;
  std::vector<sonda::WriterField> fields;
};

inline bool SameFields(const std::vector<sonda::WriterField>& a,
                       const std::vector<sonda::WriterField>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].tag != b[k].tag || a[k].data != b[k].data) return false;
  }
  return true;
}

inline bool operator==(const Exported& a, const Exported& b) {
  return a.mfn == b.mfn && a.status == b.status && SameFields(a.fields, b.fields);
}

inline std::ostream& operator<<(std::ostream& out, const Exported& r) {
  out << "MFN " << r.mfn << " " << r.status << " " << r.fields.size() << " fields:";
  for (const sonda::WriterField& f : r.fields) out << " " << f.tag << "=" << f.data.size();
  return out;
}

// The UTF-8 text of a JSON string back into bytes: each character as the
// byte of the same number when `latin1` (the lossless reading), else the
// UTF-8 bytes as they are.
inline std::string BytesOf(const std::string& text, bool latin1) {
  if (!latin1) return text;
  std::string bytes;
  for (size_t k = 0; k < text.size();) {
    const uint8_t c = uint8_t(text[k]);
    if (c < 0x80) {
      bytes += char(c);
      ++k;
    } else {
      EXPECT_TRUE(c == 0xC2 || c == 0xC3) << "a character above U+00FF";
      bytes += char((c & 0x1F) << 6 | (uint8_t(text[k + 1]) & 0x3F));
      k += 2;
    }
  }
  return bytes;
}

// JSON Lines back into records; every line must be one object.
inline std::vector<Exported> ReadJsonLines(const std::string& text, bool latin1) {
  std::vector<Exported> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    Exported r;
    r.mfn = j.at("mfn").get<int32_t>();
    r.status = j.at("status").get<std::string>();
    if (j.contains("fields")) {
      for (const auto& field : j.at("fields")) {
        EXPECT_EQ(field.size(), 2u);
        r.fields.push_back(
            {field.at(0).get<int16_t>(), BytesOf(field.at(1).get<std::string>(), latin1)});
      }
    } else {
      EXPECT_TRUE(r.status != "active" && r.status != "inactive") << line;
    }
    records.push_back(r);
  }
  return records;
}

// The isis2json array back into records ("active", fields grouped by tag
// as the object has them).
inline std::vector<Exported> ReadIsis2json(const std::string& text, bool latin1) {
  std::vector<Exported> records;
  for (const auto& object : nlohmann::ordered_json::parse(text)) {
    Exported r;
    r.status = "active";
    for (const auto& [key, value] : object.items()) {
      if (key == "mfn") {
        r.mfn = value.get<int32_t>();
        continue;
      }
      for (const auto& occurrence : value) {
        r.fields.push_back(
            {int16_t(std::stoi(key)), BytesOf(occurrence.get<std::string>(), latin1)});
      }
    }
    records.push_back(r);
  }
  return records;
}

// ISO 2709 as its leader and directory describe it, in lines of `line`
// bytes ended by `eol` (none for line 0): records with fields, the status
// "inactive" for 'd' in position 5. False with `why` at the first thing
// that is not as the format says.
inline bool ReadIso(const std::string& text, int line, const std::string& eol, bool hash,
                    std::vector<Exported>& records, std::string& why) {
  const char fs = hash ? '#' : '\x1E', rs = hash ? '#' : '\x1D';
  size_t at = 0;
  auto number = [](const std::string& s, size_t from, size_t n, int64_t& value) {
    value = 0;
    for (size_t k = from; k < from + n; ++k) {
      if (s[k] < '0' || s[k] > '9') return false;
      value = value * 10 + (s[k] - '0');
    }
    return true;
  };
  records.clear();
  int32_t position = 0;
  while (at < text.size()) {
    // The record's bytes without the line ends: its length from its first
    // five digits (REQUIRES: line 0 or 5 and more), then line by line.
    int64_t length = 0;
    if (text.size() - at < 5 || !number(text, at, 5, length) || length < 26) {
      return (why = "a leader without its length"), false;
    }
    std::string bytes;
    while (int64_t(bytes.size()) < length) {
      const size_t left = size_t(length) - bytes.size();
      const size_t n = line > 0 ? std::min(left, size_t(line)) : left;
      if (text.size() - at < n) return (why = "the text ends inside a record"), false;
      bytes.append(text, at, n);
      at += n;
      if (line > 0) {
        if (text.compare(at, eol.size(), eol) != 0) return (why = "a line without its end"), false;
        at += eol.size();
      }
    }
    int64_t base = 0;
    if (bytes.size() < 26 || !number(bytes, 12, 5, base) || bytes.compare(17, 7, "0004500") != 0 ||
        bytes.compare(6, 5, "00000") != 0 || bytes[11] != (hash ? '2' : '0') ||
        (bytes[5] != '0' && bytes[5] != 'd') || (base - 25) % 12 != 0 || base > length ||
        bytes[size_t(base - 1)] != fs || bytes.back() != rs) {
      return (why = "a leader or directory not as ISO 2709 has it"), false;
    }
    Exported r;
    r.mfn = ++position;
    r.status = bytes[5] == 'd' ? "inactive" : "active";
    int64_t expected_start = 0;
    for (int64_t k = 0; k < (base - 25) / 12; ++k) {
      int64_t tag = 0, field_length = 0, start = 0;
      const size_t entry = size_t(24 + 12 * k);
      if (!number(bytes, entry, 3, tag) || !number(bytes, entry + 3, 4, field_length) ||
          !number(bytes, entry + 7, 5, start) || start != expected_start || field_length < 1 ||
          base + start + field_length > length - 1 ||
          bytes[size_t(base + start + field_length - 1)] != fs) {
        return (why = "a directory entry not as ISO 2709 has it"), false;
      }
      r.fields.push_back(
          {int16_t(tag), bytes.substr(size_t(base + start), size_t(field_length - 1))});
      expected_start += field_length;
    }
    if (base + expected_start + 1 != length) return (why = "data past the last field"), false;
    records.push_back(r);
  }
  return true;
}

// The records a writer's plan means, as an export with `all` gives them:
// MFN by MFN, "deleted" and "unused" without fields.
inline std::vector<Exported> ExportedOfPlan(const sonda::BasePlan& plan) {
  std::vector<Exported> records;
  for (size_t k = 0; k < plan.records.size(); ++k) {
    const sonda::WriterRecord& w = plan.records[k];
    Exported r;
    r.mfn = int32_t(k + 1);
    switch (w.status) {
      case sonda::WriterStatus::Active:
        r.status = "active";
        break;
      case sonda::WriterStatus::Inactive:
        r.status = "inactive";
        break;
      case sonda::WriterStatus::Deleted:
        r.status = "deleted";
        break;
      case sonda::WriterStatus::Unused:
        r.status = "unused";
        break;
    }
    if (sonda::HasMasterRecord(w) && w.status != sonda::WriterStatus::Deleted) r.fields = w.fields;
    records.push_back(r);
  }
  return records;
}

}  // namespace sonda_test
