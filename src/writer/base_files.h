// Bases written to files through the file layer: a sink for the streaming
// writer that makes a file whole or not at all, a base built in memory
// saved, and generated bases of any size streamed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/files.h"
#include "writer/base_writer.h"

namespace sonda {

// A file of the streaming writer written whole or not at all (the file
// layer's ReplacementFile): its bytes go to a file that has no name yet, and
// only Commit puts it at the name given, replacing a file of that name.
class ReplacementSink final : public BaseSink {
 public:
  ReplacementFile file;
  int error = 0;  // the DOS error of the first failure, 0 while there is none
  // Appends at the file's end are written behind the caller (by the file
  // layer's helper thread, where there is one). Set only by a caller that
  // settles the sink before the buffers it gave go away.
  bool write_behind = false;

  ReplacementSink() = default;
  ReplacementSink(const ReplacementSink&) = delete;
  ReplacementSink& operator=(const ReplacementSink&) = delete;
  ~ReplacementSink() { Abandon(); }  // a file never committed leaves nothing

  // REQUIRES: not open yet. Returns 0 or the DOS error.
  int Open(std::string_view name);
  bool Append(const uint8_t* data, size_t size) override;
  bool AppendZeros(int64_t size) override;
  bool WriteAt(int64_t offset, const uint8_t* data, size_t size) override;
  bool Settle() override;
  // Starts putting the bytes on disk without waiting (Sync and Commit wait).
  void StartSync();
  // Puts the file on disk under its name. Returns 0 or the DOS error (of
  // this or an earlier failure), and then the file is gone.
  int Commit();
  // Removes the file; nothing is left. Accepts one committed or never opened.
  void Abandon();
  // The bytes on disk, the file still unnamed; and a path to read it by
  // before the commit. Returns 0 or the DOS error (of this or an earlier
  // failure).
  int Sync();
  std::string ReadPath() const { return ReplacementReadPath(file); }

 private:
  int64_t end_ = 0;          // bytes the file holds, holes counted
  int64_t written_end_ = 0;  // the end of the last bytes written
  int64_t position_ = 0;     // where the file's next write goes
  bool Note(int code);
};

// Writes dir/name.MST and dir/name.XRF, each whole or not at all. Returns
// false on any failure, or for an image whose plan was refused.
bool SaveBase(const std::string& dir, const std::string& name, const BaseImage& image);

// Generated bases ----------------------------------------------------------------

struct GeneratorOptions {
  WriterLayout layout;
  int32_t records = 0;
  int32_t field_bytes = 200;  // field data bytes of every record, 0 to 30000
  double inactive_percent = 0;
  double deleted_percent = 0;
  double unused_percent = 0;
  uint64_t seed = 1;
  LeaderCrossing crossing = LeaderCrossing::Never;
  // After MFN gap_after_mfn (and its record, when it has one) the master
  // file jumps on by gap_bytes, left as a hole: sparse where the file
  // system allows. For bases far larger than their records.
  int32_t gap_after_mfn = 0;
  int64_t gap_bytes = 0;
};

// The record of MFN `mfn` as the generator makes it (the same for the same
// options and MFN, whatever else was generated).
WriterRecord GeneratedRecord(const GeneratorOptions& options, int32_t mfn);

// Streams the generated base to dir/name.MST and dir/name.XRF, in memory
// that does not grow with the number of records. Returns "" or what failed
// (a refusal, or a file that could not be written); nothing is left then,
// unless the cross-reference file failed after the master file was in place.
std::string GenerateBase(const GeneratorOptions& options, const std::string& dir,
                         const std::string& name);

}  // namespace sonda
