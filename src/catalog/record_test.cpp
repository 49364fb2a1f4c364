// The conversions every writer shares: paths, file texts and times.
#include "catalog/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace qel {
namespace {

TEST(PathText, ValidUtf8KeptEverythingElseEscaped) {
  struct Case {
    std::string host, text;
  };
  // The malformed cases pin down that each bad byte is escaped singly, while "WOW!!/a!" shows that
  // only the "!" directly before a "/" changes.
  const Case cases[] = {
      {"dir/a.gif", "dir/a.gif"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.gif", "\xE6\x97\xA5\xE6\x9C\xAC.gif"},  // 日本
      {"a\xFF.gif", "a\\xFF.gif"},
      {"back\\slash", "back\\\\slash"},
      {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"cut\xE6\x97", "cut\\xE6\\x97"},              // a character cut short
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // four bytes
      {"line\nend\x01", "line\nend\x01"},            // control bytes are the writers' to escape
      {"WOW!/a.gif", "WOW\\x21/a.gif"},              // a folder's name is no archive's boundary
      {"WOW!!/a!", "WOW!\\x21/a!"},
      {"wow!.gif", "wow!.gif"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so the trace tells which case failed.
    SCOPED_TRACE(c.host);
    EXPECT_EQ(PathText(c.host), c.text);
  }
}

TEST(PathText, DifferentPathsNeverMeet) {
  // The texts that could stand for one another: an escape written out, and the byte itself.
  const std::string hosts[] = {"a\xFF", "a\\xFF",  "a\\\\xFF", "a\\",      "a\\\\",
                               "a\xC3", "a\xC3\\", "a!/b",     "a\\x21/b", "a\\\\x21/b"};
  // Equal texts collapse in the set, so any two hosts that met would make its size smaller than
  // the number of hosts. The hosts themselves must therefore all differ.
  std::set<std::string> texts;
  for (const std::string& host : hosts) texts.insert(PathText(host));
  EXPECT_EQ(texts.size(), std::size(hosts));
}

TEST(FileText, Utf8KeptElseCodePage437) {
  struct Case {
    std::string bytes, text;
  };
  // The last case gives explicit lengths because it holds a zero byte, which would end a plain
  // literal. It grows from 5 bytes to 6, as 0xFF becomes the two bytes C2 A0.
  const Case cases[] = {
      {"Made by GIMP", "Made by GIMP"},
      {"caf\xC3\xA9\r\nline", "caf\xC3\xA9\r\nline"},
      {"caf\x82", "caf\xC3\xA9"},                // 0x82 is é in code page 437
      {"\x1B[31m\xB0", "\x1B[31m\xE2\x96\x91"},  // controls stay, 0xB0 is ░
      {std::string("a\0b\x7F\xFF", 5), std::string("a\0b\x7F\xC2\xA0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FileText(c.bytes), c.text);
  }
}

TEST(UtcText, CalendarAndSecondsBeforeTheEpoch) {
  struct Case {
    int64_t nanoseconds;
    const char* text;
  };
  // 999999999 and -1 lie on either side of the epoch and show rounding down, not toward zero.
  // 2000-02-29 is the last day of a 400-year era, where the year formula is most easily off by
  // one.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999999999, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400LL * 1000000000, "2000-02-29T00:00:00Z"},
      {1798138509LL * 1000000000 + 5, "2026-12-24T18:55:09Z"},
      {4102444799LL * 1000000000, "2099-12-31T23:59:59Z"},
      {-2208988800LL * 1000000000, "1900-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UtcText(c.nanoseconds), c.text);
  }
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(MakeRecord, RatioToAHundredthAndNeverMinusZero) {
  struct Case {
    double ratio;
    double written;
  };
  // Halves round away from zero: -0.005 becomes -0.01 and 12.345 becomes 12.35, while -0.004 would
  // end as -0.0 without the correction.
  const Case cases[] = {{-0.004, 0}, {-0.0, 0}, {0.004, 0}, {-0.005, -0.01}, {12.345, 12.35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    ExactFactsRecord facts;
    facts.Valid = true;
    facts.Ratio = c.ratio;
    const CatalogRecord record = MakeRecord("a.gif", Format::GIF, facts, 0);
    // An ASSERT, since the lines after it dereference the optional.
    ASSERT_TRUE(record.Ratio.has_value());
    EXPECT_DOUBLE_EQ(*record.Ratio, c.written);
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(*record.Ratio) && *record.Ratio == 0);
  }
}

TEST(MakeRecord, TheNewFactsAsTheReadersGaveThem) {
  ExactFactsRecord facts;
  facts.Valid = true;
  // Valid and cut at once: MakeRecord passes on both facts and the reason without deriving one
  // from another.
  facts.Complete = false;
  facts.Reason = "cut: 1 of 2 bytes";
  facts.Orientation = 6;
  facts.XDpi = 300;
  facts.YDpi = 299.97;
  facts.Make = "Caf\x82";  // code page 437 bytes, as other texts of the file
  facts.Model = "M";
  facts.Taken = "2019-07-04T12:30:05";
  facts.DurationMs = 1500;
  // Zero is a fact here and must arrive as a present 0, not as an absent value.
  facts.Loops = 0;
  const CatalogRecord record = MakeRecord("a.jpg", Format::JPG, facts, 0);
  // An empty optional does not equal false, so this also fails if the fact was lost.
  EXPECT_EQ(record.Complete, false);
  EXPECT_EQ(record.Reason, "cut: 1 of 2 bytes");
  EXPECT_EQ(record.Orientation, 6u);
  EXPECT_EQ(record.XDpi, 300.0);
  EXPECT_EQ(record.YDpi, 299.97);
  EXPECT_EQ(record.Make, "Caf\xC3\xA9");
  EXPECT_EQ(record.Model, "M");
  EXPECT_EQ(record.Taken, "2019-07-04T12:30:05");
  EXPECT_EQ(record.DurationMs, 1500u);
  EXPECT_EQ(record.Loops, 0u);
}

}  // namespace
}  // namespace qel
