// The TIFF reader: both byte orders and BigTIFF, field types, duplicate tags, every
// compression name, the software text, and directories that do not fit the file.
#include <gtest/gtest.h>

#include "support/exact_bytes.h"

namespace qel {
namespace {

constexpr uint16_t Byte = 1, Ascii = 2, Short = 3, Long = 4, Long8 = 16;

std::vector<ExactTiffEntry> GreyEntries(uint16_t compression) {
  return {{256, Long, 1, 70000},
          {257, Short, 1, 300},
          {258, Short, 1, 8},
          {259, Short, 1, compression},
          {262, Short, 1, 1}};
}

TEST(ExactTiff, BothByteOrdersAndBigTiff) {
  const TiffForm forms[] = {TiffForm::Little, TiffForm::Big, TiffForm::BigTiffLittle,
                            TiffForm::BigTiffBig};
  for (TiffForm form : forms) {
    SCOPED_TRACE(static_cast<int>(form));
    const ExactFactsRecord facts = ExactBytes(TIF, TiffFile(form, GreyEntries(5)));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, 70000u);
    EXPECT_EQ(facts.Height, 300u);
    EXPECT_EQ(facts.Bits, 8u);
    EXPECT_EQ(facts.Colors, 256u);
    EXPECT_EQ(facts.Compression, "LZW");
    EXPECT_EQ(facts.RawSize, 70000u * 300);
    EXPECT_EQ(facts.Content.Image, TIF);
  }
}

TEST(ExactTiff, SizesOfEveryIntegerTypeAndTheFirstOfTwoEntries) {
  struct Case {
    const char* name;
    TiffForm form;
    std::vector<ExactTiffEntry> entries;
    uint32_t width;
  };
  const Case cases[] = {
      {"byte", TiffForm::Little, {{256, Byte, 1, 200}, {257, Short, 1, 1}}, 200},
      {"long8", TiffForm::BigTiffBig, {{256, Long8, 1, 5000000}, {257, Short, 1, 1}}, 5000000},
      {"first of two",
       TiffForm::Little,
       {{256, Short, 1, 10}, {256, Short, 1, 20}, {257, Short, 1, 1}},
       10},
      {"unsorted", TiffForm::Big, {{257, Short, 1, 1}, {256, Long, 1, 99}}, 99},
      {"signed long", TiffForm::Big, {{256, 9, 1, 640}, {257, 8, 1, 1}}, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactFactsRecord facts = ExactBytes(TIF, TiffFile(c.form, c.entries));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, c.width);
  }
}

TEST(ExactTiff, SamplesAndBitsPerSample) {
  struct Case {
    const char* name;
    uint16_t samples;
    uint16_t bits;
    uint16_t photometric;
    uint32_t total;
    std::optional<uint64_t> colors;
  };
  const Case cases[] = {
      {"RGB 8", 3, 8, 2, 24, std::nullopt},   {"RGBA 8", 4, 8, 2, 32, std::nullopt},
      {"RGB 16", 3, 16, 2, 48, std::nullopt}, {"grey 16", 1, 16, 1, 16, 65536},
      {"palette 4", 1, 4, 3, 4, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t offset = TiffTailOffset(TiffForm::Big, 5);
    Bytes values;
    for (int i = 0; i < c.samples; ++i) PutWordHighFirst(values, c.bits);
    // One value stands in the entry; more are stored after the directory.
    const uint64_t field = c.samples == 1 ? c.bits : offset;
    const ExactFactsRecord facts = ExactBytes(TIF, TiffFile(TiffForm::Big,
                                                            {{256, Short, 1, 64},
                                                             {257, Short, 1, 48},
                                                             {258, Short, c.samples, field},
                                                             {262, Short, 1, c.photometric},
                                                             {277, Short, 1, c.samples}},
                                                            values));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Samples, c.samples);
    EXPECT_EQ(facts.BitsPerSample, c.bits);
    EXPECT_EQ(facts.Bits, c.total);
    EXPECT_EQ(facts.Colors, c.colors);
  }
}

TEST(ExactTiff, CompressionNames) {
  struct Case {
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {{1, "None"},        {2, "CCITT RLE"},     {3, "CCITT G3"},
                        {4, "CCITT G4"},    {5, "LZW"},           {6, "Old JPEG"},
                        {7, "JPEG"},        {8, "Deflate"},       {32773, "PackBits"},
                        {32946, "Deflate"}, {34925, "LZMA"},      {50000, "ZSTD"},
                        {50001, "WebP"},    {34712, "JPEG 2000"}, {9999, "Code 9999"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ExactBytes(TIF, TiffFile(TiffForm::Little, GreyEntries(c.code))).Compression, c.name);
  }
  const ExactFactsRecord none =
      ExactBytes(TIF, TiffFile(TiffForm::Little, {{256, Short, 1, 8}, {257, Short, 1, 8}}));
  EXPECT_EQ(none.Compression, "None");  // no compression tag
  EXPECT_EQ(none.Bits, 1u);             // nor bits per sample
}

TEST(ExactTiff, SoftwareInTheEntryOrAfterIt) {
  const Bytes text = {'M', 'a', 'd', 'e', ' ', 'b', 'y', ' ', 'Q', 0};
  struct Case {
    const char* name;
    TiffForm form;
    ExactTiffEntry software;
    Bytes tail;
    const char* expected;
  };
  const Case cases[] = {
      {"inline", TiffForm::Little, {305, Ascii, 4, 0x00636241}, {}, "Abc"},
      {"inline big-endian", TiffForm::Big, {305, Ascii, 4, 0x41626300}, {}, "Abc"},
      {"after",
       TiffForm::Little,
       {305, Ascii, 10, TiffTailOffset(TiffForm::Little, 3)},
       text,
       "Made by Q"},
      {"after, BigTIFF",
       TiffForm::BigTiffBig,
       {305, Ascii, 10, TiffTailOffset(TiffForm::BigTiffBig, 3)},
       text,
       "Made by Q"},
      {"beyond the end", TiffForm::Little, {305, Ascii, 10, 5000}, text, ""},
      {"longer than the file",
       TiffForm::Little,
       {305, Ascii, 1000, TiffTailOffset(TiffForm::Little, 3)},
       text,
       ""},
      {"not ASCII", TiffForm::Little, {305, Short, 1, 65}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactFactsRecord facts = ExactBytes(
        TIF, TiffFile(c.form, {{256, Short, 1, 8}, {257, Short, 1, 8}, c.software}, c.tail));
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Software, c.expected);
  }
}

TEST(ExactTiff, NotValid) {
  Bytes badOrder = TiffFile(TiffForm::Little, GreyEntries(1));
  badOrder[1] = 'M';
  Bytes badMagic = TiffFile(TiffForm::Little, GreyEntries(1));
  badMagic[2] = 41;
  Bytes farDirectory = TiffFile(TiffForm::Little, GreyEntries(1));
  farDirectory[7] = 0x70;
  Bytes cutDirectory = TiffFile(TiffForm::Little, GreyEntries(1));
  cutDirectory.resize(8 + 2 + 12);  // only the width entry is whole
  Bytes manyEntries = TiffFile(TiffForm::Little, GreyEntries(1));
  manyEntries[8] = 0x01;  // 4097 entries claimed, five there
  manyEntries[9] = 0x10;
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {{'I', 'I', 42, 0}, "file too short"},
      {badOrder, "no TIFF byte order mark"},
      {badMagic, "no TIFF magic number"},
      {farDirectory, "image directory outside the file"},
      {TiffFile(TiffForm::Little, {{257, Short, 1, 8}}), "no image width"},
      {TiffFile(TiffForm::Big, {{256, Short, 1, 8}}), "no image length"},
      {cutDirectory, "cut short in the image directory"},
      {manyEntries, "too many directory entries"},
      // Tags that are there but cannot be read never fall back to their defaults.
      {TiffFile(TiffForm::Little, {{256, Ascii, 1, 8}, {257, Short, 1, 8}}),
       "unreadable value in the image directory"},
      {TiffFile(TiffForm::Little, {{256, Short, 1, 8}, {257, Short, 1, 8}, {258, Short, 3, 9000}}),
       "unreadable value in the image directory"},
      {TiffFile(TiffForm::Little, {{256, 9, 1, 0xFFFFFFFF}, {257, Short, 1, 8}}),
       "unreadable value in the image directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ExactFactsRecord facts = ExactBytes(TIF, c.bytes);
    EXPECT_FALSE(facts.Valid);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

}  // namespace
}  // namespace qel
