/*
 * Checks the number conversions at their edges: halves on both sides of zero, values beyond long
 * long, NaN, and texts that are a number only in part.
 */
#include "textutil/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

TEST(Numbers, Rounding) {
  struct Case {
    double x;
    long long rounded;
    long long truncated;
  };
  const Case cases[] = {{0.5, 1, 0},
                        {-0.5, -1, 0},
                        {2.5, 3, 2},
                        {1.4999, 1, 1},
                        {-2.7, -3, -2},
                        {0.0, 0, 0},
                        {123456.5, 123457, 123456},
                        {std::nan(""), 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RoundHalfAway(c.x), c.rounded);
    EXPECT_EQ(Truncate(c.x), c.truncated);
  }
  // Casting a double beyond the range of long long is undefined, so such values must come back as
  // the nearest limit.
  EXPECT_EQ(RoundHalfAway(1e300), std::numeric_limits<long long>::max());
  EXPECT_EQ(Truncate(-1e300), std::numeric_limits<long long>::min());
}

TEST(Numbers, RealFromText) {
  struct Case {
    const char* text;
    double value;
  };
  // The number must reach the last character, so "12x" and "12 " give 0. Only blanks are skipped
  // in front, not a tab, and 1e999 gives 0 rather than infinity because it is out of range for a
  // double.
  const Case cases[] = {{" 12", 12}, {"12x", 0},  {"", 0},       {"   ", 0}, {"-1.5", -1.5},
                        {"+2", 2},   {".5", 0.5}, {"1e3", 1000}, {"12 ", 0}, {"inf", 0},
                        {"nan", 0},  {"0x10", 0}, {"1e999", 0},  {"\t1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RealFromText(c.text), c.value);
  }
}

TEST(Numbers, DecimalTextAndRealOperations) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(-42), "-42");
  EXPECT_EQ(DecimalText(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_DOUBLE_EQ(NaturalLog(Exponential(2.0)), 2.0);
}

}  // namespace
}  // namespace qel
