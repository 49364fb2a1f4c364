#include "textutil/textutil.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

TEST(CaseMapping, LettersAndTheThreeUmlautPairsOnly) {
  // Upper and lower form of every pair, and characters that no direction maps.
  EXPECT_EQ(UpperText("abc xyz \x84\x94\x81").View(), "ABC XYZ \x8E\x99\x9A");
  EXPECT_EQ(LowerText("ABC XYZ \x8E\x99\x9A").View(), "abc xyz \x84\x94\x81");
  const std::string unmapped = "09 .-_@[`{\x82\x86\x87\xA4\xE1\x90";
  EXPECT_EQ(UpperText(unmapped).View(), unmapped);
  EXPECT_EQ(LowerText(unmapped).View(), unmapped);
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    SCOPED_TRACE(code);
    // Each direction undoes the other on the mapped pairs and leaves the rest alone.
    if (UpperChar(c) != c) {
      EXPECT_EQ(LowerChar(UpperChar(c)), c);
    }
    if (LowerChar(c) != c) {
      EXPECT_EQ(UpperChar(LowerChar(c)), c);
    }
  }
}

TEST(Trimming, OnlyBlanksAtTheirEnd) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"\ta ", "\ta ", "\ta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimLeft(c.text).View(), c.left);
    EXPECT_EQ(TrimRight(c.text).View(), c.right);
  }
}

TEST(Padding, CutsFromTheRightAndFillsWithBlanks) {
  struct Case {
    const char* text;
    int width;
    std::string left;   // PadLeft
    std::string right;  // PadRight
  };
  const Case cases[] = {
      {"abc", 5, "  abc", "abc  "},
      {"abcdef", 4, "abcd", "abcd"},
      {"abc", 0, "", ""},
      {"abc", -3, "", ""},
      {"", 3, "   ", "   "},
      {"x", 300, std::string(254, ' ') + "x", "x" + std::string(254, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << c.width);
    EXPECT_EQ(PadLeft(c.text, c.width).View(), c.left);
    EXPECT_EQ(PadRight(c.text, c.width).View(), c.right);
  }
}

TEST(Columns, TrimOnlyTheSideTheyAlignTo) {
  EXPECT_EQ(RightColumn(" 12 ", 6).View(), "    12");
  EXPECT_EQ(LeftColumn(" 12 ", 6).View(), "12    ");
  EXPECT_EQ(RightColumn("1234567", 6).View(), "123456");
  EXPECT_EQ(LeftColumn("  NAME", 8).View(), "NAME    ");
}

// Appending a column into a line gives what appending the column's text gives, also where
// the line fills up, the width is out of range or the text is longer than a text holds.
TEST(Columns, AppendedInPlaceAsTheirText) {
  const std::string longText = " " + std::string(300, 'x') + " ";
  const std::string_view texts[] = {"", " ", " 12 ", "1234567", "  NAME", longText};
  for (std::string_view text : texts) {
    for (int width : {-1, 0, 3, 6, 8, 255, 300}) {
      for (int before : {0, 10, 250, 255}) {
        SCOPED_TRACE(testing::Message()
                     << "text " << text.size() << " width " << width << " line " << before);
        Text line(std::string(before, '-'));
        Text left = line, right = line, expectedLeft = line, expectedRight = line;
        AppendLeftColumn(left, text, width);
        AppendRightColumn(right, text, width);
        expectedLeft.Append(LeftColumn(text, width).View());
        expectedRight.Append(RightColumn(text, width).View());
        EXPECT_EQ(left.View(), expectedLeft.View());
        EXPECT_EQ(right.View(), expectedRight.View());
      }
    }
  }
}

TEST(BoundedText, KeepsTheFirstCharactersOfALongerValue) {
  BoundedText<6> number("1048576");
  EXPECT_EQ(number.View(), "104857");
  EXPECT_FALSE(number.Append('x'));
  Text full(std::string(300, 'a'));
  EXPECT_EQ(full.Length(), 255);
  BoundedText<3> shortened(Text("abcdef"));
  EXPECT_EQ(shortened.View(), "abc");
}

// A default string_view has a null pointer; assigning it empties the text (and under the
// sanitizers shows that no null pointer reaches memcpy).
TEST(BoundedText, AnEmptyViewWithNoStorageEmptiesIt) {
  BoundedText<6> text("abc");
  text.Assign(std::string_view());
  EXPECT_TRUE(text.Empty());
}

}  // namespace
}  // namespace qel
