/*
 * Puts a base on disk as a pair of .MST and .XRF files, either from images held in memory or from
 * records generated out of a seed. Both ways write through ReplacementSink, which tracks the
 * file's end, keeps its first error and refuses writes after it. A sink is opened, written and
 * then committed. Generated records stream into both sinks together, and neither is committed
 * until the whole base has been written without error.
 */
#include "writer/base_files.h"

namespace sonda {
namespace {

// A small deterministic generator (splitmix64).
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // From 0 to 99.9999 in steps of 0.0001, so an option of 100 percent always matches and one of 0
  // never does.
  double Percent() { return double(Next() % 1000000) / 10000.0; }
};

// One roll is shared out over consecutive ranges. With 10 percent inactive and 5 deleted, a roll
// of 12 passes the first test, becomes 2 and gives Deleted. Whatever the percentages leave over is
// Active.
WriterStatus GeneratedStatus(const GeneratorOptions& options, Random& random) {
  double roll = random.Percent();
  if (roll < options.inactive_percent) return WriterStatus::Inactive;
  roll -= options.inactive_percent;
  if (roll < options.deleted_percent) return WriterStatus::Deleted;
  roll -= options.deleted_percent;
  if (roll < options.unused_percent) return WriterStatus::Unused;
  return WriterStatus::Active;
}

std::string CheckOptions(const GeneratorOptions& options) {
  if (options.records < 0) return "a negative number of records";
  if (options.field_bytes < 0 || options.field_bytes > 30000) return "field bytes outside 0..30000";
  if (options.gap_bytes < 0) return "a negative gap";
  return CheckWriterLayout(options.layout);
}

// The generated records through the streaming writer; "" or its refusal.
std::string StreamGenerated(const GeneratorOptions& options, BaseSink& mst, BaseSink& xrf) {
  BaseWriter w;
  bool ok = StartBase(w, options.layout, options.crossing, mst, xrf);
  for (int32_t mfn = 1; ok && mfn <= options.records; ++mfn) {
    ok = AddRecord(w, GeneratedRecord(options, mfn));
    // The gap goes in once, after this record is accepted; a gap_after_mfn outside 1 to records
    // gives none.
    if (ok && mfn == options.gap_after_mfn && options.gap_bytes > 0) {
      ok = AddGap(w, options.gap_bytes);
    }
  }
  ok = ok && FinishBase(w);
  return w.error;
}

}  // namespace

int ReplacementSink::Open(std::string_view name) {
  end_ = written_end_ = position_ = 0;
  error = OpenReplacement(name, file);
  return error;
}

// Keeps the first failure, as later ones may only follow from it. The result tells about this code
// alone, not about the sink.
bool ReplacementSink::Note(int code) {
  if (error == 0) error = code;
  return code == 0;
}

bool ReplacementSink::Append(const uint8_t* data, size_t size) {
  // Writing behind needs the file position to be at the end. After a WriteAt into earlier bytes,
  // or after AppendZeros, the next append goes through WriteAt instead, which brings position_
  // back to end_.
  if (write_behind && position_ == end_ && error == 0) {
    if (!Note(AppendReplacementBehind(file, reinterpret_cast<const char*>(data), size))) {
      return false;
    }
    end_ += int64_t(size);
    position_ = written_end_ = end_;
    return true;
  }
  if (!WriteAt(end_, data, size)) return false;
  end_ += int64_t(size);
  return true;
}

bool ReplacementSink::AppendZeros(int64_t size) {
  if (!Settle() || size < 0) return false;
  end_ += size;  // bytes written after them make the hole
  return true;
}

// Leaves end_ alone, so earlier bytes can be patched; only the appending methods move the end.
bool ReplacementSink::WriteAt(int64_t offset, const uint8_t* data, size_t size) {
  if (error != 0) return false;
  if (!Note(WriteReplacementAt(file, offset, reinterpret_cast<const char*>(data), size))) {
    return false;
  }
  position_ = offset + int64_t(size);
  if (position_ > written_end_) written_end_ = position_;
  return true;
}

bool ReplacementSink::Settle() {
  Note(SettleReplacement(file));
  return error == 0;
}

void ReplacementSink::StartSync() {
  const uint8_t zero = 0;
  // A hole at the end has no bytes of its own yet. With 1000 bytes written and 512 zeros appended,
  // one zero at offset 1511 gives the file its full length, and written_end_ then equals end_, so
  // a later Commit does not repeat it.
  if (error == 0 && end_ > written_end_) WriteAt(end_ - 1, &zero, 1);
  if (error == 0) Note(StartSyncReplacement(file));
}

int ReplacementSink::Commit() {
  // A file that ends in a hole reaches its end by its last byte.
  const uint8_t zero = 0;
  if (error == 0 && end_ > written_end_) WriteAt(end_ - 1, &zero, 1);
  if (error == 0) Note(CommitReplacement(file));
  if (error != 0) AbandonReplacement(file);
  return error;
}

void ReplacementSink::Abandon() { AbandonReplacement(file); }

int ReplacementSink::Sync() {
  const uint8_t zero = 0;
  if (error == 0 && end_ > written_end_) WriteAt(end_ - 1, &zero, 1);
  if (error == 0) Note(SyncReplacement(file));
  return error;
}

bool SaveBase(const std::string& dir, const std::string& name, const BaseImage& image) {
  if (!image.error.empty()) return false;
  for (const auto& [extension, bytes] : {std::pair{".MST", &image.mst}, {".XRF", &image.xrf}}) {
    ReplacementSink sink;
    const bool ok = sink.Open(dir + "/" + name + extension) == 0 &&
                    sink.Append(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()) &&
                    sink.Commit() == 0;
    if (!ok) {
      sink.Abandon();
      return false;
    }
  }
  return true;
}

WriterRecord GeneratedRecord(const GeneratorOptions& options, int32_t mfn) {
  // Seeding from the number makes each record depend only on the options and its mfn, not on the
  // records before it. The order of the draws below is part of the result: moving one changes what
  // a seed generates.
  Random random{options.seed ^ (uint64_t(uint32_t(mfn)) * 0xD1B54A32D192ED03ull)};
  WriterRecord r;
  r.status = GeneratedStatus(options, random);
  int32_t bytes = options.field_bytes > 0 ? options.field_bytes : 0;
  int32_t count = bytes == 0 ? 0 : int32_t(1 + random.Next() % 8);
  // No more fields than bytes, so each field gets at least one.
  if (count > bytes) count = bytes;
  int16_t tag = 0;
  for (int32_t j = 0; j < count; ++j) {
    // Steps of 1 to 20 keep the tags rising without duplicates, at most 160 after 8 fields.
    tag = int16_t(tag + 1 + int(random.Next() % 20));
    // The remainder goes to the first fields, one byte each: 10 bytes in 3 fields give 4, 3 and 3.
    int32_t length = bytes / count + (j < bytes % count ? 1 : 0);
    std::string data(size_t(length), ' ');
    for (char& c : data) c = char('a' + random.Next() % 26);
    r.fields.push_back(WriterField{tag, std::move(data)});
  }
  return r;
}

std::string GenerateBase(const GeneratorOptions& options, const std::string& dir,
                         const std::string& name) {
  // Refused options return before either file is opened.
  if (std::string refusal = CheckOptions(options); !refusal.empty()) return refusal;
  const std::string mst_name = dir + "/" + name + ".MST";
  const std::string xrf_name = dir + "/" + name + ".XRF";
  ReplacementSink mst;
  ReplacementSink xrf;
  std::string error;
  if (mst.Open(mst_name) != 0) {
    error = "cannot create " + mst_name;
  } else if (xrf.Open(xrf_name) != 0) {
    error = "cannot create " + xrf_name;
  } else {
    error = StreamGenerated(options, mst, xrf);
    // A sink's own failure replaces the writer's message, so that the caller learns which file it
    // was.
    if (mst.error != 0) error = "cannot write " + mst_name;
    if (xrf.error != 0) error = "cannot write " + xrf_name;
  }
  // The .XRF is committed only once the .MST has been.
  if (error.empty() && mst.Commit() != 0) error = "cannot write " + mst_name;
  if (error.empty() && xrf.Commit() != 0) error = "cannot write " + xrf_name;
  mst.Abandon();
  xrf.Abandon();
  return error;
}

}  // namespace sonda
