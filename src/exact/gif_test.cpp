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
    EXPECT_EQ(facts.Complete, false);
    EXPECT_EQ(facts.Reason,
              "cut after " + std::to_string(c.frames) + (c.frames == 1 ? " frame" : " frames"));
  }
  EXPECT_EQ(ExactBytes(GIF, whole).Complete, true);
  Bytes stray = whole;
  stray.back() = 0x99;  // no trailer, a byte that starts no block
  const ExactFactsRecord facts = ExactBytes(GIF, stray);
  EXPECT_TRUE(facts.Valid);
  EXPECT_EQ(facts.Complete, false);
  EXPECT_EQ(facts.Reason, "damaged: no block at byte " + std::to_string(stray.size() - 1));
}

// A graphic control extension with a delay in hundredths of a second.
Bytes Delay(uint16_t hundredths) {
  Bytes bytes = {0x21, 0xF9, 4, 0};
  PutWord(bytes, hundredths);
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// An application extension of the id given (11 bytes) with a loop count sub-block.
Bytes Looping(std::string_view id, uint16_t loops) {
  Bytes bytes = {0x21, 0xFF, 11};
  PutText(bytes, id);
  bytes.insert(bytes.end(), {3, 1});
  PutWord(bytes, loops);
  bytes.push_back(0);
  return bytes;
}

TEST(ExactGif, DurationFromTheDelaysAndLoopsFromTheNetscapeBlock) {
  struct Case {
    const char* name;
    std::vector<Bytes> blocks;
    std::optional<uint64_t> duration;
    std::optional<uint32_t> loops;
  };
  const Bytes image = GifImage(false);
  const Case cases[] = {
      {"forever", {Looping("NETSCAPE2.0", 0), Delay(10), image, Delay(25), image}, 350, 0},
      {"three plays", {Looping("ANIMEXTS1.0", 3), Delay(7), image, image}, 70, 3},
      {"no delays, no loop block", {image, image, image}, 0, std::nullopt},
      {"one frame: no animation", {Looping("NETSCAPE2.0", 0), Delay(50), image}, std::nullopt, 0},
      {"another application",
       {Looping("XMP DataXMP", 5), Delay(10), image, image},
       100,
       std::nullopt},
      // A delay counts for the image it comes before; one after the last image counts not.
      {"a delay at the end", {image, image, Delay(99)}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = GifScreen("89a", 4, 4, 0);
    for (const Bytes& block : c.blocks) bytes = WithTail(bytes, block);
    bytes.push_back(0x3B);
    const ExactFactsRecord facts = ExactBytes(GIF, bytes);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Complete, true);
    EXPECT_EQ(facts.DurationMs, c.duration);
    EXPECT_EQ(facts.Loops, c.loops);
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
