#include <gtest/gtest.h>

#include <string>

#include "probe/byte_reader.h"
#include "probe/probe.h"
#include "support/image_bytes.h"

namespace qel {
namespace {

// The region read ahead: a GIF 89a file's last 256 bytes, a TIFF directory beyond the first
// block; nothing for a file the block holds whole, another version or type, or broken bytes.
TEST(ReadAheadRegion, Table) {
  const Bytes gif89 = SizedTo(GifHead("89a", 10, 10, 0x80), 4096);
  const Bytes gif87 = SizedTo(GifHead("87a", 10, 10, 0x80), 4096);
  const Bytes tiffFar = SizedTo(TiffHead(9000), 4096);
  const Bytes tiffNear = SizedTo(TiffHead(8), 4096);
  const Bytes motorola = SizedTo(Bytes{'M', 'M', 0, 42, 0, 0, 0x23, 0x28}, 4096);
  struct Case {
    const char* name;
    ImageType type;
    Bytes first;
    uint64_t size;
    bool ahead;
    uint64_t offset;
    size_t count;
  };
  const Case cases[] = {
      {"gif 89a", GIF, gif89, 20000, true, 20000 - 256, 256},
      {"gif 89a in one block", GIF, gif89, 4096, false, 0, 0},
      {"gif 89a, tail partly in the block", GIF, gif89, 4200, true, 4200 - 256, 256},
      {"gif 87a", GIF, gif87, 20000, false, 0, 0},
      {"gif cut to 3 bytes", GIF, Bytes(gif89.begin(), gif89.begin() + 3), 20000, false, 0, 0},
      {"tiff directory far", TIF, tiffFar, 20000, true, 9000, ByteReader::BlockSize},
      {"tiff directory past the end", TIF, tiffFar, 8000, false, 0, 0},
      {"tiff directory in the block", TIF, tiffNear, 20000, false, 0, 0},
      {"motorola tiff", TIF, motorola, 20000, false, 0, 0},
      {"jpeg", JPG, JpegBytes(10, 10), 20000, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t offset = 0;
    size_t count = 0;
    EXPECT_EQ(ReadAheadRegion(c.type, c.first.data(), c.first.size(), c.size, offset, count),
              c.ahead);
    if (c.ahead) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(count, c.count);
    }
  }
}

}  // namespace
}  // namespace qel
