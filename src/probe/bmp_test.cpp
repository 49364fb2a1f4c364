/*
 * Builds BMP headers in memory, probes them and compares the texts and numbers left in the info
 * record. Most cases vary one header field around a plain 8-bit image, so a failure points at the
 * field that was misread. Two tests start from a record that already holds values, since results
 * of an earlier file must not survive the next probe.
 */
#include <gtest/gtest.h>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"

namespace qel {
namespace {

TEST(BmpProbe, WindowsHeader) {
  ImageInfoRecord info;
  ProbeBytes(BMP, BmpHead(640, 480, 8, 0), info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.Width, 640);
  EXPECT_EQ(info.Height, 480);
  EXPECT_EQ(info.WidthText.View(), "640");
  EXPECT_EQ(info.HeightText.View(), "480");
  EXPECT_EQ(info.ColorsText.View(), "256");
  // The pixels alone take 640 * 480 = 307200 bytes, exactly 300 K, so 301 also pins what the raw
  // size adds to them.
  EXPECT_EQ(info.RawText.View(), "301");
  EXPECT_EQ(info.CompText.View(), "None");
}

TEST(BmpProbe, SignatureIsExactBytes) {
  // One wrong second letter, one wrong case and one swapped order: both bytes must match in place.
  for (const char* sig : {"BA", "bm", "MB"}) {
    SCOPED_TRACE(sig);
    Bytes bytes = BmpHead(640, 480, 8);
    bytes[0] = static_cast<uint8_t>(sig[0]);
    bytes[1] = static_cast<uint8_t>(sig[1]);
    ImageInfoRecord info;
    // Filled in beforehand so that the empty texts below prove a rejected file clears them.
    info.WidthText = "old";
    info.CompText = "RLE8";
    ProbeBytes(BMP, bytes, info);
    EXPECT_TRUE(info.NotValid);
    EXPECT_EQ(info.WidthText.View(), "");
    EXPECT_EQ(info.CompText.View(), "");
  }
}

TEST(BmpProbe, SizesKeepTheirLow16Bits) {
  struct Case {
    int32_t width, height;
    uint16_t w, h;
    const char* raw;
  };
  // The high words are skipped: 66176 - 65536 = 640, and -480 is stored as 65536 - 480 = 65056 in
  // its low word.
  const Case cases[] = {
      {640, -480, 640, 65056, "40661"},  // stored top row first
      {66176, 480, 640, 480, "301"},
      {65535, 1, 65535, 1, "65"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ImageInfoRecord info;
    ProbeBytes(BMP, BmpHead(c.width, c.height, 8), info);
    EXPECT_EQ(info.Width, c.w);
    EXPECT_EQ(info.Height, c.h);
    EXPECT_EQ(info.WidthText.View(), std::to_string(c.w));
    EXPECT_EQ(info.HeightText.View(), std::to_string(c.h));
    EXPECT_EQ(info.RawText.View(), c.raw);
  }
}

TEST(BmpProbe, BitsPerPixel) {
  struct Case {
    uint16_t bits;
    const char* colors;
  };
  // Up to 8 bits the text is the number of colours, 2 to the power of the depth; above that it
  // names the depth.
  const Case cases[] = {
      {1, "2"},       {4, "16"},      {8, "256"},     {16, "16 Bit"},
      {24, "24 Bit"}, {32, "32 Bit"}, {0x0108, "256"}};  // only the low byte counts
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits);
    ImageInfoRecord info;
    ProbeBytes(BMP, BmpHead(1, 1, c.bits), info);
    EXPECT_EQ(info.ColorsText.View(), c.colors);
  }
}

TEST(BmpProbe, EveryCompressionCodeGetsAName) {
  struct Case {
    uint32_t code;
    const char* comp;
  };
  // 0x10001 has 1 in its low word, the only part read, hence RLE8.
  const Case cases[] = {{0, "None"}, {1, "RLE8"}, {2, "RLE4"}, {3, "BF"},        {4, "JPEG"},
                        {5, "PNG"},  {6, "?"},    {11, "?"},   {0x10001, "RLE8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    ImageInfoRecord info;
    ProbeBytes(BMP, BmpHead(1, 1, 8, 1), info);  // an earlier file leaves RLE8
    ProbeBytes(BMP, BmpHead(1, 1, 8, c.code), info);
    EXPECT_EQ(info.CompText.View(), c.comp);
  }
}

TEST(BmpProbe, OldSmallHeaderIsReadInTheWindowsLayout) {
  Bytes bytes = {'B', 'M'};
  PutLong(bytes, 0);
  PutLong(bytes, 0);
  PutLong(bytes, 26);
  PutLong(bytes, 12);  // the 12-byte kind
  // These words sit at offsets 18, 20, 22 and 24; the probe takes its width from 18 and its height
  // from 22, so 200 is skipped.
  PutWord(bytes, 320);
  PutWord(bytes, 200);
  PutWord(bytes, 1);  // planes, read as the height
  PutWord(bytes, 8);
  bytes = SizedTo(bytes, 50);
  ImageInfoRecord info;
  ProbeBytes(BMP, bytes, info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "320");
  EXPECT_EQ(info.HeightText.View(), "1");
  EXPECT_EQ(info.ColorsText.View(), "1");  // offset 28 lies past this header: a zero byte
}

}  // namespace
}  // namespace qel
