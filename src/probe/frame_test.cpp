/*
 * Tests the steps around the single probes: the minimum size, the emptying of the record, the size
 * in k, the ratio and the opening of files. The first tests work on bytes in memory, the last ones
 * on files in a temporary directory. Records are often reused or filled with old values on
 * purpose, because the frame empties the shown fields for each file but leaves a NotValid that is
 * already set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/search.h"
#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "probe/probe.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

TEST(ProbeFrame, ShortFileIsNotValidWithEveryFieldEmpty) {
  ImageInfoRecord info;
  info.SizeText = "77";
  info.InfoText = "old comment";
  info.WidthText = "12";
  // 17 bytes are one short of the TGA minimum. The fields are emptied before the size test, and
  // SizeText is written only after it, so nothing old or new remains.
  ProbeBytes(TGA, SizedTo(TgaHead(2, 640, 480, 24), 17), info);
  EXPECT_TRUE(info.NotValid);
  EXPECT_EQ(info.SizeText.View(), "");
  EXPECT_EQ(info.WidthText.View(), "");
  EXPECT_TRUE(info.InfoText.Empty());

  ImageInfoRecord exact;
  ProbeBytes(TGA, TgaHead(2, 640, 480, 24), exact);  // exactly the minimum size
  EXPECT_FALSE(exact.NotValid);
  EXPECT_EQ(exact.WidthText.View(), "640");
}

TEST(ProbeFrame, MinimumSizeOfEveryType) {
  for (int t = 0; t < ImageTypeCount; ++t) {
    ImageType type = static_cast<ImageType>(t);
    SCOPED_TRACE(TypeExt[type]);
    ImageInfoRecord info;
    // Zeros would fail some probes anyway; the empty SizeText shows that the size test refused the
    // file before its probe ran.
    ProbeBytes(type, Bytes(MinFileSize[type] - 1, 0), info);
    EXPECT_TRUE(info.NotValid);
    EXPECT_TRUE(info.SizeText.Empty());
  }
}

TEST(ProbeFrame, SizeInKAddsOneAfterTheDivision) {
  struct Case {
    size_t size;
    const char* text;
  };
  // The division cuts and then one is added, so an exact multiple counts one more: 1023 gives 0 +
  // 1, 1024 gives 1 + 1.
  const Case cases[] = {{18, "1"}, {1023, "1"}, {1024, "2"}, {2047, "2"}, {2048, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes");
    ImageInfoRecord info;
    ProbeBytes(TGA, SizedTo(TgaHead(2, 1, 1, 8), c.size), info);
    EXPECT_EQ(info.SizeText.View(), c.text);
  }
  EXPECT_EQ(SizeInK(0), 1u);
  // One byte below the multiple gives 999997 + 1. The next byte reaches 999999, the largest value
  // the six-character text holds, and larger sizes stay there.
  EXPECT_EQ(SizeInK(999998ull * 1024 - 1), 999998u);
  EXPECT_EQ(SizeInK(999998ull * 1024), 999999u);
  EXPECT_EQ(SizeInK(65535ull * 1024), 65536u);  // no 16-bit wrap
  EXPECT_EQ(SizeInK(UINT64_MAX), 999999u);      // saturates, never a cut wrong number
}

TEST(ProbeFrame, NeverClearsNotValid) {
  ImageInfoRecord info;
  // The frame only ever sets this flag, so a caller that reuses a record has to clear it before
  // the next file.
  info.NotValid = true;
  ProbeBytes(GIF, GifHead("87a", 10, 10, 0), info);
  EXPECT_TRUE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "10");  // the probe ran all the same
}

TEST(ProbeFrame, RatioStepOnlyForRatioTypesAndValidFiles) {
  ImageInfoRecord info;
  // Old values make the check meaningful: FLI gets no ratio step, so only the emptying at the
  // start can remove them.
  info.Ratio = 42;
  info.RatioText = "42";
  ProbeBytes(FLI, FlicHead(FliMagic, 1, 320, 200), info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.RatioText.View(), "");
  EXPECT_EQ(info.Ratio, 0);

  ProbeBytes(GIF, WithTail(Bytes{'X'}, "IF87a......"), info);  // not valid: no ratio step
  EXPECT_TRUE(info.NotValid);
  EXPECT_EQ(info.RatioText.View(), "");

  // Reset by hand, as the GIF refused above left it set and the next probe would not clear it.
  info.NotValid = false;
  // No pixels still give a raw size of 1 because of the added one. The file size is 1 as well, so
  // the ratio is (1 - 1 / 1) * 100 = 0.
  ProbeBytes(TGA, TgaHead(0, 0, 0, 0), info);  // 18 zero bytes
  EXPECT_EQ(info.RawText.View(), "1");
  EXPECT_EQ(info.SizeText.View(), "1");
  EXPECT_EQ(info.RatioText.View(), "0");
}

// A list line shows only what its own file holds: no field is carried from one file to the
// next, whatever the types.
TEST(ProbeFrame, EveryShownFieldEmptiedForEveryFile) {
  // One record passes through all the files below, so their order is part of the test.
  ImageInfoRecord info;
  ProbeBytes(GIF, GifFile("89a", 320, 200, 0xF7, {"a comment"}), info);
  ASSERT_EQ(info.WidthText.View(), "320");
  Bytes progressive = JpegBytes(640, 480);
  progressive[159] = 0xC2;  // a progressive frame header, which the walk does not read
  ProbeBytes(JPG, progressive, info);
  // The file is accepted, so the empty size comes from the emptying before the probe and not from
  // a refusal.
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "");
  EXPECT_EQ(info.HeightText.View(), "");
  EXPECT_EQ(info.InfoText.View(), "");
  EXPECT_EQ(info.Width, 0);

  // These two fill the frames, size and colour texts in turn, so each field checked after the TIFF
  // has held a value from an earlier file.
  ProbeBytes(FLI, FlicHead(FliMagic, 9, 64, 48), info);
  ProbeBytes(GIF, GifHead("87a", 37, 23, 0xF7), info);
  ProbeBytes(TIF, TiffBytes({ShortEntry(700, 1), ShortEntry(701, 1)}), info);  // no size tags
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.WidthText.View(), "");
  EXPECT_EQ(info.HeightText.View(), "");
  EXPECT_EQ(info.ColorsText.View(), "");
  EXPECT_EQ(info.FramesText.View(), "");
}

TEST(ProbeFrame, InfoTextEmptiedForEveryFile) {
  ImageInfoRecord info;
  ProbeBytes(GIF, GifFile("89a", 1, 1, 0, {"a comment"}), info);
  EXPECT_EQ(info.InfoText.View(), "a comment");
  ProbeBytes(BMP, BmpHead(1, 1, 8), info);
  EXPECT_TRUE(info.InfoText.Empty());
}

TEST(ProbeImage, FilesThatCannotBeReadAreNotValid) {
  TempDir dir;
  ASSERT_EQ(std::system(("mkfifo '" + dir.File("pipe.gif") + "'").c_str()), 0);
  const std::string names[] = {dir.File("missing.gif"), dir.Path(), dir.File("pipe.gif")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A new record for each name: NotValid stays set once it is true, so a shared record would let
    // the later names pass untested.
    ImageInfoRecord info;
    info.SizeText = "5";
    info.InfoText = "old";
    ProbeImage(GIF, name, info);
    EXPECT_TRUE(info.NotValid);
    EXPECT_EQ(info.SizeText.View(), "");
    EXPECT_TRUE(info.InfoText.Empty());
  }
}

TEST(ProbeImage, ReadsAFileOnDisk) {
  TempDir dir;
  // Large enough that the comment lies in another block than the header.
  Bytes gif = GifFile("89a", 640, 480, 0xF7, {"made on disk"}, 10000);
  ASSERT_TRUE(WriteBytesFile(dir.File("a.gif"), gif));
  ImageInfoRecord info;
  ProbeImage(GIF, dir.File("a.gif"), info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.SizeText.View(), std::to_string(gif.size() / 1024 + 1));
  EXPECT_EQ(info.WidthText.View(), "640");
  // The low three bits of 0xF7 are 7, plus one makes 8 bits, hence 256 colours and a raw size of
  // 301 k.
  EXPECT_EQ(info.ColorsText.View(), "256");
  EXPECT_EQ(info.RawText.View(), "301");
  EXPECT_EQ(info.InfoText.View(), "made on disk");
  EXPECT_EQ(info.RatioText.View(), "96");  // 11 k of 301 k
}

// A file a directory search found is opened inside the directory being read; with no current
// match there is nothing to open.
TEST(ProbeFoundImage, ProbesTheFileTheSearchFound) {
  TempDir dir;
  ASSERT_TRUE(WriteBytesFile(dir.File("a.gif"), GifFile("89a", 640, 480, 0xF7, {"found"}, 10000)));
  DirectorySearch search;
  // The pattern is in capitals and the file name in small letters, so the search has to ignore
  // case, and HostName has to give the name as it stands on disk for the open to succeed.
  ASSERT_TRUE(search.First(dir.File("*.GIF")));
  ImageInfoRecord found, named;
  ProbeFoundImage(GIF, search.DirectoryFd(), search.HostName(), found);
  // The same file probed by its full path serves as the reference for the ratio.
  ProbeImage(GIF, dir.File("a.gif"), named);
  EXPECT_FALSE(found.NotValid);
  EXPECT_EQ(found.WidthText.View(), "640");
  EXPECT_EQ(found.InfoText.View(), "found");
  EXPECT_EQ(found.RatioText.View(), named.RatioText.View());

  // The only match is used up here. What the search hands over afterwards must make the open fail,
  // which marks the record not valid.
  EXPECT_FALSE(search.Next());
  ImageInfoRecord none;
  ProbeFoundImage(GIF, search.DirectoryFd(), search.HostName(), none);
  EXPECT_TRUE(none.NotValid);
}

}  // namespace
}  // namespace qel
