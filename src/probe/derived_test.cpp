/*
 * Checks the derived texts and numbers against fixed tables. The rows sit on the edges: where six
 * characters cut a text, where the colour count changes its method, and where rounding turns.
 * CompressionRatio takes its input from the record's texts, so its rows hold strings.
 */
#include "probe/derived.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(ColorCount, PowerOfTwoCutToSixDigits) {
  struct Case {
    int bits;
    const char* text;
  };
  // 20 bits give 1048576, cut to 104857. 126 is the last count worked out through the exponential
  // and 127 the first through the logarithm: 127 * log10 2 is about 38.2308, and 10 to the power
  // of 5.2308 begins 170141.
  const Case cases[] = {{0, "1"},        {1, "2"},        {8, "256"},       {14, "16384"},
                        {19, "524288"},  {20, "104857"},  {24, "167772"},   {126, "850705"},
                        {127, "170141"}, {300, "203703"}, {1024, "179769"}, {65535, "100176"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits);
    EXPECT_EQ(ColorCount(c.bits).View(), c.text);
  }
}

TEST(DepthText, CountBelowFifteenBitsElseBits) {
  struct Case {
    int bits;
    const char* text;
  };
  // For 65025 only the blank of " Bit" still fits into six characters, so the text ends in a
  // space.
  const Case cases[] = {{1, "2"},        {14, "16384"},    {15, "15 Bit"}, {16, "16 Bit"},
                        {24, "24 Bit"},  {32, "32 Bit"},   {99, "99 Bit"}, {100, "100 Bi"},
                        {255, "255 Bi"}, {65025, "65025 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits);
    EXPECT_EQ(DepthText(c.bits).View(), c.text);
  }
}

TEST(RawSizeInK, RoundsHalvesUpAndAddsOne) {
  struct Case {
    uint16_t width, height;
    int bits, header;
    uint64_t k;
  };
  // For 640 x 480 x 8 the sum is 2457600 + 144 + 4096 = 2461840, which div 8192 is 300, plus 1 is
  // 301. In the third row 3952 + 144 + 4096 is exactly 8192, so the half rounds up.
  const Case cases[] = {
      {640, 480, 8, 18, 301},
      {640, 480, 24, 50, 901},
      {247, 2, 8, 18, 2},  // exactly one half
      {0, 0, 0, 50, 1},
      {65535, 65535, 65535, 8, 34358165529},  // no overflow with the largest fields
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    EXPECT_EQ(RawSizeInK(c.width, c.height, c.bits, c.header), c.k);
  }
}

TEST(TextToReal, NumbersOnlyAsAWhole) {
  EXPECT_EQ(TextToReal("301"), 301.0);
  EXPECT_EQ(TextToReal("  12"), 12.0);
  EXPECT_EQ(TextToReal("12x"), 0.0);
  EXPECT_EQ(TextToReal(""), 0.0);
}

TEST(CompressionRatio, RoundsHalvesAwayFromZeroAndKeepsTheSign) {
  struct Case {
    const char* size;
    const char* raw;
    double ratio;
    const char* text;
  };
  // 202 against 201 gives about -0.498, which rounds to 0 but keeps its sign in the text. Ratio
  // itself stays unrounded in each row.
  const Case cases[] = {
      {"150", "301", (1 - 150.0 / 301) * 100, "50"},
      {"1", "8", 87.5, "88"},
      {"5", "5", 0, "0"},
      {"10", "8", -25, "-25"},
      {"202", "201", (1 - 202.0 / 201) * 100, "-0"},
      {"999999", "1", -99999800, "-99999"},  // cut to six characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " of " << c.raw);
    ImageInfoRecord info;
    info.SizeText = c.size;
    info.RawText = c.raw;
    CompressionRatio(info);
    EXPECT_DOUBLE_EQ(info.Ratio, c.ratio);
    EXPECT_EQ(info.RatioText.View(), c.text);
  }
}

TEST(CompressionRatio, EmptyRawSizeIsNoSaving) {
  ImageInfoRecord info;
  // RawText is left unset and counts as 0, so the guard gives 0 instead of dividing 3 by it.
  info.SizeText = "3";
  CompressionRatio(info);
  EXPECT_EQ(info.Ratio, 0.0);
  EXPECT_EQ(info.RatioText.View(), "0");
}

}  // namespace
}  // namespace qel
