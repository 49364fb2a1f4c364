// The JPEG reader: a segment walk that honours every length, any frame marker, comments and
// the Exif software.
#include <gtest/gtest.h>

#include "support/exact_bytes.h"

namespace qel {
namespace {

// Builds small JPEG files in memory, one marker segment at a time, hands them to ExactBytes as JPG
// and compares the record that comes back. The order of the Put calls is the order of the bytes in
// the file, so it is part of what each test states. Soi gives the bare start marker for tests that
// choose the first segment themselves; the others begin with JpegStart. Valid and Complete are
// separate results: a file cut after its frame header still has a size, and Reason then tells what
// is lacking.
Bytes Soi() { return {0xFF, 0xD8}; }

TEST(ExactJpeg, ExifFirstGivesTheFrameOfThePhotoNotOfItsThumbnail) {
  Bytes bytes = Soi();
  // The 160 by 120 given here differs from the frame's 4000 by 3000, so a size taken from inside
  // the Exif segment fails the width check.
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
  // Components and precision vary together with the marker, so that Bits is tested as their
  // product: 3 by 12 gives 36, 1 by 16 gives 16. 0xC4 lies in the same range but marks Huffman
  // tables; the segment walk test covers it.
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
    // Widening first keeps the product unsigned; two uint8_t operands would be promoted to int.
    EXPECT_EQ(facts.Bits, uint32_t{c.components} * c.precision);
    EXPECT_EQ(facts.Width, 640u);
  }
}

TEST(ExactJpeg, SegmentsOfAnyLengthAndFillBytesAreWalked) {
  Bytes bytes = JpegStart();
  // The length field counts its own two bytes, so 65 bytes of payload give 67. A walk that rounded
  // lengths to even numbers would miss the next marker by one byte.
  PutSegment(bytes, 0xDB, Bytes(65, 0xC0));  // odd length; its bytes look like frame markers
  // From 0xFF on, the payload reads as a frame header of length 17, precision 8 and 9 by 9 pixels.
  // A search for marker bytes that ignored segment lengths would report 9 by 9 in place of 37 by
  // 23.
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
  // Its length field is 2, the smallest value the reader accepts. It must not leave a trailing
  // line break in the joined text.
  PutComment(bytes, "");  // an empty comment adds nothing
  PutScanAndEnd(bytes);
  // The comments are gathered only up to the scan. These bytes also mean that the file no longer
  // ends in the end marker, so Complete and Reason are not checked here.
  PutComment(bytes, "after the scan");
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid);
  EXPECT_EQ(facts.Comment, "one\r\ntwo");
}

TEST(ExactJpeg, DamagedExifLeavesThePictureValid) {
  Bytes exif;
  // The explicit length of 14 is needed because the literal holds zero bytes, at which a plain
  // conversion would stop. The last four bytes are the directory offset, low byte first:
  // 0x0FFFFFFF.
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
  // The run of 300 letters is long enough to cover offset 200, so a reader bounded by the file and
  // not by the segment would return "SSSSSS".
  PutComment(bytes, std::string(300, 'S'));
  PutFrame(bytes, 0xC0, 64, 48, 3);
  PutScanAndEnd(bytes);
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid);
  EXPECT_EQ(facts.Software, "");
}

// Start of image and a JFIF segment with the density units and values given.
Bytes JfifStart(uint8_t units, uint16_t x, uint16_t y) {
  Bytes payload = {'J', 'F', 'I', 'F', 0, 1, 2, units};
  PutWordHighFirst(payload, x);
  PutWordHighFirst(payload, y);
  // A thumbnail of 0 by 0, which closes the 14 bytes of a JFIF payload.
  payload.insert(payload.end(), {0, 0});
  Bytes bytes = Soi();
  PutSegment(bytes, 0xE0, payload);
  return bytes;
}

// An Exif segment of a little-endian TIFF structure with the entries given and tail after
// its directory (offsets in the entries count from the structure's start).
void PutExifEntries(Bytes& bytes, const std::vector<ExactTiffEntry>& entries, const Bytes& tail) {
  Bytes payload;
  PutText(payload, std::string_view("Exif\0\0", 6));
  const Bytes tiff = TiffFile(TiffForm::Little, entries, tail);
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  PutSegment(bytes, 0xE1, payload);
}

TEST(ExactJpeg, WholeWhenTheLastBytesAreTheEndMarker) {
  Bytes whole = JpegStart();
  PutFrame(whole, 0xC0, 64, 48, 3);
  // Copied before the scan is added, so that this variant ends within its tables while whole goes
  // on to the end marker.
  Bytes tables = whole;
  PutHuffmanTable(tables);
  PutScanAndEnd(whole);
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<bool> complete;
    const char* reason;
  };
  // Zeros after the end marker are padding, other bytes are not. The cut files stay valid because
  // their frame header was read.
  const Case cases[] = {
      {"whole", whole, true, ""},
      {"zero padding after the end", WithTail(whole, Bytes(3000, 0)), true, ""},
      {"the end marker's last byte gone", SizedTo(whole, whole.size() - 1), false,
       "cut: no end of image marker"},
      {"other bytes after the end", WithTail(whole, Bytes{1, 2, 3}), false,
       "cut: no end of image marker"},
      {"cut inside a segment before the scan", SizedTo(tables, tables.size() - 3), false,
       "cut before the picture data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactFactsRecord facts = ExactBytes(JPG, c.bytes);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Complete, c.complete);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

TEST(ExactJpeg, ResolutionFromJfifOrExif) {
  struct Case {
    const char* name;
    Bytes start;
    bool exif;
    std::optional<double> x, y;
  };
  // Dots per centimetre are multiplied by 2.54: 118 gives 299.72. Units of 0 make the two values a
  // ratio, so no resolution is reported.
  const Case cases[] = {
      {"dots per inch", JfifStart(1, 300, 150), false, 300.0, 150.0},
      {"dots per centimetre", JfifStart(2, 118, 118), false, 299.72, 299.72},
      {"an aspect ratio only", JfifStart(0, 1, 1), false, std::nullopt, std::nullopt},
      {"Exif before JFIF's", JfifStart(1, 72, 72), true, 350.0, 350.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.start;
    if (c.exif) {
      // Both entries point at one shared rational, 700 / 2 = 350, placed right behind the
      // directory. No unit entry is written, and the expected 350 shows that inches are then
      // assumed.
      const uint64_t tail = TiffTailOffset(TiffForm::Little, 2);
      Bytes rational;
      PutLong(rational, 700);
      PutLong(rational, 2);
      PutExifEntries(bytes, {{282, 5, 1, tail}, {283, 5, 1, tail}}, rational);
    }
    PutFrame(bytes, 0xC0, 64, 48, 3);
    PutScanAndEnd(bytes);
    const ExactFactsRecord facts = ExactBytes(JPG, bytes);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.XDpi, c.x);
    EXPECT_EQ(facts.YDpi, c.y);
  }
}

TEST(ExactJpeg, OrientationCameraAndDateOfTheExifBlock) {
  Bytes text;
  PutText(text, std::string_view("Maker\0Model X\0", 14));
  const uint64_t tail = TiffTailOffset(TiffForm::Little, 4);
  // Must be taken before text grows further: it is the offset of the Exif directory, which starts
  // right after the 14 bytes of make and model.
  const uint64_t exif = tail + text.size();
  PutWord(text, 1);
  // One entry: tag 36867, ASCII, 20 bytes with the closing zero. Its text follows the directory's
  // 2-byte count, the 12-byte entry and the 4-byte link to a next directory.
  PutWord(text, 36867), PutWord(text, 2), PutLong(text, 20), PutLong(text, exif + 2 + 12 + 4);
  PutLong(text, 0);
  PutText(text, std::string_view("2001:02:03 04:05:06\0", 20));
  Bytes bytes = JpegStart();
  // The orientation is a single short that fits in the entry, so its 8 is the value itself; the
  // other three numbers are offsets from the start of the TIFF structure.
  PutExifEntries(
      bytes, {{271, 2, 6, tail}, {272, 2, 8, tail + 6}, {274, 3, 1, 8}, {34665, 4, 1, exif}}, text);
  PutFrame(bytes, 0xC0, 64, 48, 3);
  PutScanAndEnd(bytes);
  const ExactFactsRecord facts = ExactBytes(JPG, bytes);
  ASSERT_TRUE(facts.Valid) << facts.Reason;
  EXPECT_EQ(facts.Orientation, 8u);
  EXPECT_EQ(facts.Make, "Maker");
  EXPECT_EQ(facts.Model, "Model X");
  EXPECT_EQ(facts.Taken, "2001-02-03T04:05:06");
  EXPECT_FALSE(facts.Frames.has_value());  // the thumbnail directory is no page
}

TEST(ExactJpeg, NotValid) {
  Bytes noFrame = JpegStart();
  PutQuantTable(noFrame);
  PutScanAndEnd(noFrame);
  Bytes badLength = JpegStart();
  // A length of 1 cannot even cover the length field. The good frame that follows shows that the
  // reader stops here and does not search on.
  badLength.insert(badLength.end(), {0xFF, 0xDB, 0, 1});
  PutFrame(badLength, 0xC0, 8, 8, 3);
  Bytes cut = JpegStart();
  PutQuantTable(cut);
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  // The BMP header is brought to 60 bytes so that the length check passes and the missing start
  // marker is what gets reported.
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
