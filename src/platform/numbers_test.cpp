/*
 * Checks number conversion, path splitting and the parameter list, mostly through tables of inputs
 * and expected results. Each table loop sets a trace with its input, so a failing row can be told
 * from the others. The tests share no state and can run in any order.
 */
#include "textutil/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/params.h"
#include "platform/paths.h"

namespace qel {
namespace {

TEST(Numbers, Rounding) {
  struct Case {
    double x;
    long long rounded;
    long long truncated;
  };
  // Halves go away from zero, so 2.5 gives 3 and -0.5 gives -1, while truncation drops the
  // fraction on either side. NaN gives 0 in both.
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
  // Values beyond the range of long long stop at its limits.
  EXPECT_EQ(RoundHalfAway(1e300), std::numeric_limits<long long>::max());
  EXPECT_EQ(Truncate(-1e300), std::numeric_limits<long long>::min());
}

TEST(Numbers, RealFromText) {
  struct Case {
    const char* text;
    double value;
  };
  // Leading spaces are accepted, but a leading tab or anything after the number makes the whole
  // text 0. So do words, hexadecimal and a value too large for a double.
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
  // The lowest value has no positive counterpart in long long, so negating it first would
  // overflow.
  EXPECT_EQ(DecimalText(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_DOUBLE_EQ(NaturalLog(Exponential(2.0)), 2.0);
  EXPECT_LE(MonotonicMillis(), MonotonicMillis());
}

TEST(SplitPath, Table) {
  struct Case {
    std::string path, directory, name, extension;
  };
  // The extension starts at the first dot after the last separator: "name.tar.gz" gives ".tar.gz",
  // and the dot in "a.b/c" belongs to the directory. A colon also separates, and the long row
  // shows that no part is cut.
  const Case cases[] = {
      {"C:\\PICS\\A.GIF", "C:\\PICS\\", "A", ".GIF"},
      {"pics/name.tar.gz", "pics/", "name", ".tar.gz"},
      {"a.b/c", "a.b/", "c", ""},
      {"a\\b/c.d", "a\\b/", "c", ".d"},
      {"C:x.gif", "C:", "x", ".gif"},
      {"noext", "", "noext", ""},
      {".hidden", "", "", ".hidden"},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
      {std::string(100, 'd') + "/" + std::string(40, 'n') + ".jpeg", std::string(100, 'd') + "/",
       std::string(40, 'n'), ".jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(ParameterList, DropsEmptyArgumentsAndConverts) {
  // Six arguments less the program name and two empty ones leave three. The two UTF-8 bytes of the
  // u with diaeresis become the single byte 0x81.
  const char* const argv[] = {"qel", "", "my pics", "\xC3\xBC.gif", "", "-g"};
  const ParameterList parameters(6, argv);
  ASSERT_EQ(parameters.Count(), 3);
  EXPECT_EQ(parameters.Text(1), "my pics");
  EXPECT_EQ(parameters.Text(2), "\x81.gif");
  EXPECT_EQ(parameters.Text(3), "-g");
  EXPECT_EQ(parameters.Text(0), "");
  EXPECT_EQ(parameters.Text(4), "");
}

}  // namespace
}  // namespace qel
