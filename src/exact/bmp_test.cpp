// The BMP reader: every header size, top-down rows, 32-bit sizes, compression names.
#include <gtest/gtest.h>

#include "support/exact_bytes.h"

namespace qel {
namespace {

// Feeds the BMP reader files built in memory and compares the facts it reports. One table walks
// the header forms with their sizes, colours and compression names, a second test pins the raw
// size arithmetic, and the last lists broken files with the exact reason each must give. A new
// header form or compression needs a row in the first table, and a new refusal one in the last.
TEST(ExactBmp, EveryHeaderForm) {
  struct Case {
    const char* name;
    uint32_t headerSize;
    int32_t width, height;
    uint16_t bits;
    // The number alone names nothing: 3 is Huffman 1D under a 64-byte header but Bitfields under a
    // 40-byte one, and 4 is RLE24 or JPEG in the same way.
    uint32_t compression;
    uint32_t colorsUsed;
    // Kept apart from height because top-down files store it negative: -23 must show as 23, and
    // INT32_MIN as 2147483648, which fits only an unsigned field.
    uint32_t shownHeight;
    const char* compressionName;
    std::optional<uint64_t> colors;
  };
  const Case cases[] = {
      {"OS/2 core", 12, 300, 200, 8, 0, 0, 200, "None", 256},
      {"OS/2 core, 16-bit sizes", 12, 65535, 65535, 24, 0, 0, 65535, "None", std::nullopt},
      {"OS/2 2.x short", 16, 70000, 5, 1, 0, 0, 5, "None", 2},
      {"OS/2 2.x Huffman", 64, 640, 480, 1, 3, 0, 480, "Huffman 1D", 2},
      {"OS/2 2.x RLE24", 64, 640, 480, 24, 4, 0, 480, "RLE24", std::nullopt},
      {"info", 40, 100000, 3, 4, 2, 0, 3, "RLE4", 16},
      {"info, top-down", 40, 37, -23, 24, 0, 0, 23, "None", std::nullopt},
      {"info, colours used", 40, 8, 8, 8, 1, 20, 8, "RLE8", 20},
      {"info, bit fields", 40, 8, 8, 16, 3, 0, 8, "Bitfields", std::nullopt},
      {"v3, alpha bit fields", 56, 8, 8, 32, 6, 0, 8, "Alpha bitfields", std::nullopt},
      {"v4, JPEG inside", 108, 8, 8, 0, 4, 0, 8, "JPEG", std::nullopt},
      {"v5, PNG inside", 124, 8, -8, 0, 5, 0, 8, "PNG", std::nullopt},
      {"v5, lowest height", 124, 1, INT32_MIN, 1, 0, 0, 2147483648u, "None", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactFactsRecord facts = ExactBytes(
        BMP, BmpFile(c.headerSize, c.width, c.height, c.bits, c.compression, c.colorsUsed));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(facts.Height, c.shownHeight);
    EXPECT_EQ(facts.Compression, c.compressionName);
    EXPECT_EQ(facts.Colors, c.colors);
    // Zero bits, as with a JPEG or PNG inside, must come out as an absent fact, not as 0; the raw
    // size is then absent too.
    EXPECT_EQ(facts.Bits, c.bits == 0 ? std::nullopt : std::optional<uint32_t>(c.bits));
    EXPECT_EQ(facts.RawSize.has_value(), c.bits != 0);
  }
}

TEST(ExactBmp, RowsAreWholeBytesInTheRawSize) {
  // 37 pixels of 1 bit: 5 bytes a row, 23 rows.
  EXPECT_EQ(ExactBytes(BMP, BmpFile(40, 37, 23, 1)).RawSize, 5u * 23);
  // 37 * 3 is 111 bytes a row, without the padding to 112 that the file itself uses.
  EXPECT_EQ(ExactBytes(BMP, BmpFile(40, 37, -23, 24)).RawSize, 37u * 3 * 23);
}

TEST(ExactBmp, NotValid) {
  Bytes cut = BmpFile(124, 8, 8, 24);
  // Leaves the 14-byte file header and 20 bytes of the 124-byte one, so the size field still reads
  // as a known form and only the length is at fault.
  cut.resize(14 + 20);
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {{'B', 'M', 0, 0}, "file too short"},
      {SizedTo(Bytes{'B', 'A'}, 100), "no BMP signature"},
      {BmpFile(200, 8, 8, 24), "unknown BMP header size"},
      {BmpFile(100, 8, 8, 24), "unknown BMP header size"},
      {cut, "cut short in the header"},
      {BmpFile(40, -8, 8, 24), "negative BMP width"},
      {BmpFile(40, 8, 8, 24, 7), "unknown BMP compression"},
      {BmpFile(64, 8, 8, 24, 5), "unknown BMP compression"},  // no PNG in an OS/2 file
      {BmpFile(40, 8, 8, 7), "unknown BMP bit depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ExactFactsRecord facts = ExactBytes(BMP, c.bytes);
    EXPECT_FALSE(facts.Valid);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

}  // namespace
}  // namespace qel
