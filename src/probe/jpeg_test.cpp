#include <gtest/gtest.h>

#include <string>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"

namespace qel {
namespace {

TEST(JpegProbe, CommonLayout) {
  Bytes bytes = JpegBytes(640, 480);
  ASSERT_EQ(bytes[158], 0xFF);  // the frame header
  ASSERT_EQ(bytes[159], 0xC0);
  ASSERT_EQ(bytes[177], 0xFF);  // the Huffman table
  ASSERT_EQ(bytes[178], 0xC4);
  ImageInfoRecord info;
  ProbeBytes(JPG, bytes, info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.Width, 640);
  EXPECT_EQ(info.Height, 480);
  EXPECT_EQ(info.WidthText.View(), "640");
  EXPECT_EQ(info.HeightText.View(), "480");
  EXPECT_EQ(info.RawText.View(), "901");
  EXPECT_TRUE(info.InfoText.Empty());

  ProbeBytes(JPG, JpegBytes(30000, 2), info);
  EXPECT_EQ(info.RawText.View(), "177");
  ProbeBytes(JPG, JpegBytes(65535, 65535), info);
  EXPECT_EQ(info.WidthText.View(), "65535");
}

TEST(JpegProbe, IdentifierAtOffsetSix) {
  Bytes exif = JpegBytes(640, 480);
  exif[6] = 'E';
  ImageInfoRecord info;
  info.WidthText = "old";
  ProbeBytes(JPG, exif, info);
  EXPECT_TRUE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "");

  Bytes anyStart = JpegBytes(640, 480);
  for (int i = 0; i < 6; ++i) anyStart[i] = 0x42;
  ImageInfoRecord accepted;
  ProbeBytes(JPG, anyStart, accepted);
  EXPECT_FALSE(accepted.NotValid);
  EXPECT_EQ(accepted.WidthText.View(), "640");
}

// A file built of JpegStart and the given segments.
Bytes Layout(const std::vector<Bytes>& segments) {
  Bytes bytes = JpegStart();
  for (const Bytes& segment : segments) bytes = WithTail(bytes, segment);
  return bytes;
}

Bytes Quant() {
  Bytes b;
  PutQuantTable(b);
  return b;
}
Bytes Frame(uint16_t width, uint16_t height, int components = 3) {
  Bytes b;
  PutFrameHeader(b, width, height, components);
  return b;
}
Bytes Comment(std::string_view text) {
  Bytes b;
  PutComment(b, text);
  return b;
}
Bytes Huffman() {
  Bytes b;
  PutHuffmanTable(b);
  return b;
}
Bytes Scan() {
  Bytes b;
  PutScanAndEnd(b);
  return b;
}

TEST(JpegProbe, WalkOverPairs) {
  const std::string ten = "0123456789";
  struct Case {
    const char* name;
    Bytes bytes;
    const char* width;  // "old" when no frame header is taken
    std::string info;
  };
  const Case cases[] = {
      {"comment before the frame header",
       Layout({Comment(ten), Quant(), Quant(), Frame(320, 200), Huffman(), Scan()}), "320", ten},
      {"two comments in file order",
       Layout({Comment(ten), Comment("abcdefghij"), Quant(), Quant(), Frame(320, 200), Huffman()}),
       "320", ten + "abcdefghij"},
      {"comment after the Huffman table is not read",
       Layout({Quant(), Quant(), Frame(320, 200), Huffman(), Comment(ten), Scan()}), "320", ""},
      {"odd quantisation table hides the frame header",
       Layout({Quant(), Frame(320, 200), Huffman(), Scan()}), "", ""},
      {"Huffman table before the frame header",
       Layout({Quant(), Quant(), Huffman(), Frame(320, 200), Scan()}), "", ""},
      {"frame header of one component reads 6 bytes into the next segment",
       Layout({Quant(), Quant(), Frame(320, 200, 1), Comment(ten), Huffman(), Scan()}), "320", ""},
      {"last frame header stands",
       Layout({Quant(), Quant(), Frame(320, 200), Frame(64, 48), Huffman()}), "64", ""},
      {"no Huffman table: the walk ends at the end of the file",
       Layout({Quant(), Quant(), Comment(ten), Frame(320, 200), Scan()}), "320", ten},
      {"one byte left after the last pair",
       WithTail(Layout({Quant(), Quant(), Frame(320, 200), Comment(ten)}), Bytes{0xFF}), "320",
       ten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfoRecord info;
    info.WidthText = "old";
    ProbeBytes(JPG, c.bytes, info);
    ASSERT_FALSE(info.NotValid);
    EXPECT_EQ(info.WidthText.View(), c.width);
    EXPECT_EQ(info.InfoText.View(), c.info);
  }
}

TEST(JpegProbe, CommentLengthsOutsideTheTextRange) {
  // Length 0 and 1 hold no text; the walk goes on right after the two length bytes.
  for (uint8_t length : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "length " << int(length));
    Bytes bytes = Layout({{0xFF, 0xFE, 0x00, length},
                          Comment("abcd"),
                          Quant(),
                          Quant(),
                          Frame(320, 200),
                          Huffman()});
    ImageInfoRecord info;
    ProbeBytes(JPG, bytes, info);
    EXPECT_EQ(info.InfoText.View(), "abcd");
    EXPECT_EQ(info.WidthText.View(), "320");
  }
  // A 300-character comment keeps 255 and the walk goes on after the whole segment.
  Bytes longer =
      Layout({Comment(std::string(300, 'x')), Quant(), Quant(), Frame(320, 200), Huffman()});
  ImageInfoRecord info;
  ProbeBytes(JPG, longer, info);
  EXPECT_EQ(info.InfoText.View(), std::string(255, 'x'));
  EXPECT_EQ(info.WidthText.View(), "320");
}

TEST(JpegProbe, DataCutShortKeepsWhatWasComplete) {
  // A comment runs into the end: its characters in the file are kept.
  Bytes comment = WithTail(JpegStart(), Bytes{0xFF, 0xFE, 0x00, 0x40, 'a', 'b', 'c'});
  ImageInfoRecord info;
  info.WidthText = "old";
  ByteReader file = ByteReader::FromBytes(comment);  // shorter than the frame lets through
  ASSERT_TRUE(ProbeJpeg(file, info));
  EXPECT_EQ(info.InfoText.View(), "abc");
  EXPECT_EQ(info.WidthText.View(), "old");  // the probe alone writes no size here

  // A frame header cut short is not taken; an earlier one stands.
  Bytes frame = Layout({Quant(), Quant(), Frame(320, 200), Frame(64, 48)});
  frame.resize(frame.size() - 5);
  ImageInfoRecord cut;
  ProbeBytes(JPG, frame, cut);
  EXPECT_FALSE(cut.NotValid);
  EXPECT_EQ(cut.WidthText.View(), "320");
  EXPECT_EQ(cut.RawText.View(), "189");

  // A comment length cut in half.
  Bytes length = WithTail(Layout({Quant(), Quant(), Frame(320, 200)}), Bytes{0xFF, 0xFE, 0x00});
  ImageInfoRecord half;
  ProbeBytes(JPG, length, half);
  EXPECT_FALSE(half.NotValid);
  EXPECT_TRUE(half.InfoText.Empty());
}

TEST(JpegProbe, NoSizeWithoutFrameHeaderAfterAFileWithOne) {
  ImageInfoRecord info;
  ProbeBytes(JPG, JpegBytes(640, 480), info);
  ProbeBytes(JPG, Layout({Quant(), Quant(), Huffman(), Frame(320, 200)}), info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "");  // not the earlier file's
  EXPECT_EQ(info.RawText.View(), "1");   // the raw size of no pixels
}

// Application segments are passed over by their length: the frame header of an Exif
// thumbnail inside APP1 is not the photo's.
TEST(JpegProbe, FrameHeaderInsideAnApplicationSegmentIsNotTaken) {
  Bytes thumbnail;  // its own frame header and Huffman table, which would end the walk
  PutFrameHeader(thumbnail, 160, 120);
  PutHuffmanTable(thumbnail);
  for (uint8_t marker : {0xE1, 0xE2, 0xED, 0xEF}) {
    SCOPED_TRACE(testing::Message() << "marker " << int(marker));
    Bytes app = {0xFF, marker, 0x00, static_cast<uint8_t>(2 + thumbnail.size() + 2)};
    app.insert(app.end(), thumbnail.begin(), thumbnail.end());
    app.push_back(0x00);
    app.push_back(0x00);
    const ImageInfoRecord info =
        ProbeBytes(JPG, Layout({app, Quant(), Quant(), Frame(4000, 3000), Huffman(), Scan()}));
    ASSERT_FALSE(info.NotValid);
    EXPECT_EQ(info.WidthText.View(), "4000");
    EXPECT_EQ(info.HeightText.View(), "3000");
  }
}

}  // namespace
}  // namespace qel
