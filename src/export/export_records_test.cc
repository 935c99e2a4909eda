// The formats' writer on records held in memory: JSON lines and the
// isis2json array known byte for byte, data longer than a piece, data that
// are not UTF-8 refused with the output as it was, and the check made
// before a stream's first byte agreeing with the writing.
#include "export/export_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sonda {
namespace {

// A record's fields and their data, handed over as the recovery would.
struct MemoryRecord final : FieldSource {
  std::vector<ExportField> fields;
  std::vector<std::string> data;
  int copies = 0;
  bool fail = false;
  MemoryRecord(std::initializer_list<std::pair<uint16_t, std::string>> list) {
    for (const auto& [tag, bytes] : list) {
      fields.push_back({tag, int64_t(bytes.size())});
      data.push_back(bytes);
    }
  }
  ExportRecord Record(int32_t mfn, bool inactive = false) const {
    return {mfn, inactive, fields.data(), fields.size()};
  }
  const uint8_t* View(size_t field, int64_t from, size_t count) override {
    ++copies;
    if (fail) return nullptr;
    EXPECT_LE(count, kFieldPieceBytes);
    EXPECT_LE(size_t(from) + count, data[field].size());
    return reinterpret_cast<const uint8_t*>(data[field].data()) + from;
  }
};

FormatOptions Format(ExportFormat format, TextEncoding from = TextEncoding::Stored) {
  FormatOptions options;
  options.format = format;
  options.from = from;
  return options;
}

TEST(ExportRecordsTest, JsonLinesByteForByte) {
  MemoryRecord r{{10, "a\nb\tc\r\x01\x1F\x7F"}, {245, "\"q\" \\ S\xC3\xA3o /"}, {10, ""}};
  FormatOptions options = Format(ExportFormat::Jsonl);
  options.all = true;
  RecordWriter writer(options);
  OutBuffer out;
  writer.Begin(out);
  EXPECT_EQ(writer.Write(r.Record(7), r, out).fate, RecordFate::Written);
  EXPECT_EQ(writer.Write(r.Record(8, true), r, out).fate, RecordFate::Written);
  writer.WriteNoRecord(9, "deleted", out);
  writer.Finish(out);
  const std::string fields =
      "[[10,\"a\\nb\\tc\\r\\u0001\\u001f\x7F\"],[245,\"\\\"q\\\" \\\\ S\xC3\xA3o /\"],[10,\"\"]]";
  EXPECT_EQ(out.view(), "{\"mfn\":7,\"status\":\"active\",\"fields\":" + fields +
                            "}\n"
                            "{\"mfn\":8,\"status\":\"inactive\",\"fields\":" +
                            fields +
                            "}\n"
                            "{\"mfn\":9,\"status\":\"deleted\"}\n");
}

TEST(ExportRecordsTest, TheIsis2jsonArrayByteForByte) {
  MemoryRecord r{{70, "Bosian, G."}, {24, "Title"}, {70, "Franco"}, {26, "^c1965"}};
  FormatOptions options = Format(ExportFormat::Isis2json, TextEncoding::Latin1);
  options.mfn_tag = 26;
  RecordWriter writer(options);
  OutBuffer out;
  writer.Begin(out);
  EXPECT_EQ(writer.Write(r.Record(1), r, out).fate, RecordFate::Written);
  EXPECT_EQ(writer.Write(r.Record(2, true), r, out).fate, RecordFate::NotInFormat);
  EXPECT_EQ(writer.Write(r.Record(3), r, out).fate, RecordFate::Written);
  writer.WriteNoRecord(4, "deleted", out);
  writer.Finish(out);
  // The MFN's field first, then each tag at its first field.
  const std::string object =
      "\"26\":[\"%\",\"^c1965\"],\"70\":[\"Bosian, G.\",\"Franco\"],\"24\":[\"Title\"]}";
  std::string first = "{\"mfn\":1," + object, second = "{\"mfn\":3," + object;
  first.replace(first.find('%'), 1, "1");
  second.replace(second.find('%'), 1, "3");
  EXPECT_EQ(out.view(), "[\n" + first + ",\n" + second + "\n]\n");

  RecordWriter empty(options);
  OutBuffer none;
  empty.Begin(none);
  empty.Finish(none);
  EXPECT_EQ(none.view(), "[\n]\n");
}

// Fields longer than the writer's piece, their characters cut by the
// pieces' ends, come out whole, in either encoding.
TEST(ExportRecordsTest, FieldsLongerThanAPiece) {
  for (size_t before : {kFieldPieceBytes - 1, kFieldPieceBytes - 2, kFieldPieceBytes}) {
    const std::string utf8 = std::string(before, 'a') + "\xE2\x82\xAC" + std::string(9, '"');
    MemoryRecord r{{1, utf8}};
    RecordWriter writer(Format(ExportFormat::Jsonl));
    OutBuffer out;
    ASSERT_EQ(writer.Write(r.Record(1), r, out).fate, RecordFate::Written);
    std::string escaped;
    for (int k = 0; k < 9; ++k) escaped += "\\\"";
    EXPECT_EQ(out.view(), "{\"mfn\":1,\"status\":\"active\",\"fields\":[[1,\"" +
                              std::string(before, 'a') + "\xE2\x82\xAC" + escaped + "\"]]}\n");
    EXPECT_GE(r.copies, 2);
  }
  MemoryRecord r{{1, std::string(3 * kFieldPieceBytes, '\x82')}};
  RecordWriter writer(Format(ExportFormat::Jsonl, TextEncoding::Cp850));
  OutBuffer out;
  ASSERT_EQ(writer.Write(r.Record(1), r, out).fate, RecordFate::Written);
  std::string e;
  for (size_t k = 0; k < 3 * kFieldPieceBytes; ++k) e += "\xC3\xA9";
  EXPECT_EQ(out.view(), "{\"mfn\":1,\"status\":\"active\",\"fields\":[[1,\"" + e + "\"]]}\n");
}

// A record far longer than the output's buffer goes out part by part as
// it is written: the buffer never holds much more than a flush's worth.
TEST(ExportRecordsTest, ALongRecordGoesOutAsItIsWritten) {
  struct Gathered {
    std::string bytes;
    size_t most = 0;
  } gathered;
  const OutputFlush flush{[](void* context, OutBuffer& out) {
                            auto* g = static_cast<Gathered*>(context);
                            g->most = std::max(g->most, out.size());
                            g->bytes.append(out.view());
                            out.clear();
                            return true;
                          },
                          &gathered};
  const std::string data(20 * kFieldPieceBytes + 5, 'q');
  MemoryRecord r{{1, "head"}, {2, data}, {3, data}};
  RecordWriter writer(Format(ExportFormat::Jsonl), flush);
  OutBuffer out;
  ASSERT_EQ(writer.Write(r.Record(1), r, out).fate, RecordFate::Written);
  gathered.bytes.append(out.view());
  EXPECT_EQ(gathered.bytes, "{\"mfn\":1,\"status\":\"active\",\"fields\":[[1,\"head\"],[2,\"" +
                                data + "\"],[3,\"" + data + "\"]]}\n");
  EXPECT_LE(gathered.most, kOutputFlushBytes + kFieldPieceBytes + 64);

  const OutputFlush refused{[](void*, OutBuffer&) { return false; }, nullptr};
  RecordWriter failing(Format(ExportFormat::Jsonl), refused);
  OutBuffer none;
  EXPECT_EQ(failing.Write(r.Record(1), r, none).fate, RecordFate::OutputFailed);
}

// Data that are not UTF-8, where UTF-8 is needed: the record is refused
// with its field's tag, the byte and the likely encodings, the output as
// it was; the check before a stream gives the same answer, and ISO 2709
// without an encoding takes the bytes as they are.
TEST(ExportRecordsTest, DataThatAreNotUtf8) {
  MemoryRecord r{{10, "fine"}, {70, "Slav\xA1k, Jos\x82"}};
  for (ExportFormat format : {ExportFormat::Jsonl, ExportFormat::Isis2json, ExportFormat::Iso}) {
    for (TextEncoding from : {TextEncoding::Stored, TextEncoding::Utf8}) {
      const FormatOptions options = Format(format, from);
      if (format == ExportFormat::Iso && from == TextEncoding::Stored) continue;
      RecordWriter writer(options);
      OutBuffer out;
      out.Append("earlier");
      const WriteResult w = writer.Write(r.Record(5), r, out);
      EXPECT_EQ(w.fate, RecordFate::NotText) << FormatName(format);
      EXPECT_EQ(w.tag, 70);
      EXPECT_EQ(w.at, 4);
      EXPECT_EQ(w.likely, "cp850 or cp437");
      EXPECT_EQ(out.view(), "earlier");
      const WriteResult c = writer.Check(r.Record(5), r);
      EXPECT_EQ(c.fate, RecordFate::NotText);
      EXPECT_EQ(c.tag, 70);
      EXPECT_EQ(c.at, 4);
    }
  }
  RecordWriter iso(Format(ExportFormat::Iso));
  OutBuffer out;
  EXPECT_EQ(iso.Write(r.Record(5), r, out).fate, RecordFate::Written);
  EXPECT_NE(out.view().find("Slav\xA1k"), std::string::npos);
}

// What ISO 2709 cannot hold is left out, judged on the bytes it would
// take: a field that fits as stored but not once converted to UTF-8.
TEST(ExportRecordsTest, IsoLeavesOutWhatItCannotHold) {
  struct Case {
    const char* name;
    MemoryRecord record;
    TextEncoding from;
    IsoRefusal refusal;
  };
  const Case cases[] = {
      {"tag_1000", {{1, "a"}, {1000, "b"}}, TextEncoding::Stored, IsoRefusal::TagTooHigh},
      {"field_as_stored",
       {{1, std::string(9998, 'x')}},
       TextEncoding::Stored,
       IsoRefusal::FieldTooLong},
      {"field_once_converted",
       {{1, std::string(5000, '\xE9')}},
       TextEncoding::Latin1,
       IsoRefusal::FieldTooLong},
      {"fits_as_stored", {{1, std::string(5000, '\xE9')}}, TextEncoding::Stored, IsoRefusal::None},
      {"record",
       {{1, std::string(9000, 'x')}, {2, std::string(9000, 'x')}},
       TextEncoding::Stored,
       IsoRefusal::None},
  };
  for (const Case& c : cases) {
    MemoryRecord record = c.record;
    RecordWriter writer(Format(ExportFormat::Iso, c.from));
    OutBuffer out;
    out.Append("earlier");
    const WriteResult w = writer.Write(record.Record(1), record, out);
    EXPECT_EQ(w.check.refusal, c.refusal) << c.name;
    EXPECT_EQ(w.fate, c.refusal == IsoRefusal::None ? RecordFate::Written : RecordFate::LeftOut)
        << c.name;
    if (c.refusal != IsoRefusal::None) {
      EXPECT_EQ(out.view(), "earlier") << c.name;
    }
    EXPECT_EQ(writer.Check(record.Record(1), record).fate, w.fate) << c.name;
  }
  // The MFN's field counts: a record of 99,999 bytes grows past them.
  MemoryRecord big{};
  for (int k = 0; k < 10; ++k) {
    big.fields.push_back({3, 9000});
    big.data.push_back(std::string(9000, 'x'));
  }
  big.fields.push_back({3, 9830});
  big.data.push_back(std::string(9830, 'x'));
  FormatOptions options = Format(ExportFormat::Iso);
  OutBuffer out;
  EXPECT_EQ(RecordWriter(options).Write(big.Record(1), big, out).fate, RecordFate::Written);
  options.mfn_tag = 5;
  EXPECT_EQ(RecordWriter(options).Write(big.Record(1), big, out).fate, RecordFate::LeftOut);
}

TEST(ExportRecordsTest, DataThatCannotBeHad) {
  MemoryRecord r{{1, "abc"}};
  r.fail = true;
  for (ExportFormat format : {ExportFormat::Jsonl, ExportFormat::Iso}) {
    RecordWriter writer(Format(format));
    OutBuffer out;
    out.Append("earlier");
    EXPECT_EQ(writer.Write(r.Record(1), r, out).fate, RecordFate::Unreadable);
    EXPECT_EQ(out.view(), "earlier");
  }
}

}  // namespace
}  // namespace sonda
