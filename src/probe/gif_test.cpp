#include <gtest/gtest.h>

#include <string>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"
#include "support/probe_bytes.h"

namespace qel {
namespace {

std::string Text(const Bytes& bytes, size_t from, size_t to) {  // bytes [from, to)
  return std::string(bytes.begin() + from, bytes.begin() + to);
}

TEST(GifProbe, DepthFromFlags) {
  struct Case {
    uint8_t flags;
    const char* colors;
    const char* raw;
  };
  const Case cases[] = {
      {0xF7, "256", "301"}, {0x80, "2", "39"}, {0x00, "2", "39"}, {0x03, "16", "151"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
    ImageInfoRecord info;
    ProbeBytes(GIF, GifHead("87a", 640, 480, c.flags), info);
    ASSERT_FALSE(info.NotValid);
    EXPECT_EQ(info.CompText.View(), "87a");
    EXPECT_EQ(info.Width, 640);
    EXPECT_EQ(info.HeightText.View(), "480");
    EXPECT_EQ(info.ColorsText.View(), c.colors);
    EXPECT_EQ(info.RawText.View(), c.raw);
  }
}

TEST(GifProbe, VersionIsTheMiddleByteOnly) {
  ImageInfoRecord info;
  ProbeBytes(GIF, GifHead("x7y", 65535, 1, 0), info);
  EXPECT_EQ(info.CompText.View(), "87a");
  EXPECT_EQ(info.WidthText.View(), "65535");
  ProbeBytes(GIF, GifHead("8Za", 1, 1, 0), info);
  EXPECT_FALSE(info.NotValid);
  EXPECT_EQ(info.CompText.View(), "8Za");
}

TEST(GifProbe, BadSignatureLeavesEveryFieldEmpty) {
  for (size_t broken : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "byte " << broken);
    ImageInfoRecord info;
    ProbeBytes(GIF, GifHead("89a", 100, 100, 0), info);
    Bytes bytes = GifHead("87a", 640, 480, 0xF7);
    bytes[broken] = 'g';
    ProbeBytes(GIF, bytes, info);
    EXPECT_TRUE(info.NotValid);
    EXPECT_EQ(info.CompText.View(), "");
    EXPECT_EQ(info.WidthText.View(), "");
    EXPECT_EQ(info.ColorsText.View(), "");
  }
}

TEST(GifProbe, CommentNearTheEnd) {
  const std::string twenty = "twenty characters...";
  const std::string full(255, 'c');
  struct Case {
    const char* name;
    Bytes bytes;
    std::string info;
  };
  const Case cases[] = {
      {"one comment", GifFile("89a", 64, 64, 0xF7, {twenty}), twenty},
      {"two comments", GifFile("89a", 64, 64, 0xF7, {"first", "second"}), "second"},
      {"87a holds one too", GifFile("87a", 64, 64, 0xF7, {twenty}), ""},
      {"no comment", GifFile("89a", 64, 64, 0xF7), ""},
      {"long comment", GifFile("89a", 64, 64, 0, {full}), ""},  // its marker is too far back
      {"short file", GifFile("89a", 1, 1, 0, {"hello"}, 0), "hello"},
      {"empty comment", GifFile("89a", 64, 64, 0, {""}), ""},  // marker at position 252
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfoRecord info;
    ProbeBytes(GIF, c.bytes, info);
    ASSERT_FALSE(info.NotValid);
    EXPECT_EQ(info.InfoText.View(), c.info);
  }
}

TEST(GifProbe, LastMarkerInTheLast256BytesWins) {
  // Three markers among the last 256 of 400 bytes: only the last one counts, and the text runs
  // to the third-to-last byte of the file whatever stands there.
  Bytes bytes = SizedTo(GifHead("89a", 8, 8, 0), 400, 'x');
  for (size_t at : {200, 300}) {
    bytes[at] = 0x00;
    bytes[at + 1] = 0x21;
    bytes[at + 2] = 0xFE;
    bytes[at + 3] = 5;
  }
  bytes[160] = 0x00;  // and one more, earlier
  bytes[161] = 0x21;
  bytes[162] = 0xFE;
  ImageInfoRecord info;
  ProbeBytes(GIF, bytes, info);
  EXPECT_EQ(info.InfoText.View(), Text(bytes, 304, 398));
}

TEST(GifProbe, MarkerPositionsNearTheEnd) {
  // Position p of the collected text is the byte at (size - 257 + p).
  struct Case {
    int position;
    size_t kept;
  };
  const Case cases[] = {{1, 250}, {250, 1}, {251, 0}, {253, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "marker at " << c.position);
    Bytes bytes = SizedTo(GifHead("89a", 8, 8, 0), 1000, 'x');
    size_t at = bytes.size() - 257 + c.position;
    bytes[at] = 0x00;
    bytes[at + 1] = 0x21;
    bytes[at + 2] = 0xFE;
    ImageInfoRecord info;
    ProbeBytes(GIF, bytes, info);
    EXPECT_EQ(info.InfoText.View(), Text(bytes, at + 4, at + 4 + c.kept));
  }
}

TEST(GifProbe, ShortFileCollectsFromItsFirstByte) {
  struct Case {
    size_t size;
    size_t marker;  // offset of the marker's zero byte
  };
  // 256 bytes: the collection is the whole file but its last byte. Shorter: the same, from
  // the first byte on, so a marker right after the header is found.
  const Case cases[] = {{256, 11}, {256, 100}, {40, 11}, {17, 11}, {16, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, marker at " << c.marker);
    Bytes bytes = SizedTo(GifHead("89a", 8, 8, 0), c.size, 'y');
    bytes[c.marker] = 0x00;
    bytes[c.marker + 1] = 0x21;
    bytes[c.marker + 2] = 0xFE;
    ImageInfoRecord info;
    ProbeBytes(GIF, bytes, info);
    ASSERT_FALSE(info.NotValid);
    size_t from = c.marker + 4;
    size_t to = c.size - 2;  // up to the third-to-last byte
    EXPECT_EQ(info.InfoText.View(), from < to ? Text(bytes, from, to) : "");
  }
  ImageInfoRecord smallest;
  ProbeBytes(GIF, GifHead("89a", 8, 8, 0), smallest);  // 11 bytes: nothing to find
  EXPECT_FALSE(smallest.NotValid);
  EXPECT_TRUE(smallest.InfoText.Empty());
}

}  // namespace
}  // namespace qel
