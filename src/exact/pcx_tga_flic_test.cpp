// The PCX, TGA, FLI and FLC readers: sizes from both ends of the PCX window in 32 bits,
// TGA image types, and the FLI and FLC magics whatever the name.
#include <gtest/gtest.h>

#include "support/exact_bytes.h"

namespace qel {
namespace {

// Builds headers of PCX, TGA, FLI, FLC and BMP files in memory, changes single fields at their
// offsets, and compares the record ExactBytes returns for the type named. The earlier tests cover
// size, depth and the reasons for refusal; the later ones cover resolution, duration and whether
// all the data is there. Complete has three states: true, false, and no value where coded data
// gives no length to check against. Reason serves both refused files and valid ones that are cut.
// SetAt overwrites bytes that exist, while the Put helpers append, so sizes are filled in last.
TEST(ExactPcx, SizeFromBothEndsOfTheWindow) {
  struct Case {
    uint16_t xmin, ymin, xmax, ymax;
    uint32_t width, height;
  };
  // Both ends belong to the picture: 136 - 100 + 1 = 37. The widest window gives 65536, which
  // would wrap to 0 in 16 bits.
  const Case cases[] = {
      {0, 0, 36, 22, 37, 23},
      {100, 50, 136, 72, 37, 23},          // an origin other than 0
      {0, 0, 65535, 65535, 65536, 65536},  // above 16 bits
      {7, 7, 7, 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xmin << "," << c.ymin << " " << c.xmax << "," << c.ymax);
    // The helper takes the maxima before the minima, unlike the order in Case.
    const ExactFactsRecord facts = ExactBytes(PCX, PcxHead(8, c.xmax, c.ymax, 1, c.xmin, c.ymin));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, c.width);
    EXPECT_EQ(facts.Height, c.height);
    // 65536 by 65536 is 2 to the power 32, so the product needs 64 bits.
    EXPECT_EQ(facts.RawSize, uint64_t{c.width} * c.height);
  }
}

TEST(ExactPcx, PlanesAndDepth) {
  struct Case {
    uint8_t bits, planes;
    uint32_t total;
    std::optional<uint64_t> colors;
    uint64_t raw;  // 37 by 23: each plane's row on whole bytes
  };
  // Four planes of 1 bit take 4 * 5 = 20 bytes a row, while the same 4 bits in one plane take 19:
  // padding is applied to each plane on its own. Colors has no value above 8 bits in all.
  const Case cases[] = {
      {1, 1, 1, 2, 5 * 23},
      {1, 4, 4, 16, 4 * 5 * 23},
      {4, 1, 4, 16, 19 * 23},
      {8, 3, 24, std::nullopt, 3 * 37 * 23},
  };
  for (const Case& c : cases) {
    // The casts print numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int(c.bits) << "x" << int(c.planes));
    const ExactFactsRecord facts = ExactBytes(PCX, PcxHead(c.bits, 36, 22, c.planes));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Bits, c.total);
    EXPECT_EQ(facts.Samples, c.planes);
    EXPECT_EQ(facts.Colors, c.colors);
    EXPECT_EQ(facts.RawSize, c.raw);
    EXPECT_EQ(facts.Compression, "RLE");
  }
}

TEST(ExactPcx, NotValid) {
  Bytes badManufacturer = PcxHead(8, 9, 9, 1);
  badManufacturer[0] = 0x0B;
  Bytes badEncoding = PcxHead(8, 9, 9, 1);
  badEncoding[2] = 2;
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  // Each file fails one check and passes those before it. At 100 bytes the fields up to offset 67
  // can still be read, so it is the test for a whole header of 128 bytes that refuses it.
  const Case cases[] = {
      {{0x0A, 5}, "file too short"},
      {badManufacturer, "no PCX manufacturer byte"},
      {badEncoding, "unknown PCX encoding"},
      {SizedTo(PcxHead(8, 9, 9, 1), 100), "cut short in the header"},
      {PcxHead(8, 9, 9, 1, 10, 0), "PCX window ends before it starts"},
      {PcxHead(8, 9, 9, 0), "PCX depth of 0 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ExactFactsRecord facts = ExactBytes(PCX, c.bytes);
    EXPECT_FALSE(facts.Valid);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

TEST(ExactTga, ImageTypes) {
  struct Case {
    uint8_t type;
    uint8_t depth;
    const char* compression;
    std::optional<uint64_t> colors;
  };
  // The grey types 3 and 11 report 2 to the power of their depth as Colors; the true-colour types
  // 2 and 10 report none.
  const Case cases[] = {
      {2, 24, "None", std::nullopt},
      {10, 32, "RLE", std::nullopt},
      {3, 8, "None", 256},
      {11, 16, "RLE", 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    // The pixels are far from complete at 64 bytes, yet the file is valid: only the header decides
    // that.
    const ExactFactsRecord facts = ExactBytes(TGA, SizedTo(TgaHead(c.type, 640, 480, c.depth), 64));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, 640u);
    EXPECT_EQ(facts.Compression, c.compression);
    EXPECT_EQ(facts.Colors, c.colors);
    EXPECT_EQ(facts.Content.Image, TGA);
  }
  // A colour-mapped image counts its map's entries.
  Bytes mapped = SizedTo(TgaHead(9, 64, 48, 8), 18 + 3 * 200);
  // Colour map type 1: a map is present.
  mapped[1] = 1;
  mapped[5] = 200;  // map length, low byte
  mapped[7] = 24;
  const ExactFactsRecord facts = ExactBytes(TGA, mapped);
  ASSERT_TRUE(facts.Valid) << facts.Reason;
  EXPECT_EQ(facts.Colors, 200u);
  EXPECT_EQ(facts.Compression, "RLE");
}

TEST(ExactTga, NotValid) {
  Bytes mapType = TgaHead(2, 8, 8, 24);
  mapType[1] = 2;
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  // The first case is one byte short of the 18-byte header. Type 1 needs a colour map, which this
  // header does not declare.
  const Case cases[] = {
      {SizedTo(TgaHead(2, 8, 8, 24), 17), "file too short"},
      {mapType, "unknown TGA colour map type"},
      {TgaHead(0, 8, 8, 24), "no TGA image data"},
      {TgaHead(4, 8, 8, 24), "unknown TGA image type"},
      {TgaHead(1, 8, 8, 8), "colour-mapped TGA without a colour map"},
      {TgaHead(2, 8, 8, 0), "unknown TGA pixel depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ExactFactsRecord facts = ExactBytes(TGA, c.bytes);
    EXPECT_FALSE(facts.Valid);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

TEST(ExactFlic, EitherMagicUnderEitherName) {
  for (ImageType named : {FLI, FLC}) {
    for (uint16_t magic : {FliMagic, FlcMagic}) {
      SCOPED_TRACE(testing::Message() << TypeExt[named] << " " << magic);
      const ExactFactsRecord facts = ExactBytes(named, FlicHead(magic, 12, 320, 200));
      ASSERT_TRUE(facts.Valid) << facts.Reason;
      EXPECT_EQ(facts.Frames, 12u);
      EXPECT_EQ(facts.Width, 320u);
      EXPECT_EQ(facts.Height, 200u);
      // Named keeps the type asked for, while Content follows the magic, so the two differ in half
      // of the combinations.
      EXPECT_EQ(facts.Named, named);
      EXPECT_EQ(facts.Content.Image, magic == FliMagic ? FLI : FLC);
    }
  }
  Bytes other = FlicHead(0xAF13, 1, 8, 8);
  EXPECT_EQ(ExactBytes(FLI, other).Reason, "no FLI or FLC magic");
  EXPECT_EQ(ExactBytes(FLC, SizedTo(FlicHead(FlcMagic, 1, 8, 8), 100)).Reason,
            "cut short in the header");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Sets the 16- or 32-bit little-endian value at offset.
void SetAt(Bytes& bytes, size_t offset, uint32_t value, int size) {
  // Low byte first: 11811 is 0x2E23 and is stored as 23 2E 00 00. The vector is not enlarged, so
  // offset + size must lie within it.
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(ExactBmp, WholeWhenThePixelsAreThereAndResolutionInDpi) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<bool> complete;
    const char* reason;
  };
  Bytes rle = BmpFile(40, 8, 8, 8, 1);
  Bytes rleSized = rle;
  SetAt(rleSized, 34, 500, 4);  // the image size field
  // The file sizes expected below leave 64 bytes after the headers. Two rows of 48 need 54 + 96 =
  // 150 bytes and 118 are there; with the core header, rows of 90 + 2 bytes need 14 + 12 + 184 =
  // 210 against 90. A negative height counts as many rows as a positive one. For coded data only
  // the image size field can tell: 54 + 500 = 554.
  const Case cases[] = {
      // 8 pixels of 24 bits: rows of 24 bytes; 16 pixels: 48 bytes.
      {"two rows", BmpFile(40, 8, 2, 24), true, ""},
      {"rows past the end", BmpFile(40, 16, 2, 24), false, "cut: 118 of 150 bytes"},
      {"rows on whole words", BmpFile(40, 9, 2, 24), true, ""},  // 27 + 1 bytes each
      {"top row first", BmpFile(40, 16, -2, 24), false, "cut: 118 of 150 bytes"},
      {"OS/2 core header", BmpFile(12, 30, 2, 24), false, "cut: 90 of 210 bytes"},
      {"run-length coded, no image size", rle, std::nullopt, ""},
      {"run-length coded, image size", rleSized, false, "cut: 118 of 554 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactFactsRecord facts = ExactBytes(BMP, c.bytes);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Complete, c.complete);
    EXPECT_EQ(facts.Reason, c.reason);
  }
  Bytes dpi = BmpFile(40, 8, 2, 24);
  SetAt(dpi, 38, 11811, 4);  // pixels per metre: 299.9994 dpi
  SetAt(dpi, 42, 2835, 4);   // 72.009
  const ExactFactsRecord facts = ExactBytes(BMP, dpi);
  // The exact comparison holds because the reader rounds to hundredths: 299.9994 becomes 300 and
  // 72.009 becomes 72.01.
  EXPECT_EQ(facts.XDpi, 300.0);
  EXPECT_EQ(facts.YDpi, 72.01);
  EXPECT_FALSE(ExactBytes(BMP, BmpFile(40, 8, 2, 24)).XDpi.has_value());  // 0: not given
}

TEST(ExactPcx, WholeWhenUncompressedLinesAreThereAndResolution) {
  Bytes plain = PcxHead(8, 36, 22, 1);
  plain[2] = 0;              // no run-length coding
  // One more than the width of 37, to show that the header's line length is what counts; the width
  // alone would give 128 + 23 * 37 = 979 bytes.
  SetAt(plain, 66, 38, 2);   // bytes per line
  SetAt(plain, 12, 300, 2);  // dots per inch
  SetAt(plain, 14, 150, 2);
  const ExactFactsRecord cut = ExactBytes(PCX, plain);
  ASSERT_TRUE(cut.Valid) << cut.Reason;
  EXPECT_EQ(cut.Complete, false);
  EXPECT_EQ(cut.Reason, "cut: 128 of 1002 bytes");  // 128 + 23 lines of 38
  EXPECT_EQ(cut.XDpi, 300.0);
  EXPECT_EQ(cut.YDpi, 150.0);
  // 874 is 23 * 38, exactly the missing lines.
  EXPECT_EQ(ExactBytes(PCX, WithTail(plain, Bytes(874, 0))).Complete, true);
  EXPECT_FALSE(ExactBytes(PCX, PcxHead(8, 36, 22, 1)).Complete.has_value());  // coded
}

TEST(ExactTga, WholeWhenUncompressedPixelsAreThere) {
  const Bytes head = TgaHead(2, 4, 3, 24);
  // One byte short of the 36 needed, so this and the check with 36 bytes pin the limit from both
  // sides.
  const ExactFactsRecord cut = ExactBytes(TGA, WithTail(head, Bytes(35, 0)));
  EXPECT_EQ(cut.Complete, false);
  EXPECT_EQ(cut.Reason, "cut: 53 of 54 bytes");  // 18 + 4 * 3 * 3
  EXPECT_EQ(ExactBytes(TGA, WithTail(head, Bytes(36, 0))).Complete, true);
  EXPECT_EQ(ExactBytes(TGA, TgaHead(3, 4, 3, 16)).Reason, "cut: 18 of 42 bytes");
  EXPECT_FALSE(ExactBytes(TGA, TgaHead(10, 4, 3, 24)).Complete.has_value());  // coded
}

// An animation header of the magic given with speed, then frames frame chunks of 16 bytes
// each; the size field holds the whole size.
Bytes Animation(uint16_t magic, uint16_t frames, uint32_t speed, int chunks) {
  Bytes bytes = FlicHead(magic, frames, 8, 8);
  // The speed is a 32-bit field of milliseconds in FLC and a 16-bit field of 1/70 s ticks in FLI.
  SetAt(bytes, 16, speed, magic == FlcMagic ? 4 : 2);
  for (int i = 0; i < chunks; ++i) {
    // The chunk size counts its own header: 4 + 2 + 10 = 16 bytes. The number of chunks is
    // independent of the header's frame count, so a test can add a ring frame or leave frames out.
    PutLong(bytes, 16);
    PutWord(bytes, 0xF1FA);
    bytes.resize(bytes.size() + 10, 0);
  }
  // Written after the chunks, when the size is final. Files shortened later keep this value, which
  // is how a lost tail shows.
  SetAt(bytes, 0, static_cast<uint32_t>(bytes.size()), 4);
  return bytes;
}

TEST(ExactFlic, DurationAndWhetherEveryFrameIsThere) {
  struct Case {
    const char* name;
    ImageType type;
    Bytes bytes;
    uint64_t duration;
    std::optional<bool> complete;
    const char* reason;
  };
  Bytes prefixed = FlicHead(FlcMagic, 1, 8, 8);
  SetAt(prefixed, 16, 40, 4);
  // A chunk of another type is stepped over by its size and not counted as a frame: the duration
  // stays 1 * 40 ms.
  PutLong(prefixed, 6), PutWord(prefixed, 0xF100);  // a prefix chunk first
  PutLong(prefixed, 16), PutWord(prefixed, 0xF1FA);
  prefixed.resize(prefixed.size() + 10, 0);
  SetAt(prefixed, 0, static_cast<uint32_t>(prefixed.size()), 4);
  // Five frames of 7 ticks last 5 * 7 / 70 s = 500 ms; the sixth chunk adds nothing to that. The
  // whole is 128 + 6 * 16 = 224 bytes.
  const Bytes five = Animation(FliMagic, 5, 7, 6);  // and the ring frame
  // The cut at 168 bytes leaves two whole frames and half of a third, so frames are reported. With
  // only the ring frame gone all five are there, and the size field gives the reason instead. The
  // zeros in the last case read as a chunk of size 0, which cannot lead to a next one.
  const Case cases[] = {
      {"FLI: ticks of 1/70 s", FLI, five, 500, true, ""},
      {"FLC: milliseconds", FLC, Animation(FlcMagic, 4, 50, 4), 200, true, ""},
      {"a prefix chunk", FLC, prefixed, 40, true, ""},
      {"two of five frames", FLI, SizedTo(five, 128 + 2 * 16 + 8), 500, false,
       "cut: 2 of 5 frames"},
      {"only the ring frame gone", FLI, SizedTo(five, five.size() - 16), 500, false,
       "cut: 208 of 224 bytes"},
      {"a frame chunk of no size", FLI, SizedTo(FlicHead(FliMagic, 2, 8, 8), 160), 0, false,
       "damaged: 0 of 2 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactFactsRecord facts = ExactBytes(c.type, c.bytes);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    // The duration comes from the header's frame count and speed, so it stays 500 ms when frames
    // are missing.
    EXPECT_EQ(facts.DurationMs, c.duration);
    EXPECT_EQ(facts.Complete, c.complete);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

}  // namespace
}  // namespace qel
