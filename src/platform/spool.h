// A spool of short records, written once and read back once in the order written: held in
// memory up to a bound and beyond it in an unnamed temporary file, so memory stays flat
// however many records a run keeps. A spool is used from one thread; separate spools are
// independent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace qel {

class Spool {
 public:
  // Bytes kept in memory before the records go to the temporary file.
  static constexpr size_t MemoryBytes = 64 * 1024;
  // The longest text a record holds; a longer one keeps its first MostText bytes.
  static constexpr size_t MostText = 255;

  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() = default;

  // Appends one record: a kind byte and a text.
  void Append(char kind, std::string_view text);
  // The number of records appended.
  size_t Count() const { return count_; }
  // True once the temporary file could not be made, written or read back (in $TMPDIR, else
  // /tmp): records from then on are lost, so the spool is not to be trusted.
  bool Failed() const { return error_ != 0; }
  // The errno of that failure.
  int Error() const { return error_; }

  // Starts reading back from the first record; nothing may be appended after this.
  void Rewind();
  // The next record; false at the end (or on a failure, which Failed then tells).
  bool Next(char& kind, std::string& text);

 private:
  void Spill();              // the memory part out to the file, which is made on the first spill
  bool Refill(size_t need);  // at least need unread bytes in the buffer, from the file

  std::string buffer_;
  size_t count_ = 0;
  UniqueFd fd_;  // the file the memory part spills to
  int error_ = 0;
  size_t readAt_ = 0;              // reading: the next byte in buffer_
  unsigned long long fileAt_ = 0;  // reading: the next offset in the file
  unsigned long long fileSize_ = 0;
};

}  // namespace qel
