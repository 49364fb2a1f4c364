/*
 * Checks Sha256Hex against known digests through an in-memory source whose piece size and declared
 * size are set apart from its bytes, so that short reads and an early end can be brought about.
 */
#include "catalog/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// Bytes in memory that come out in pieces of at most step bytes a read, or end early.
class PiecesSource : public ByteSource {
 public:
  PiecesSource(std::string bytes, size_t step, uint64_t declared)
      : bytes_(std::move(bytes)), step_(step), declared_(declared) {}
  uint64_t Size() const override { return declared_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    // Keeps the subtraction below from wrapping when offset lies past the bytes.
    if (offset >= bytes_.size()) return 0;
    n = std::min({n, step_, bytes_.size() - static_cast<size_t>(offset)});
    std::copy_n(bytes_.data() + offset, n, buffer);
    return n;
  }

 private:
  std::string bytes_;
  size_t step_;
  uint64_t declared_;
};

TEST(Sha256, KnownDigestsWhateverThePieces) {
  const std::string million(1000000, 'a');
  struct Case {
    std::string bytes;
    size_t step;
    const char* hex;
  };
  // At the large step the hasher's 64 KiB buffer is the limit, 16 reads for the million bytes;
  // pieces of 4093 mostly end inside a 64-byte SHA-256 block.
  const Case cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {million, 1 << 20, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {million, 4093, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes in pieces of " << c.step);
    PiecesSource source(c.bytes, c.step, c.bytes.size());
    EXPECT_EQ(Sha256Hex(source).value_or("none"), c.hex);
  }
}

TEST(Sha256, ContentShorterThanItsSizeHasNone) {
  // The reads give 2, 1 and then 0 bytes at offset 3, one short of the declared 4.
  PiecesSource source("abc", 2, 4);
  EXPECT_FALSE(Sha256Hex(source).has_value());
}

}  // namespace
}  // namespace qel
