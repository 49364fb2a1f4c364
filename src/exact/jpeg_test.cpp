// The JPEG reader: a segment walk that honours every length, any frame marker, comments and
// the Exif software.
#include <gtest/gtest.h>

#include "support/exact_bytes.h"

namespace qel {
namespace {

Bytes Soi() { return {0xFF, 0xD8}; }

TEST(ExactJpeg, ExifFirstGivesTheFrameOfThePhotoNotOfItsThumbnail) {
  Bytes bytes = Soi();
  PutExif(bytes, "Camera 1.0", 160, 120);
  PutQuantTable(bytes);
  PutFrame(bytes, 0xC0, 4000, 3000, 3);
  PutHuffmanTable(bytes);
  PutScanAndEnd(bytes);
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid) << facts.Reason;
  EXPECT_EQ(facts.Width, 4000u);
  EXPECT_EQ(facts.Height, 3000u);
  EXPECT_EQ(facts.Software, "Camera 1.0");
  EXPECT_EQ(facts.Compression, "Baseline");
  EXPECT_EQ(facts.Bits, 24u);
  EXPECT_EQ(facts.RawSize, 4000u * 3000 * 3);
}

TEST(ExactJpeg, EveryFrameMarkerNamesItsProcess) {
  struct Case {
    uint8_t marker;
    uint8_t components;
    uint8_t precision;
    const char* process;
  };
  const Case cases[] = {
      {0xC0, 3, 8, "Baseline"},
      {0xC1, 3, 12, "Extended"},
      {0xC2, 3, 8, "Progressive"},
      {0xC3, 1, 16, "Lossless"},
      {0xC5, 3, 8, "Differential"},
      {0xC7, 3, 8, "Differential lossless"},
      {0xC9, 3, 8, "Arithmetic"},
      {0xCA, 1, 8, "Arithmetic progressive"},
      {0xCB, 3, 8, "Arithmetic lossless"},
      {0xCF, 3, 8, "Arithmetic differential lossless"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process);
    Bytes bytes = JpegStart();
    PutFrame(bytes, c.marker, 640, 480, c.components, c.precision);
    PutScanAndEnd(bytes);
    const ExactFactsRecord facts = ExactBytes(JPG, bytes);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Compression, c.process);
    EXPECT_EQ(facts.Samples, c.components);
    EXPECT_EQ(facts.BitsPerSample, c.precision);
    EXPECT_EQ(facts.Bits, uint32_t{c.components} * c.precision);
    EXPECT_EQ(facts.Width, 640u);
  }
}

TEST(ExactJpeg, SegmentsOfAnyLengthAndFillBytesAreWalked) {
  Bytes bytes = JpegStart();
  PutSegment(bytes, 0xDB, Bytes(65, 0xC0));  // odd length; its bytes look like frame markers
  PutSegment(bytes, 0xC4, {0, 0xFF, 0xC0, 0, 17, 8, 0, 9, 0, 9});  // tables, not a frame
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});                   // fill bytes before a marker
  PutFrame(bytes, 0xC0, 37, 23, 1);
  PutScanAndEnd(bytes);
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid) << facts.Reason;
  EXPECT_EQ(facts.Width, 37u);
  EXPECT_EQ(facts.Height, 23u);
  EXPECT_EQ(facts.Colors, 256u);  // one 8-bit component: grey
}

TEST(ExactJpeg, CommentsBeforeTheScanInOrder) {
  Bytes bytes = JpegStart();
  PutComment(bytes, "one");
  PutFrame(bytes, 0xC2, 8, 8, 3);
  PutComment(bytes, "two");
  PutHuffmanTable(bytes);
  PutComment(bytes, "");  // an empty comment adds nothing
  PutScanAndEnd(bytes);
  PutComment(bytes, "after the scan");
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid);
  EXPECT_EQ(facts.Comment, "one\r\ntwo");
}

TEST(ExactJpeg, DamagedExifLeavesThePictureValid) {
  Bytes exif;
  PutText(exif, std::string_view("Exif\0\0II*\0\xff\xff\xff\x0f", 14));  // directory far away
  Bytes bytes = Soi();
  PutSegment(bytes, 0xE1, exif);
  PutFrame(bytes, 0xC0, 64, 48, 3);
  PutScanAndEnd(bytes);
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid) << facts.Reason;
  EXPECT_EQ(facts.Software, "");
  EXPECT_EQ(facts.Width, 64u);
}

TEST(ExactJpeg, SoftwareIsNotTakenFromBeyondItsSegment) {
  // The Software entry points past the end of the Exif segment, at a text that follows it.
  Bytes tiff = TiffFile(TiffForm::Little, {{305, 2, 6, 200}});
  Bytes exif;
  PutText(exif, std::string_view("Exif\0\0", 6));
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  Bytes bytes = Soi();
  PutSegment(bytes, 0xE1, exif);
  PutComment(bytes, std::string(300, 'S'));
  PutFrame(bytes, 0xC0, 64, 48, 3);
  PutScanAndEnd(bytes);
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid);
  EXPECT_EQ(facts.Software, "");
}

TEST(ExactJpeg, NotValid) {
  Bytes noFrame = JpegStart();
  PutQuantTable(noFrame);
  PutScanAndEnd(noFrame);
  Bytes badLength = JpegStart();
  badLength.insert(badLength.end(), {0xFF, 0xDB, 0, 1});
  PutFrame(badLength, 0xC0, 8, 8, 3);
  Bytes cut = JpegStart();
  PutQuantTable(cut);
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {{0xFF, 0xD8}, "file too short"},
      {SizedTo(BmpHead(8, 8, 24), 60), "no JPEG start of image"},
      {noFrame, "no JPEG frame header before the scan"},
      {badLength, "JPEG segment length below 2"},
      {cut, "cut short before the frame header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ExactFactsRecord facts = ExactBytes(JPG, c.bytes);
    EXPECT_FALSE(facts.Valid);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

}  // namespace
}  // namespace qel
