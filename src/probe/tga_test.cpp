/*
 * Feeds TGA headers built in memory to the probe and compares the record it fills. As the format
 * has no signature, the tests pin how single header fields turn into text, and that arbitrary
 * bytes still count as valid.
 */
#include <gtest/gtest.h>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"

namespace qel {
namespace {

TEST(TgaProbe, TrueColourHeader) {
  ImageInfoRecord info = ProbeBytes(TGA, TgaHead(2, 640, 480, 24));
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.CompText.View(), "None");
  EXPECT_EQ(info.Width, 640);
  EXPECT_EQ(info.Height, 480);
  EXPECT_EQ(info.WidthText.View(), "640");
  EXPECT_EQ(info.HeightText.View(), "480");
  EXPECT_EQ(info.ColorsText.View(), "24 Bit");
  EXPECT_EQ(info.RawText.View(), "901");
  EXPECT_TRUE(info.InfoText.Empty());
}

TEST(TgaProbe, ImageTypeAboveSevenIsRunLength) {
  struct Case {
    uint8_t imageType;
    const char* comp;
  };
  // 7 and 8 straddle the probe's threshold; codes past 11 count as run-length too.
  const Case cases[] = {{0, "None"},  {2, "None"},  {7, "None"},  {8, "RLE "},
                        {10, "RLE "}, {11, "RLE "}, {255, "RLE "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.imageType));
    EXPECT_EQ(ProbeBytes(TGA, TgaHead(c.imageType, 1, 1, 8)).CompText.View(), c.comp);
  }
}

TEST(TgaProbe, DepthGivesColoursOrBits) {
  struct Case {
    uint8_t depth;
    const char* colors;
  };
  // Up to 14 bits the text is the colour count, 2 to the depth; from 15 it names the bits, cut to
  // six characters.
  const Case cases[] = {{0, "1"},       {1, "2"},       {8, "256"},     {14, "16384"},
                        {15, "15 Bit"}, {16, "16 Bit"}, {32, "32 Bit"}, {200, "200 Bi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << int(c.depth));
    EXPECT_EQ(ProbeBytes(TGA, TgaHead(2, 1, 1, c.depth)).ColorsText.View(), c.colors);
  }
}

TEST(TgaProbe, AnyContentIsAcceptedAndSizesAreUnsigned) {
  // The text is longer than the 18-byte minimum, so no size test stops it.
  ImageInfoRecord text = ProbeBytes(TGA, WithTail(Bytes{}, "This is a text file, not an image."));
  EXPECT_FALSE(text.NotValid);

  ImageInfoRecord widest = ProbeBytes(TGA, TgaHead(2, 65535, 65535, 8));
  EXPECT_EQ(widest.WidthText.View(), "65535");
  EXPECT_EQ(widest.HeightText.View(), "65535");
  // 65535 x 65535 bytes exceed a signed 32-bit range, and the seven digits need RawText's longer
  // type.
  EXPECT_EQ(widest.RawText.View(), "4194177");
}

}  // namespace
}  // namespace qel
