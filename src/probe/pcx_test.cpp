/*
 * Builds PCX headers in memory, runs them through the probe and checks the texts and validity flag
 * left in the record. The first two tests cover the arithmetic on header fields, the last two what
 * gets a file refused. Validity is checked on fresh records, since probing never clears NotValid.
 */
#include <gtest/gtest.h>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"

namespace qel {
namespace {

TEST(PcxProbe, PlanesAndBitsPerPlane) {
  struct Case {
    uint8_t bitsPerPlane, planes;
    const char* colors;
    const char* raw;
  };
  // Colours and raw size both follow the product: 8 x 32 is 256 bits, so 640 x 480 pixels take
  // 9600 k, shown as 9601. ColorsText holds six characters, hence "256 Bi".
  const Case cases[] = {
      {1, 4, "16", "151"}, {8, 1, "256", "301"}, {8, 3, "24 Bit", "901"},   {1, 1, "2", "39"},
      {1, 3, "8", "114"},  {8, 0, "1", "1"},     {8, 32, "256 Bi", "9601"},  // the full product,
                                                                             // not cut to 8 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.bitsPerPlane) << " bits x " << int(c.planes));
    ImageInfoRecord info;
    ProbeBytes(PCX, PcxHead(c.bitsPerPlane, 639, 479, c.planes), info);
    EXPECT_FALSE(info.NotValid);
    EXPECT_EQ(info.WidthText.View(), "640");
    EXPECT_EQ(info.HeightText.View(), "480");
    EXPECT_EQ(info.ColorsText.View(), c.colors);
    EXPECT_EQ(info.RawText.View(), c.raw);
  }
}

TEST(PcxProbe, EdgesAreNotSubtractedAndWrap) {
  ImageInfoRecord info;
  // Width is Xmax + 1 whatever the left edge: 739 gives 740, where subtracting 100 would give 640.
  ProbeBytes(PCX, PcxHead(8, 739, 479, 1, 100, 50), info);
  EXPECT_EQ(info.WidthText.View(), "740");
  EXPECT_EQ(info.HeightText.View(), "480");
  ProbeBytes(PCX, PcxHead(8, 65535, 65535, 1), info);
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.WidthText.View(), "0");
  EXPECT_EQ(info.HeightText.View(), "0");
  EXPECT_EQ(info.RawText.View(), "1");
}

TEST(PcxProbe, ManufacturerByteOnly) {
  Bytes bytes = PcxHead(8, 639, 479, 1);
  for (uint8_t version : {0, 2, 3, 4, 5, 99}) {
    SCOPED_TRACE(testing::Message() << "version " << int(version));
    bytes[1] = version;
    bytes[2] = 7;  // encoding: any
    ImageInfoRecord info;
    ProbeBytes(PCX, bytes, info);
    EXPECT_FALSE(info.NotValid);
  }
  bytes[0] = 0x0B;
  ImageInfoRecord info;
  info.WidthText = "old";
  ProbeBytes(PCX, bytes, info);
  EXPECT_TRUE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "");
}

TEST(PcxProbe, FileWithoutThePlaneCountIsNotValid) {
  struct Case {
    size_t size;
    bool valid;
  };
  // 13 bytes meet the frame's minimum size, so the probe itself has to refuse them; the plane
  // count at offset 65 needs 66 bytes.
  const Case cases[] = {{13, false}, {65, false}, {66, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes");
    ImageInfoRecord info;
    info.WidthText = "old";
    ProbeBytes(PCX, SizedTo(PcxHead(8, 639, 479, 1), c.size), info);
    EXPECT_EQ(info.NotValid, !c.valid);
    EXPECT_EQ(info.WidthText.View(), c.valid ? "640" : "");  // nothing written when cut
  }
}

}  // namespace
}  // namespace qel
