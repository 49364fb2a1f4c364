// Reading image bytes from one block in memory, refilled only when a read leaves it.
#include "probe/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qel {

ByteReader ByteReader::FromBytes(std::vector<uint8_t> bytes) {
  ByteReader reader;
  reader.memory_ = std::move(bytes);
  reader.size_ = reader.memory_.size();
  return reader;
}

ByteReader ByteReader::FromSource(ByteSource& source) {
  ByteReader reader;
  reader.source_ = &source;
  reader.size_ = source.Size();
  reader.Fill(0);
  return reader;
}

ByteReader ByteReader::FromOpenFile(ImageFile file, const uint8_t* first, size_t length) {
  ByteReader reader;
  reader.file_ = std::move(file);
  reader.size_ = reader.file_.Size();
  reader.blockLength_ = std::min(length, BlockSize);
  reader.borrowed_ = first;
  return reader;
}

ByteReader ByteReader::FromFirstBlock(const uint8_t* first, size_t length, uint64_t size) {
  ByteReader reader;
  reader.size_ = size;
  reader.blockLength_ = std::min(length, BlockSize);
  reader.borrowed_ = first;
  return reader;
}

bool ByteReader::Open(std::string_view fileName) {
  if (!file_.Open(fileName)) return false;
  size_ = file_.Size();
  Fill(0);
  return true;
}

bool ByteReader::OpenAt(int directoryFd, const char* hostName) {
  if (file_.OpenAt(directoryFd, hostName) != 0) return false;
  size_ = file_.Size();
  Fill(0);
  return true;
}

uint8_t ByteReader::ReadByteOutsideBlock() {
  if (position_ >= size_) {  // at or past the end: 0, and remember it
    pastEnd_ = true;
    return 0;
  }
  if (!memory_.empty()) return memory_[position_++];
  if (position_ < blockStart_ || position_ - blockStart_ >= blockLength_) Fill(position_);
  if (position_ - blockStart_ >= blockLength_) {  // the file shrank or failed under us
    pastEnd_ = true;
    return 0;
  }
  return (borrowed_ != nullptr ? borrowed_ : block_)[position_++ - blockStart_];
}

size_t ByteReader::InMemory(const uint8_t*& at) const {
  if (position_ >= size_) return 0;
  if (!memory_.empty()) {
    at = memory_.data() + position_;
    return static_cast<size_t>(size_ - position_);
  }
  const uint64_t offset = position_ - blockStart_;  // wraps to a large value before the block
  if (offset >= blockLength_) return 0;
  at = (borrowed_ != nullptr ? borrowed_ : block_) + offset;
  return static_cast<size_t>(std::min<uint64_t>(blockLength_ - offset, size_ - position_));
}

void ByteReader::ReadBytes(uint8_t* out, size_t n) {
  while (n > 0) {
    const uint8_t* at = nullptr;
    const size_t count = std::min(n, InMemory(at));
    if (count == 0) {  // outside the block: one byte, which refills it or meets the end
      *out++ = ReadByte();
      --n;
      continue;
    }
    std::memcpy(out, at, count);
    position_ += count;
    out += count;
    n -= count;
  }
}

size_t ByteReader::ReadUntil(uint8_t stop, uint8_t* out, size_t most) {
  size_t done = 0;
  while (done < most) {
    const uint8_t* at = nullptr;
    const size_t available = std::min(most - done, InMemory(at));
    if (available == 0) {  // outside the block: one byte, which refills it or meets the end
      const uint8_t byte = ReadByte();
      out[done++] = byte;
      if (byte == stop) break;
      continue;
    }
    const void* found = std::memchr(at, stop, available);
    const size_t count = found != nullptr
                             ? static_cast<size_t>(static_cast<const uint8_t*>(found) - at) + 1
                             : available;
    std::memcpy(out + done, at, count);
    position_ += count;
    done += count;
    if (found != nullptr) break;
  }
  return done;
}

void ByteReader::SkipPairsNotStartingWith(uint8_t value) {
  while (!pastEnd_ && size_ - position_ >= 2) {
    const uint8_t* at = nullptr;
    const size_t available = InMemory(at);
    size_t i = 0;
    while (i + 2 <= available && at[i] != value) i += 2;
    position_ += i;
    if (i + 2 <= available) return;  // the pair at position starts with value
    if (i > 0) continue;
    // A pair across the end of the block, or outside it: read as the walk reads it.
    if (ReadByte() == value) {
      --position_;
      return;
    }
    ReadByte();
  }
}

void ByteReader::Skip(uint64_t n) {
  position_ = n > size_ - std::min(position_, size_) ? size_ + 1 : position_ + n;
  if (position_ > size_) pastEnd_ = true;
}

void ByteReader::AddReadAhead(uint64_t offset, const uint8_t* bytes, size_t length) {
  ahead_ = bytes;
  aheadStart_ = offset;
  aheadLength_ = std::min(length, BlockSize);
}

void ByteReader::Fill(uint64_t position) {
  if (ahead_ != nullptr && position >= aheadStart_ && position - aheadStart_ < aheadLength_) {
    blockStart_ = aheadStart_;
    blockLength_ = aheadLength_;
    borrowed_ = ahead_;
    return;
  }
  borrowed_ = nullptr;
  blockStart_ = position;
  blockLength_ = source_ != nullptr ? source_->ReadAt(position, block_, BlockSize)
                                    : file_.ReadAt(position, block_, BlockSize);
}

}  // namespace qel
