/*
 * Builds small TIFF files in memory, probes them through ProbeBytes and compares the
 * ImageInfoRecord that comes back. Header cases damage one detail of a valid two-entry file, so a
 * failure points to one check; the later tests vary the directory entries, the software text and
 * the place where the file ends. Raw sizes are compared as text in K and combine width, height and
 * bit depth, so they also reveal a depth or size that was read wrongly.
 */
#include <gtest/gtest.h>

#include <string>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"

namespace qel {
namespace {

// Two entries are the fewest the probe accepts, so a file with just these sits on that limit.
const std::vector<TiffEntry> Size640x480 = {ShortEntry(TiffWidthTag, 640),
                                            ShortEntry(TiffLengthTag, 480)};

TEST(TiffProbe, HeaderAndDirectoryTests) {
  Bytes motorola = TiffBytes(Size640x480);
  // A real high-byte-first header stores 42 as 0, 42. Read low byte first that is 10752, so both
  // the order letters and the version differ from what the probe wants.
  motorola[0] = motorola[1] = 'M';
  motorola[2] = 0;
  motorola[3] = 42;
  Bytes not42 = TiffBytes(Size640x480);
  not42[2] = 43;
  Bytes offset7 = TiffBytes(Size640x480);
  offset7[4] = 7;
  Bytes topBit = TiffBytes(Size640x480);
  // Byte 7 is the highest of the directory offset: 0x80000008 turns negative as a signed 32-bit
  // number and so falls below 8.
  topBit[7] = 0x80;
  Bytes atEnd = TiffBytes(Size640x480);
  // Only the low byte of the offset is replaced, so the file must stay shorter than 256 bytes for
  // this to point at its end.
  atEnd[4] = static_cast<uint8_t>(atEnd.size());
  Bytes countCut = TiffBytes(Size640x480);
  countCut[4] = static_cast<uint8_t>(countCut.size() - 1);  // one byte of the count left
  struct Case {
    const char* name;
    Bytes bytes;
    bool valid;
  };
  const Case cases[] = {
      {"low byte first, directory at 8", TiffBytes(Size640x480), true},
      {"directory further on", TiffBytes(Size640x480, 100), true},
      {"high byte first", motorola, false},
      {"not 42", not42, false},
      {"directory offset 7", offset7, false},
      {"directory offset with the top bit", topBit, false},
      {"directory at the end", atEnd, false},
      {"entry count cut short", countCut, false},
      {"one entry", TiffBytes({ShortEntry(TiffWidthTag, 640)}), false},
      {"no entry", TiffBytes({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfoRecord info;
    // Stale values go in first: "old" must not survive a refused file, and "LZW  " must give way
    // to "None " whether the file is valid or not.
    info.CompText = "LZW  ";
    info.WidthText = "old";
    ProbeBytes(TIF, c.bytes, info);
    EXPECT_EQ(info.NotValid, !c.valid);
    EXPECT_EQ(info.WidthText.View(), c.valid ? "640" : "");
    EXPECT_EQ(info.CompText.View(), "None ");  // set before any test
  }
}

// With three or more samples the entry's value is ignored, so 4 samples of 16 still give 24 Bit;
// with fewer, the value itself is the depth.
TEST(TiffProbe, BitsPerSample) {
  struct Case {
    uint32_t count;
    uint16_t value;
    const char* colors;
    const char* raw;  // at 640 x 480
  };
  // Colors holds the first six digits of 2 to the depth: 2^24 is 16777216, hence 167772. 640 x 480
  // at 24 bits is 921600 bytes or 900 K, against an expected 901. Count 0x10001 has 1 in its low
  // word and so means one sample. Depth 300 makes 11250 K of pixels; cut to a byte it would be 44
  // and make only 1650 K.
  const Case cases[] = {
      {3, 8, "24 Bit", "901"},     {4, 16, "24 Bit", "901"},   {1, 8, "256", "301"},
      {1, 1, "2", "39"},           {1, 0, "1", "1"},           {1, 24, "167772", "901"},
      {2, 8, "256", "301"},        {0x10001, 8, "256", "301"},  // low 16 bits of the count
      {1, 300, "203703", "11251"},                              // above a byte: the full value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " value " << c.value);
    std::vector<TiffEntry> entries = Size640x480;
    entries.push_back({TiffBitsTag, 3, c.count, c.value});
    ImageInfoRecord info;
    ProbeBytes(TIF, TiffBytes(entries), info);
    ASSERT_FALSE(info.NotValid);
    EXPECT_EQ(info.ColorsText.View(), c.colors);
    EXPECT_EQ(info.RawText.View(), c.raw);
  }
}

TEST(TiffProbe, AbsentTagsLeaveTheirFieldsEmpty) {
  ImageInfoRecord info;
  info.ColorsText = "old";
  ProbeBytes(TIF, TiffBytes({ShortEntry(TiffWidthTag, 800), ShortEntry(TiffLengthTag, 600)}), info);
  EXPECT_EQ(info.ColorsText.View(), "");
  // 800 x 600 at one bit per pixel is 60000 bytes, about 58.6 K; with no bits entry the probe
  // keeps its starting depth of 1.
  EXPECT_EQ(info.RawText.View(), "60");  // bit depth 1
  EXPECT_EQ(info.CompText.View(), "None ");
  EXPECT_TRUE(info.InfoText.Empty());

  // No size tags: the numbers of the earlier file give the raw size.
  ProbeBytes(TIF, TiffBytes({ShortEntry(700, 1), ShortEntry(TiffBitsTag, 8)}), info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "");  // not the earlier file's
  // This is the raw text of an empty area, as depth 0 gives in BitsPerSample. A leftover 800 x 600
  // at 8 bits would be 480000 bytes, about 469 K.
  EXPECT_EQ(info.RawText.View(), "1");
}

TEST(TiffProbe, Compression) {
  struct Case {
    uint16_t code;
    const char* comp;
  };
  // Codes 1, 3, 4 and 7 have no case of their own and leave the "None " set at the start. 32773
  // lies above the signed 16-bit range, so the code must stay unsigned.
  const Case cases[] = {{1, "None "}, {2, "CCITT"}, {3, "None "},    {4, "None "},
                        {5, "LZW  "}, {7, "None "}, {32773, "RLE  "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    std::vector<TiffEntry> entries = Size640x480;
    entries.push_back(ShortEntry(TiffCompressionTag, c.code));
    ImageInfoRecord info;
    ProbeBytes(TIF, TiffBytes(entries), info);
    EXPECT_EQ(info.CompText.View(), c.comp);
  }
}

// 70000 - 65536 = 4464 is what remains of a width too large for 16 bits; 65535 is the largest
// value that comes through whole.
TEST(TiffProbe, ValuesKeepTheirLow16Bits) {
  ImageInfoRecord info;
  ProbeBytes(TIF, TiffBytes({LongEntry(TiffWidthTag, 70000), LongEntry(TiffLengthTag, 65535)}),
             info);
  EXPECT_EQ(info.Width, 4464);
  EXPECT_EQ(info.WidthText.View(), "4464");
  EXPECT_EQ(info.HeightText.View(), "65535");
}

// A file whose directory holds entries and whose text lies right after the directory.
Bytes WithText(std::vector<TiffEntry> entries, size_t softwareEntry, const Bytes& text) {
  // The text's offset depends on the number of entries, so it is filled in once the list is
  // complete. The list is a copy, and softwareEntry must be a valid index into it, as nothing
  // checks it.
  entries[softwareEntry].value = TiffDirectoryEnd(entries.size());
  return WithTail(TiffBytes(entries), text);
}

TEST(TiffProbe, SoftwareText) {
  // The count of 5 plays no part in the probe: the zero byte, a full InfoText or the end of the
  // file stops the text.
  const TiffEntry software = {TiffSoftwareTag, 2, 5, 0};
  Bytes gimp = {'G', 'I', 'M', 'P', 0, 'x', 'y'};
  Bytes noZero(300, 's');
  struct Case {
    const char* name;
    Bytes bytes;
    std::string info;
  };
  // The first case needs the probe to return to the directory after reading the text, or the width
  // behind the software entry would be lost. Its expected string is given a length because the
  // zero byte belongs to the result.
  const Case cases[] = {
      {"text and its zero; a width after it is taken",
       WithText({ShortEntry(TiffLengthTag, 1), software, ShortEntry(TiffWidthTag, 1234)}, 1, gimp),
       std::string("GIMP\0", 5)},
      {"300 characters keep 255", WithText({ShortEntry(TiffWidthTag, 1234), software}, 1, noZero),
       std::string(255, 's')},
      {"text ends with the file",
       WithText({ShortEntry(TiffWidthTag, 1234), software}, 1, Bytes{'a', 'b'}), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfoRecord info;
    ProbeBytes(TIF, c.bytes, info);
    ASSERT_FALSE(info.NotValid);
    EXPECT_EQ(info.WidthText.View(), "1234");
    EXPECT_EQ(info.InfoText.View(), c.info);
  }
}

TEST(TiffProbe, TwoSoftwareEntriesAppend) {
  std::vector<TiffEntry> entries = {
      {TiffSoftwareTag, 2, 3, 0}, ShortEntry(TiffWidthTag, 9), {TiffSoftwareTag, 2, 3, 0}};
  uint32_t end = TiffDirectoryEnd(entries.size());
  entries[0].value = end;
  // The first text takes three bytes with its zero, so the second starts at end + 3. Both zeros
  // stay in InfoText, which makes six characters.
  entries[2].value = end + 3;
  ImageInfoRecord info;
  ProbeBytes(TIF, WithTail(TiffBytes(entries), Bytes{'a', 'b', 0, 'c', 'd', 0}), info);
  EXPECT_EQ(info.InfoText.View(), std::string("ab\0cd\0", 6));
  EXPECT_EQ(info.WidthText.View(), "9");
}

TEST(TiffProbe, SoftwareOffsetPastTheEndGivesNoText) {
  ImageInfoRecord info;
  // The offset lies far beyond the file, so the reading loop is never entered and the file still
  // counts as valid.
  ProbeBytes(TIF, TiffBytes({ShortEntry(TiffWidthTag, 5), {TiffSoftwareTag, 2, 4, 0xFFFFFFF0}}),
             info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_TRUE(info.InfoText.Empty());
  EXPECT_EQ(info.WidthText.View(), "5");
}

TEST(TiffProbe, DirectoryWalkEndsWithTheFile) {
  // Ten entries declared, two and a half in the file: the whole ones count.
  Bytes bytes = TiffHead(8);
  PutWord(bytes, 10);
  PutTiffEntry(bytes, ShortEntry(TiffWidthTag, 320));
  PutTiffEntry(bytes, ShortEntry(TiffLengthTag, 240));
  PutTiffEntry(bytes, ShortEntry(TiffBitsTag, 8));
  // Three entries are 36 bytes; 30 remain, so the bits entry has 6 of its 12 bytes and is not
  // read. The depth therefore stays 1, and 320 x 240 gives 9600 bytes, about 9.4 K, for the raw
  // size.
  bytes.resize(bytes.size() - 6);
  ImageInfoRecord info;
  ProbeBytes(TIF, bytes, info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "320");
  EXPECT_EQ(info.HeightText.View(), "240");
  EXPECT_TRUE(info.ColorsText.Empty());
  EXPECT_EQ(info.RawText.View(), "10");

  // The largest count over an empty rest of the file.
  Bytes huge = TiffHead(8);
  PutWord(huge, 65535);
  ImageInfoRecord none;
  ProbeBytes(TIF, huge, none);
  EXPECT_FALSE(none.NotValid);
}

TEST(TiffProbe, EntryCountBoundsTheWalk) {
  // Entries stand where the next directory offset would be: only the counted ones are read.
  struct Case {
    uint16_t count;
    const char* width;
  };
  // A count cut to one byte would turn 257 into 1, which is refused, and 300 into 44, which would
  // end the walk before the width.
  const Case cases[] = {{2, "777"}, {257, "777"}, {300, "777"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries");
    Bytes bytes = TiffHead(8);
    PutWord(bytes, c.count);
    // Starting at 1 writes count - 1 filler entries of a tag the probe ignores, so the 777 is
    // exactly the last counted entry.
    for (int i = 1; i < c.count; ++i) PutTiffEntry(bytes, ShortEntry(700, 0));
    PutTiffEntry(bytes, ShortEntry(TiffWidthTag, 777));
    PutTiffEntry(bytes, ShortEntry(TiffWidthTag, 999));  // not counted
    ImageInfoRecord info;
    ProbeBytes(TIF, bytes, info);
    EXPECT_FALSE(info.NotValid);
    EXPECT_EQ(info.WidthText.View(), c.width);
  }
}

}  // namespace
}  // namespace qel
