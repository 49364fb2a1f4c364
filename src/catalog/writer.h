// The catalogue's writers: one a format, all behind one interface, chosen by CatalogFormat,
// and the index a database also is. A writer knows its format only; the walk hands it records
// in walk order. It fails only when
// its output fails (a closed pipe, a full disk, a database it may not use), never for an
// image, which is data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/record.h"
#include "exact/format_table.h"
#include "platform/tree_walk.h"

namespace qel {

// Bytes going out: to a descriptor in 64 KiB blocks, or into a string a test reads.
class ByteSink {
 public:
  explicit ByteSink(int fd) : fd_(fd) {}
  explicit ByteSink(std::string* text) : text_(text) {}
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void Write(std::string_view bytes) {
    if (text_ != nullptr) {
      text_->append(bytes);
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= BlockSize) Flush();
  }
  // Writes out what is buffered: 0, or the errno of the first failure (kept from then on).
  int Flush();
  // 0, or the errno of the first failure.
  int Error() const { return error_; }

 private:
  static constexpr size_t BlockSize = 64 * 1024;
  int fd_ = -1;
  std::string* text_ = nullptr;
  std::string buffer_;
  int error_ = 0;
};

// What a run is, for a writer that keeps it (the database's runs table).
struct RunRecord {
  std::vector<std::string> Paths;  // PathText of each path as the records spell it
  std::vector<std::string> Given;  // PathText of each path as given
  FormatSet Types = AllFormats;
  bool Recursive = false;
  bool Archives = false;
  bool Hash = false;
  int Jobs = 0;
  int64_t StartNanoseconds = 0;
};

// What a run did, told to Finish.
struct CountsRecord {
  uint64_t Files = 0;      // chosen files met
  uint64_t Probed = 0;     // files read and probed
  uint64_t Unchanged = 0;  // files a database already held as they are
  uint64_t Moved = 0;      // files it held under the path they had before a rename or move
  uint64_t Failures = 0;   // paths that could not be read
  bool WalkFinished = true;
  bool Interrupted = false;  // a signal stopped the run
  // Paths (as the records spell them) the run could not look at whole: a file or folder that
  // could not be read, an archive that could not be read whole. Nothing at or under one of
  // them counts as vanished.
  std::vector<std::string> NotLookedAt;
};

// Where records go. A writer only writes: it takes records in walk order and asks nothing.
class CatalogWriter {
 public:
  virtual ~CatalogWriter() = default;
  // Starts the output. False with Error() when it cannot.
  virtual bool Begin(const RunRecord& run) = 0;
  // Writes one record. False with Error() once the output failed.
  virtual bool Write(const CatalogRecord& record) = 0;
  // Ends the output. False with Error() when it failed.
  virtual bool Finish(const CountsRecord& counts) = 0;
  // The line that tells the failure, without the program name.
  virtual const std::string& Error() const = 0;
  // True when the failure was the reader of the output going away (a closed pipe): the run
  // then ends quietly.
  virtual bool OutputClosed() const { return false; }
  // A line for stderr after Finish (what a database kept or removed), or empty.
  virtual std::string Summary() const { return {}; }
};

// What a catalogue that is kept from run to run already holds, asked by the walk before a file
// is read. A run with an index is incremental; without one every file is read.
class CatalogIndex {
 public:
  virtual ~CatalogIndex() = default;
  enum class Currency : uint8_t {
    Read,     // the file is to be read
    Current,  // the index holds its record as it is
    Moved,    // ... under the path it had before a rename or move, now changed to this one
  };
  // Whether the index holds the record of this path for a file of that status (and notes that
  // this run saw it): a current or moved file is not read again.
  virtual Currency Current(const std::string& path, const FileStatusRecord& status) = 0;
  // Notes the real time just before the file of the next record written is read, and the
  // status the file had before: a file changed later is read again next time.
  virtual void Probing(int64_t probedNanoseconds, const FileStatusRecord& status) = 0;
};

// A catalogue that is both: a database writes the records and answers for them.
class IndexedWriter : public CatalogWriter, public CatalogIndex {};

// A writer of text lines to a sink (JSON Lines, CSV): one line reused for every record, the
// first output failure kept with its reason.
class LineWriter : public CatalogWriter {
 public:
  explicit LineWriter(ByteSink& sink) : sink_(sink) {}
  bool Finish(const CountsRecord&) override { return Check(sink_.Flush()); }
  const std::string& Error() const override { return error_; }
  bool OutputClosed() const override;

 protected:
  // Appends a present value to line_: a text through appendText, numbers and booleans as both
  // formats write them.
  void AppendValue(const FieldValue& value, void (*appendText)(std::string_view, std::string&));
  // Writes line_ out; false once the output failed.
  bool WriteLine();
  bool Check(int error);

  ByteSink& sink_;
  std::string line_;  // reused: no allocation per record once it has grown

 private:
  std::string error_;
};

// JSON Lines: one object a record, fields in the order of Fields, absent facts null.
std::unique_ptr<CatalogWriter> MakeJsonWriter(ByteSink& sink);
// CSV by RFC 4180: a header row of the names of Fields, CR LF after every record.
std::unique_ptr<CatalogWriter> MakeCsvWriter(ByteSink& sink);
// The SQLite database file at fileName (host bytes), created when missing.
std::unique_ptr<IndexedWriter> MakeSqliteWriter(const std::string& fileName);

// The JSON text of a string, with its quotes: '"', '\\' and the control bytes 0x00 to 0x1F
// and 0x7F escaped, the rest of the UTF-8 kept.
void AppendJsonString(std::string_view text, std::string& out);
// A number as its shortest exact decimal text.
void AppendNumber(uint64_t n, std::string& out);
void AppendNumber(double x, std::string& out);

}  // namespace qel
