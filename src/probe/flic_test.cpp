/*
 * Sends headers built in memory through the FLI and FLC probe. The magic number has to fit the
 * type asked for, and a valid header fills the texts but not the numeric size.
 */
#include <gtest/gtest.h>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"

namespace qel {
namespace {

TEST(FlicProbe, MagicNumberDecidesTheType) {
  struct Case {
    uint16_t magic;
    ImageType type;
    bool valid;
  };
  // The last row is the FLI magic with its bytes swapped, which fails because ReadWord takes the
  // low byte first.
  const Case cases[] = {{FliMagic, FLI, true},
                        {FliMagic, FLC, false},
                        {FlcMagic, FLC, true},
                        {FlcMagic, FLI, false},
                        {0x11AF, FLI, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.magic << " as " << TypeExt[c.type]);
    ImageInfoRecord info;
    // Planted so that a rejected header must show an empty text, not the previous file's value.
    info.FramesText = "old";
    ProbeBytes(c.type, FlicHead(c.magic, 64, 320, 200), info);
    EXPECT_EQ(info.NotValid, !c.valid);
    EXPECT_EQ(info.FramesText.View(), c.valid ? "64" : "");
  }
}

TEST(FlicProbe, HeaderFields) {
  // Twelve bytes are the four skipped ones plus four words: magic, frames, width and height.
  Bytes bytes = SizedTo(FlicHead(FliMagic, 65535, 320, 200), 12);  // exactly the minimum
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;                // size field: any value
  ImageInfoRecord info;
  info.Width = 7;
  info.Height = 8;
  ProbeBytes(FLI, bytes, info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.FramesText.View(), "65535");
  EXPECT_EQ(info.WidthText.View(), "320");
  EXPECT_EQ(info.HeightText.View(), "200");
  EXPECT_EQ(info.Width, 0);  // the numbers are not written: emptied before the probe
  EXPECT_EQ(info.Height, 0);

  // Zero frames and zero width are accepted and written as "0", since the probe tests no ranges.
  ProbeBytes(FLC, FlicHead(FlcMagic, 0, 0, 65535), info);
  EXPECT_EQ(info.FramesText.View(), "0");
  EXPECT_EQ(info.WidthText.View(), "0");
  EXPECT_EQ(info.HeightText.View(), "65535");
}

}  // namespace
}  // namespace qel
