// SHA-256 by nettle, the library the build already links through libarchive.
#include "catalog/sha256.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <vector>

namespace qel {

std::optional<std::string> Sha256Hex(ByteSource& source) {
  constexpr size_t BufferBytes = 64 * 1024;
  std::vector<uint8_t> buffer(BufferBytes);
  sha256_ctx context;
  sha256_init(&context);
  const uint64_t size = source.Size();
  for (uint64_t offset = 0; offset < size;) {
    // The minimum is taken in 64 bits, so a size beyond size_t is not cut before the cast; the
    // result is at most 65536.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(BufferBytes, size - offset));
    const size_t count = source.ReadAt(offset, buffer.data(), wanted);
    // Zero bytes before size means the content ended early; an empty source never gets here and
    // yields the digest of no bytes.
    if (count == 0) return std::nullopt;
    sha256_update(&context, count, buffer.data());
    offset += count;
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest);
  for (const uint8_t byte : digest) {
    // High half first: 0xBA gives "ba".
    text += Hex[byte >> 4];
    text += Hex[byte & 15];
  }
  return text;
}

}  // namespace qel
