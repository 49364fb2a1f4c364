// The GIF reader: screen and depth, the block walk that counts images and gathers comments.
#include <gtest/gtest.h>

#include "exact/exact_formats.h"
#include "support/exact_bytes.h"

namespace qel {
namespace {

// An image descriptor with an optional local table of 4 entries and one data sub-block.
Bytes GifImage(bool localTable) {
  Bytes bytes = {0x2C, 0, 0, 0, 0, 4, 0, 4, 0};
  bytes.push_back(localTable ? 0x81 : 0x00);
  if (localTable) bytes.insert(bytes.end(), 12, 0x21);  // colour bytes that look like blocks
  bytes.insert(bytes.end(), {2, 3, 0x21, 0xFE, 0x3B, 0});
  return bytes;
}

// The 13-byte header: GifHead's 11 bytes, background colour and aspect ratio.
Bytes GifScreen(std::string_view version, uint16_t width, uint16_t height, uint8_t flags) {
  return WithTail(GifHead(version, width, height, flags), Bytes{0, 0});
}

// A graphic control extension.
const Bytes GraphicControl = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};

Bytes TwoFramesThreeComments() {
  Bytes bytes = GifScreen("89a", 300, 200, 0x81);
  bytes.insert(bytes.end(), 12, 0);  // global table of 4 entries
  bytes = WithTail(bytes, GifComment("first"));
  bytes = WithTail(bytes, GraphicControl);
  bytes = WithTail(bytes, GifImage(true));
  // One comment in two sub-blocks, then one after the last image.
  bytes = WithTail(bytes, Bytes{0x21, 0xFE, 2, 'a', 'b', 3, 'c', 'd', 'e', 0});
  bytes = WithTail(bytes, GifImage(false));
  bytes = WithTail(bytes, GifComment("last"));
  bytes.push_back(0x3B);
  return bytes;
}

TEST(ExactGif, CountsImagesAndJoinsEveryComment) {
  const ExactFactsRecord facts = ExactBytes(GIF, TwoFramesThreeComments());
  ASSERT_TRUE(facts.Valid) << facts.Reason;
  EXPECT_EQ(facts.Version, "89a");
  EXPECT_EQ(facts.Width, 300u);
  EXPECT_EQ(facts.Height, 200u);
  EXPECT_EQ(facts.Bits, 2u);
  EXPECT_EQ(facts.Colors, 4u);
  EXPECT_EQ(facts.Frames, 2u);
  EXPECT_EQ(facts.Comment, "first\r\nabcde\r\nlast");
  EXPECT_EQ(facts.Compression, "LZW");
  EXPECT_EQ(facts.Content.Image, GIF);
}

TEST(ExactGif, NothingAfterTheTrailerIsRead) {
  Bytes bytes = WithTail(GifScreen("87a", 4, 4, 0), GifImage(false));
  bytes.push_back(0x3B);
  bytes = WithTail(bytes, GifComment("after the end"));
  bytes = WithTail(bytes, GifImage(false));
  const ExactFactsRecord facts = ExactBytes(GIF, bytes);
  ASSERT_TRUE(facts.Valid);
  EXPECT_EQ(facts.Frames, 1u);
  EXPECT_EQ(facts.Comment, "");
}

TEST(ExactGif, AFileCutShortKeepsWhatWasWhole) {
  const Bytes whole = TwoFramesThreeComments();
  struct Case {
    size_t cut;  // bytes taken off the end
    uint32_t frames;
    const char* comment;
  };
  const Case cases[] = {
      {1, 2, "first\r\nabcde\r\nlast"},  // only the trailer is missing
      {4, 2, "first\r\nabcde\r\nla"},    // the last comment cut inside its sub-block
      {12, 1, "first\r\nabcde"},         // the second image cut short: not counted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    const ExactFactsRecord facts = ExactBytes(GIF, SizedTo(whole, whole.size() - c.cut));
    ASSERT_TRUE(facts.Valid);
    EXPECT_EQ(facts.Frames, c.frames);
    EXPECT_EQ(facts.Comment, c.comment);
  }
}

TEST(ExactGif, CommentsAreCutAtTheirLimit) {
  Bytes bytes = GifScreen("89a", 4, 4, 0);
  bytes.insert(bytes.end(), {0x21, 0xFE});
  for (int i = 0; i < 300; ++i) {  // 300 sub-blocks of 255 bytes: more than the limit
    bytes.push_back(255);
    bytes.insert(bytes.end(), 255, 'x');
  }
  bytes.push_back(0);
  bytes = WithTail(bytes, GifImage(false));
  const ExactFactsRecord facts = ExactBytes(GIF, bytes);
  EXPECT_EQ(facts.Comment.size(), MaxCommentBytes);
  EXPECT_EQ(facts.Frames, 1u);  // the walk goes on past the cut comment
}

TEST(ExactGif, NotValid) {
  struct Case {
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {{'G', 'I', 'F'}, "file too short"},
      {SizedTo(GifHead("89a", 4, 4, 0), 10), "cut short in the header"},
      {GifFile("88a", 4, 4, 0), "unknown GIF version"},
      {WithTail(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Bytes(40, 0)),
       "no GIF signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ExactFactsRecord facts = ExactBytes(GIF, c.bytes);
    EXPECT_FALSE(facts.Valid);
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

}  // namespace
}  // namespace qel
