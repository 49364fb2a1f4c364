// Reading image bytes from one block in memory, refilled only when a read leaves it.
#include "probe/byte_reader.h"

#include <algorithm>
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
