// The PCX, TGA, FLI and FLC readers: sizes from both ends of the PCX window in 32 bits,
// TGA image types, and the FLI and FLC magics whatever the name.
#include <gtest/gtest.h>

#include "support/exact_bytes.h"

namespace qel {
namespace {

TEST(ExactPcx, SizeFromBothEndsOfTheWindow) {
  struct Case {
    uint16_t xmin, ymin, xmax, ymax;
    uint32_t width, height;
  };
  const Case cases[] = {
      {0, 0, 36, 22, 37, 23},
      {100, 50, 136, 72, 37, 23},          // an origin other than 0
      {0, 0, 65535, 65535, 65536, 65536},  // above 16 bits
      {7, 7, 7, 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xmin << "," << c.ymin << " " << c.xmax << "," << c.ymax);
    const ExactFactsRecord facts = ExactBytes(PCX, PcxHead(8, c.xmax, c.ymax, 1, c.xmin, c.ymin));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, c.width);
    EXPECT_EQ(facts.Height, c.height);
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
  const Case cases[] = {
      {1, 1, 1, 2, 5 * 23},
      {1, 4, 4, 16, 4 * 5 * 23},
      {4, 1, 4, 16, 19 * 23},
      {8, 3, 24, std::nullopt, 3 * 37 * 23},
  };
  for (const Case& c : cases) {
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
  const Case cases[] = {
      {2, 24, "None", std::nullopt},
      {10, 32, "RLE", std::nullopt},
      {3, 8, "None", 256},
      {11, 16, "RLE", 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    const ExactFactsRecord facts = ExactBytes(TGA, SizedTo(TgaHead(c.type, 640, 480, c.depth), 64));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, 640u);
    EXPECT_EQ(facts.Compression, c.compression);
    EXPECT_EQ(facts.Colors, c.colors);
    EXPECT_EQ(facts.Content.Image, TGA);
  }
  // A colour-mapped image counts its map's entries.
  Bytes mapped = SizedTo(TgaHead(9, 64, 48, 8), 18 + 3 * 200);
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
