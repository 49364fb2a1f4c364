// The bytes a fuzz target is given, as a source read at offsets (borrowed: they must outlive
// the source).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "probe/byte_reader.h"

namespace qel {

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (offset >= size_) return 0;
    const size_t count = std::min<uint64_t>(n, size_ - offset);
    std::memcpy(buffer, data_ + offset, count);
    return count;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace qel
