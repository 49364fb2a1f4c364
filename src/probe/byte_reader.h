// The one bounds-checked reader of image bytes. Every header read of every probe goes
// through it: it serves bytes from a block read into memory, and a read at or past the end of
// the file gives 0 and is remembered, never undefined. A reader is used by one thread at a
// time (a worker's, then the caller's once handed over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/image_file.h"

namespace qel {

// A source of image bytes other than a file or memory, such as the window of an archive
// member. Only ByteReader's block refills call it, never a probe.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size in bytes of the whole content.
  virtual uint64_t Size() const = 0;
  // Up to n bytes at offset into buffer; the count read, 0 at the end or on a failure.
  virtual size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) = 0;
};

// An open image file as a source, read at offsets: an archive found by a walk or a search.
class ImageFileSource : public ByteSource {
 public:
  explicit ImageFileSource(ImageFile& file) : file_(file) {}
  uint64_t Size() const override { return file_.Size(); }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    return file_.ReadAt(offset, buffer, n);
  }

 private:
  ImageFile& file_;
};

class ByteReader {
 public:
  // Bytes read from the file in one system call; most headers lie inside the first block.
  static constexpr size_t BlockSize = 4096;

  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ByteReader(ByteReader&&) = default;
  ByteReader& operator=(ByteReader&&) = default;

  // A reader over bytes in memory, for tests and benchmarks.
  static ByteReader FromBytes(std::vector<uint8_t> bytes);
  // A reader over a source, which must outlive the reader.
  static ByteReader FromSource(ByteSource& source);
  // A reader over a file already open whose first length bytes (at most BlockSize) were read
  // into first, as a worker thread that reads ahead hands them over. They are borrowed, not
  // copied: they must outlive the reader.
  static ByteReader FromOpenFile(ImageFile file, const uint8_t* first, size_t length);
  // A reader over the first length bytes (borrowed, as above) of a file of size bytes, with
  // nothing beyond them: a read past them finds the end.
  static ByteReader FromFirstBlock(const uint8_t* first, size_t length, uint64_t size);

  // Opens a regular file read-only at position 0. False when it cannot be opened or is no
  // regular file; nothing is read then.
  bool Open(std::string_view fileName);
  // The same for hostName inside the directory open as directoryFd (a directory search's).
  bool OpenAt(int directoryFd, const char* hostName);

  // Bytes of the file at offset that were read ahead as well (at most BlockSize; borrowed,
  // they must outlive the reader): a read there is served from them, not from the file.
  void AddReadAhead(uint64_t offset, const uint8_t* bytes, size_t length);
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return position_; }

  // The byte at the current position, which then advances by one. At or past the end: 0,
  // and PastEnd() is true from then on.
  uint8_t ReadByte() {
    const uint64_t offset = position_ - blockStart_;  // wraps to a large value before the block
    if (position_ < size_ && offset < blockLength_) {
      ++position_;
      return (borrowed_ != nullptr ? borrowed_ : block_)[offset];
    }
    return ReadByteOutsideBlock();
  }
  // n bytes into out, exactly as n calls of ReadByte give them (0 at or past the end).
  void ReadBytes(uint8_t* out, size_t n);
  // Bytes into out as ReadByte gives them, up to and with the first byte equal to stop, at
  // most most of them; the count read.
  size_t ReadUntil(uint8_t stop, uint8_t* out, size_t most);
  // Passes over whole byte pairs, as a walk that reads two bytes at a time does, while a pair
  // is left (PastEnd false, two bytes before the end) and its first byte is not value; stops
  // before the pair that starts with value.
  void SkipPairsNotStartingWith(uint8_t value);
  // Passes over n bytes as if read and dropped.
  void Skip(uint64_t n);
  // Moves to an absolute position; a later read there or beyond is past the end.
  void Seek(uint64_t position) { position_ = position; }
  // True once any read (or skip) reached past the last byte.
  bool PastEnd() const { return pastEnd_; }
  // The errno of a failed open, fstat or read of the file; 0 while none failed. A read that
  // failed also ends the bytes, as PastEnd tells.
  int Error() const { return file_.Error(); }

 private:
  uint8_t ReadByteOutsideBlock();
  // The bytes from the current position to the end of the block in memory (or of the
  // content, when it is all in memory), never past the end; 0 when the position lies outside.
  size_t InMemory(const uint8_t*& at) const;
  void Fill(uint64_t position);

  ImageFile file_;
  ByteSource* source_ = nullptr;  // FromSource only
  std::vector<uint8_t> memory_;   // FromBytes only: the whole content
  uint8_t block_[BlockSize];      // left uninitialised: only the blockLength_ bytes read are used
  const uint8_t* borrowed_ = nullptr;  // when set, the block's bytes, lent by the caller
  uint64_t blockStart_ = 0;
  size_t blockLength_ = 0;
  const uint8_t* ahead_ = nullptr;  // AddReadAhead only
  uint64_t aheadStart_ = 0;
  size_t aheadLength_ = 0;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  bool pastEnd_ = false;
};

// Low byte first. Never MakeWord(file.ReadByte(), file.ReadByte()): C++ fixes no argument order.
// Inline, as the header walks of the probes read little else.
inline uint16_t ReadWord(ByteReader& file) {
  const uint8_t lo = file.ReadByte();
  const uint8_t hi = file.ReadByte();
  return static_cast<uint16_t>(hi * 256 + lo);
}
// High byte first.
inline uint16_t ReadWordHighFirst(ByteReader& file) {
  const uint8_t hi = file.ReadByte();
  const uint8_t lo = file.ReadByte();
  return static_cast<uint16_t>(hi * 256 + lo);
}
// Low word first, each low byte first.
inline uint32_t ReadLong(ByteReader& file) {
  const uint32_t lo = ReadWord(file);
  const uint32_t hi = ReadWord(file);
  return lo + hi * 65536u;
}

}  // namespace qel
