// The TIFF reader: both byte orders and BigTIFF, field types, duplicate tags, every
// compression name, the software text, and directories that do not fit the file.
#include <gtest/gtest.h>

#include "exact/exact_formats.h"
#include "support/exact_bytes.h"

namespace qel {
namespace {

// Field type codes as they stand in a directory entry. The signed types 8 and 9 are written as
// plain numbers in the cases below.
constexpr uint16_t Byte = 1, Ascii = 2, Short = 3, Long = 4, Long8 = 16;

// Five entries of a valid one-sample grey image. The width of 70000 does not fit 16 bits, so it
// has to be a Long. There is no samples tag, so the reader takes the count of the bits entry, 1,
// and there are no strip tables, so nothing is said about the file being whole.
std::vector<ExactTiffEntry> GreyEntries(uint16_t compression) {
  return {{256, Long, 1, 70000},
          {257, Short, 1, 300},
          {258, Short, 1, 8},
          {259, Short, 1, compression},
          {262, Short, 1, 1}};
}

// The same entries are written in each form and must give the same facts, so a mistake in byte
// order or in the width of an offset shows up as a difference between forms.
TEST(ExactTiff, BothByteOrdersAndBigTiff) {
  const TiffForm forms[] = {TiffForm::Little, TiffForm::Big, TiffForm::BigTiffLittle,
                            TiffForm::BigTiffBig};
  for (TiffForm form : forms) {
    SCOPED_TRACE(static_cast<int>(form));
    const ExactFactsRecord facts = ExactBytes(TIF, TiffFile(form, GreyEntries(5)));
    // A failed ASSERT leaves the whole test, so the forms after the failing one are not run.
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Width, 70000u);
    EXPECT_EQ(facts.Height, 300u);
    EXPECT_EQ(facts.Bits, 8u);
    EXPECT_EQ(facts.Colors, 256u);
    EXPECT_EQ(facts.Compression, "LZW");
    // The raw size is that of the unpacked pixels, whatever the compression: 70000 * 300 pixels of
    // one byte are 21000000 bytes.
    EXPECT_EQ(facts.RawSize, 70000u * 300);
    EXPECT_EQ(facts.Content.Image, TIF);
  }
}

// Value reads each integer type by its own branch, and ReadDirectory keeps an entry only while its
// slot is still empty. A reader that let the last entry win would give 20 in the "first of two"
// case.
TEST(ExactTiff, SizesOfEveryIntegerTypeAndTheFirstOfTwoEntries) {
  struct Case {
    const char* name;
    TiffForm form;
    std::vector<ExactTiffEntry> entries;
    uint32_t width;
  };
  // A byte of 200 would turn negative if it were read as signed. The "unsorted" case holds the
  // reader to finding tags in whatever order they stand.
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

// Bits per pixel are bits per sample times samples, and a colour count is given only for
// one-sample grey or palette images.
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
    // The 5 is the number of entries in the list below and must change with it, or the offset no
    // longer points at the values.
    const uint64_t offset = TiffTailOffset(TiffForm::Big, 5);
    Bytes values;
    // The words go high byte first because the file is big-endian. Three or four of them take 6 or
    // 8 bytes, more than the 4-byte value field, so the entry holds their offset. Two would take
    // exactly 4 bytes and be read from the field itself, so a case with two samples would need
    // another value here.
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
    // Only the first of the stored values is read as the bits per sample.
    EXPECT_EQ(facts.BitsPerSample, c.bits);
    EXPECT_EQ(facts.Bits, c.total);
    // Grey of 16 bits gives 2^16 = 65536 and a palette of 4 bits gives 2^4 = 16. RGB images must
    // leave the field unset rather than 0.
    EXPECT_EQ(facts.Colors, c.colors);
  }
}

// Both Deflate codes share one name, and a code without a name is shown by its number, as 9999 is.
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
  // Missing tags take their defaults, compression 1 and one bit per sample. This differs from a
  // tag that is there but cannot be read, which makes the file not valid.
  const ExactFactsRecord none =
      ExactBytes(TIF, TiffFile(TiffForm::Little, {{256, Short, 1, 8}, {257, Short, 1, 8}}));
  EXPECT_EQ(none.Compression, "None");  // no compression tag
  EXPECT_EQ(none.Bits, 1u);             // nor bits per sample
}

// ReadEntryRest takes the value from the entry when it fits the field, 4 bytes or 8 in BigTIFF,
// and follows an offset otherwise. The text of 10 bytes is too long for either field.
TEST(ExactTiff, SoftwareInTheEntryOrAfterIt) {
  const Bytes text = {'M', 'a', 'd', 'e', ' ', 'b', 'y', ' ', 'Q', 0};
  struct Case {
    const char* name;
    TiffForm form;
    ExactTiffEntry software;
    Bytes tail;
    const char* expected;
  };
  // The two inline numbers differ so that the bytes in the file are the same, 41 62 63 00, which
  // is "Abc" and its zero byte. An offset of 5000 and a count of 1000 fail at different checks:
  // the first past the end, the second before its offset is even read.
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
    // A software text that cannot be read leaves the field empty but the file valid, unlike an
    // unreadable width or compression.
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Software, c.expected);
  }
}

// Each case spoils one thing in an otherwise readable file and expects the reason of the first
// check that meets it, so the order of the checks in the reader matters here.
TEST(ExactTiff, NotValid) {
  Bytes badOrder = TiffFile(TiffForm::Little, GreyEntries(1));
  badOrder[1] = 'M';
  Bytes badMagic = TiffFile(TiffForm::Little, GreyEntries(1));
  badMagic[2] = 41;
  Bytes farDirectory = TiffFile(TiffForm::Little, GreyEntries(1));
  // Byte 7 is the highest of the little-endian directory offset in bytes 4 to 7, so the offset
  // becomes at least 0x70000000.
  farDirectory[7] = 0x70;
  Bytes cutDirectory = TiffFile(TiffForm::Little, GreyEntries(1));
  // The count still says five, but only (22 - 10) / 12 = 1 entry fits in what is left.
  cutDirectory.resize(8 + 2 + 12);  // only the width entry is whole
  Bytes manyEntries = TiffFile(TiffForm::Little, GreyEntries(1));
  // The bytes 01 10 are 0x1001 = 4097, one above MaxEntries. The file is also too short for that
  // many, but the limit is checked first and gives the reason.
  manyEntries[8] = 0x01;  // 4097 entries claimed, five there
  manyEntries[9] = 0x10;
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  // The last three cases fail in Value in different ways: a type that is no integer, values of 6
  // bytes stored at 9000 past the end, and a signed long of -1.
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

namespace qel {
namespace {

// A numerator and a denominator of 4 bytes each. These 8 bytes never fit the 4-byte field of a
// classic TIFF entry, so the entry holds an offset.
constexpr uint16_t Rational = 5;

// Little-endian bytes of a 16- or 32-bit value.
void PutLittle(Bytes& bytes, uint64_t value, int size) {
  // The lowest byte goes first: 36867, which is 0x9003, with size 2 appends 03 90.
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The offsets in the entries are built by hand from the layout of the tail, so a value added or
// resized in the middle moves everything after it.
TEST(ExactTiff, OrientationResolutionCameraAndDate) {
  // After the directory of 9 entries: two rationals, the make, the Exif directory and its
  // date.
  const uint64_t tail = TiffTailOffset(TiffForm::Little, 9);
  Bytes values;
  PutLittle(values, 300, 4), PutLittle(values, 1, 4);    // tail + 0: 300/1
  PutLittle(values, 1181, 4), PutLittle(values, 10, 4);  // tail + 8: 118.1 per cm
  // The explicit length keeps the zero byte in the text. The reader stops at that zero first and
  // then drops the two blanks before it.
  PutText(values, std::string_view("Maker  \0", 8));     // tail + 16, blanks dropped
  const uint64_t exif = tail + values.size();            // tail + 24
  PutLittle(values, 1, 2);                               // one entry
  PutLittle(values, 36867, 2), PutLittle(values, Ascii, 2), PutLittle(values, 20, 4);
  // The date starts after this directory's count (2 bytes), its one entry (12) and its next offset
  // (4), 18 bytes from the directory's start.
  PutLittle(values, exif + 2 + 12 + 4, 4);
  PutLittle(values, 0, 4);  // no next directory
  PutText(values, std::string_view("2019:07:04 12:30:05\0", 20));
  // There must be as many entries as the 9 given to TiffTailOffset above. The cases below change
  // the orientation and the unit by their places, 4 and 7, so the order matters too.
  const std::vector<ExactTiffEntry> entries = {
      {256, Short, 1, 8},           {257, Short, 1, 8},
      {271, Ascii, 8, tail + 16},   {272, Ascii, 4, 0x00334D},  // "M3"
      {274, Short, 1, 6},           {282, Rational, 1, tail},
      {283, Rational, 1, tail + 8}, {296, Short, 1, 3},  // centimetres
      {34665, Long, 1, exif}};
  const ExactFactsRecord cm = ExactBytes(TIF, TiffFile(TiffForm::Little, entries, values));
  ASSERT_TRUE(cm.Valid) << cm.Reason;
  EXPECT_EQ(cm.Orientation, 6u);
  EXPECT_EQ(cm.XDpi, 762.0);  // 300 per centimetre
  // 118.1 * 2.54 is 299.974, rounded to a hundredth.
  EXPECT_EQ(cm.YDpi, 299.97);
  EXPECT_EQ(cm.Make, "Maker");
  EXPECT_EQ(cm.Model, "M3");
  EXPECT_EQ(cm.Taken, "2019-07-04T12:30:05");
  // The Exif directory is reached through its tag, not through the chain, so it does not count as
  // a page.
  EXPECT_EQ(cm.Frames, 1u);

  struct Case {
    const char* name;
    uint64_t unit;
    uint16_t orientation;
    std::optional<double> xDpi;
    std::optional<uint32_t> shownOrientation;
  };
  const Case cases[] = {
      {"inches", 2, 1, 300.0, 1},
      {"no unit: no resolution in inches", 1, 8, std::nullopt, 8},
      {"unknown unit", 7, 9, std::nullopt, std::nullopt},  // nor an orientation beyond 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes its own copy, so no value carries over to the next.
    std::vector<ExactTiffEntry> changed = entries;
    changed[4].value = c.orientation;
    changed[7].value = c.unit;
    const ExactFactsRecord facts = ExactBytes(TIF, TiffFile(TiffForm::Little, changed, values));
    EXPECT_EQ(facts.XDpi, c.xDpi);
    EXPECT_EQ(facts.Orientation, c.shownOrientation);
  }
}

// Only the first 19 characters are matched against the form, so a fraction of a second is dropped.
// Blanks fail where a digit is due, and a date without a time is too short.
TEST(ExactTiff, DatesInIsoFormOrNone) {
  struct Case {
    const char* date;
    const char* iso;
  };
  const Case cases[] = {{"2019:07:04 12:30:05", "2019-07-04T12:30:05"},
                        {"2019:07:04 12:30:05.123", "2019-07-04T12:30:05"},
                        {"    :  :     :  :  ", ""},
                        {"2019-07-04", ""},
                        {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(IsoDateText(c.date), c.iso);
  }
}

// A file of pages directories, each of two entries, chained one after the other; next gives
// the offset that the last one points to (0: none).
Bytes Pages(int pages, uint32_t lastNext = 0) {
  Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  for (int page = 0; page < pages; ++page) {
    PutLittle(bytes, 2, 2);
    PutLittle(bytes, 256, 2), PutLittle(bytes, Short, 2), PutLittle(bytes, 1, 4);
    PutLittle(bytes, 8, 4);
    PutLittle(bytes, 257, 2), PutLittle(bytes, Short, 2), PutLittle(bytes, 1, 4);
    PutLittle(bytes, 8, 4);
    const bool last = page + 1 == pages;
    // The next directory starts right after this 4-byte field. On the first page 34 bytes are
    // written by now, so the field holds 38, and the one after that holds 68.
    PutLittle(bytes, last ? lastNext : bytes.size() + 4, 4);
  }
  return bytes;
}

// With no strip tables the file stays neither whole nor cut unless the chain itself breaks. A loop
// only ends the count, while a next directory that cannot be read whole marks the file as cut and
// still leaves it valid.
TEST(ExactTiff, PagesOfTheDirectoryChain) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t frames;
    std::optional<bool> complete;
  };
  // A count, two entries and a next offset make 30 bytes, so the directories stand at 8, 38 and
  // 68. The shortened file has 78 bytes: the third count can be read, but the 8 bytes after it do
  // not hold one entry.
  const uint32_t pageBytes = 2 + 2 * 12 + 4;
  const Case cases[] = {
      {"one page", Pages(1), 1, std::nullopt},
      {"three pages", Pages(3), 3, std::nullopt},
      {"a loop back to the first", Pages(3, 8), 3, std::nullopt},
      {"a loop to itself", Pages(2, 8 + pageBytes), 2, std::nullopt},
      {"the next one past the end", Pages(2, 5000), 2, false},
      {"the next one cut short", SizedTo(Pages(3), 8 + 2 * pageBytes + 10), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactFactsRecord facts = ExactBytes(TIF, c.bytes);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Frames, c.frames);
    EXPECT_EQ(facts.Complete, c.complete) << facts.Reason;
  }
}

TEST(ExactTiff, WholeWhenEveryStripLiesInside) {
  // Two strips of 100 bytes after the directory of 4 entries, their offsets and counts stored
  // after the directory as well.
  const uint64_t tail = TiffTailOffset(TiffForm::Little, 4);
  Bytes tables;
  // The two tables take 16 bytes, so the strips lie at tail + 16 and tail + 116 and the last one
  // ends at tail + 216, exactly the end of the file.
  PutLittle(tables, tail + 16, 4), PutLittle(tables, tail + 116, 4);
  PutLittle(tables, 100, 4), PutLittle(tables, 100, 4);
  const std::vector<ExactTiffEntry> entries = {
      {256, Short, 1, 8}, {257, Short, 1, 8}, {273, Long, 2, tail}, {279, Long, 2, tail + 8}};
  const Bytes whole = TiffFile(TiffForm::Little, entries, WithTail(tables, Bytes(200, 7)));
  const ExactFactsRecord facts = ExactBytes(TIF, whole);
  EXPECT_EQ(facts.Complete, true);
  // Taking 50 bytes away leaves both tables whole and cuts only the second strip, so the reason
  // can name the bytes needed.
  const ExactFactsRecord cut = ExactBytes(TIF, SizedTo(whole, whole.size() - 50));
  EXPECT_TRUE(cut.Valid);
  EXPECT_EQ(cut.Complete, false);
  EXPECT_EQ(cut.Reason, "cut: " + std::to_string(whole.size() - 50) + " of " +
                            std::to_string(whole.size()) + " bytes");
  // Only 4 of the 8 bytes of the offsets table are left. No strip's end can be worked out from
  // that, so the reason names the table instead of a number of bytes.
  const ExactFactsRecord noTable = ExactBytes(TIF, SizedTo(whole, tail + 4));
  EXPECT_TRUE(noTable.Valid);
  EXPECT_EQ(noTable.Complete, false);
  EXPECT_EQ(noTable.Reason, "cut: strip table past the end");
}

}  // namespace
}  // namespace qel
