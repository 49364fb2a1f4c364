#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace qel {
namespace {

TEST(CodePage, HostNamesRoundTrip) {
  struct Case {
    std::string host;
    std::string cp437;
  };
  const Case cases[] = {
      {"plain.gif", "plain.gif"},
      {"\xC3\xBC.gif", "\x81.gif"},                  // ü
      {"\xC3\x84\xC3\x96\xC3\x9C", "\x8E\x99\x9A"},  // ÄÖÜ
      {"\xC2\xA0", "\xFF\xFF"},                      // U+00A0 itself
      {"\xC2\xA0u41;", "\xFF\xFFu41;"},              // U+00A0 before escape-like text
      {"\xE6\x97\xA5\xE6\x9C\xAC.gif", "\xFFu65E5;\xFFu672C;.gif"},  // 日本
      {"\xF0\x9F\x98\x80", "\xFFu1F600;"},                           // beyond the 16-bit plane
      {"\xC2\x85", "\xFFu85;"},                                      // a C1 control
      {"\xE2\x98\xBA", "\xFFu263A;"},                        // ☺ is only the screen's 0x01
      {"\xC2\xB6", "\xFFuB6;"},                              // ¶ likewise (0x14)
      {"\x01\x1B\x7F", "\x01\x1B\x7F"},                      // host controls stay controls
      {"bad\xE6\x97.gif", "bad\xFFxE6\xFFx97.gif"},          // cut-off character
      {"\xFF", "\xFFxFF"},                                   // never valid in UTF-8
      {"\xC0\x80", "\xFFxC0\xFFx80"},                        // overlong form
      {"\xED\xA0\x80", "\xFFxED\xFFxA0\xFFx80"},             // a surrogate
      {"\xF4\x90\x80\x80", "\xFFxF4\xFFx90\xFFx80\xFFx80"},  // above U+10FFFF
      {"\xE2\x96\x91\xE2\x96\xA0", "\xB0\xFE"},              // ░■
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << testing::PrintToString(c.host));
    EXPECT_EQ(HostToCp437(c.host), c.cp437);
    EXPECT_EQ(Cp437ToHost(c.cp437), c.host);
  }
}

TEST(CodePage, EscapesAreReadInEitherCaseAndBadOnesArePlainNoBreakSpaces) {
  struct Case {
    std::string cp437;
    std::string host;
  };
  const Case cases[] = {
      {"\xFFU65E5;", "\xE6\x97\xA5"},  // as an upper-cased name shows it
      {"\xFFu65e5;", "\xE6\x97\xA5"},
      {"\xFFXe6", "\xE6"},
      {"\xFF", "\xC2\xA0"},
      {"a\xFF", "a\xC2\xA0"},
      {"\xFFu;", "\xC2\xA0u;"},                // no digits
      {"\xFFu65E5", "\xC2\xA0u65E5"},          // no ';'
      {"\xFFu1234567;", "\xC2\xA0u1234567;"},  // too many digits
      {"\xFFuD800;", "\xC2\xA0uD800;"},        // a surrogate is no character
      {"\xFFu110000;", "\xC2\xA0u110000;"},
      {"\xFFu41;", "\xC2\xA0u41;"},  // ASCII is never escaped
      {"\xFFx41", "\xC2\xA0x41"},    // nor is an ASCII byte
      {"\xFFxG0", "\xC2\xA0xG0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cp437 " << testing::PrintToString(c.cp437));
    EXPECT_EQ(Cp437ToHost(c.cp437), c.host);
  }
}

TEST(CodePage, EveryHighByteIsItsOwnCharacter) {
  for (int byte = 0x80; byte < 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string cp437(1, static_cast<char>(byte));
    EXPECT_EQ(HostToCp437(Cp437ToHost(cp437)), cp437);
  }
  std::set<char32_t> symbols;
  for (int byte = 1; byte < 256; ++byte) symbols.insert(Cp437Symbol(static_cast<uint8_t>(byte)));
  EXPECT_EQ(symbols.size(), 255u) << "two bytes show the same symbol";  // 0 is a blank too
}

TEST(CodePage, ScreenSymbols) {
  struct Case {
    uint8_t byte;
    char32_t symbol;
  };
  const Case cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
                        {0x41, U'A'},      {0x7F, U'\u2302'}, {0x81, U'\u00FC'}, {0x9E, U'\u20A7'},
                        {0xB0, U'\u2591'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    EXPECT_EQ(Cp437Symbol(c.byte), c.symbol);
  }
}

TEST(CodePage, DisplayShowsEscapesAsTheirCharacters) {
  struct Case {
    std::string cp437;
    std::string shown;
  };
  const Case cases[] = {
      {"a\x1B[2J", "a\xE2\x86\x90[2J"},               // ESC as ←, so it drives nothing
      {std::string("\x00\x7F", 2), " \xE2\x8C\x82"},  // blank, ⌂
      {"\x81\xFE", "\xC3\xBC\xE2\x96\xA0"},           // ü■
      {"\xFFu65E5;.gif", "\xE6\x97\xA5.gif"},         // 日
      {"\xFF\xFF", "\xC2\xA0"},                       // the real no-break space
      {"\xFF", "\xC2\xA0"},                           // a lone escape byte
      {"bad\xFFxE6", "bad\xEF\xBF\xBD"},              // a raw byte has no character
      {"\xFFu9B;", "\xEF\xBF\xBD"},                   // nor is a C1 control passed on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cp437 " << testing::PrintToString(c.cp437));
    std::string shown;
    AppendUtf8Display(c.cp437, shown);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(CodePage, CharLengthCountsAnEscapeAsOne) {
  EXPECT_EQ(Cp437CharLength(""), 0u);
  EXPECT_EQ(Cp437CharLength("ab"), 1u);
  EXPECT_EQ(Cp437CharLength("\xFFu65E5;x"), 7u);
  EXPECT_EQ(Cp437CharLength("\xFFxE6x"), 4u);
  EXPECT_EQ(Cp437CharLength("\xFF\xFFx"), 2u);
  EXPECT_EQ(Cp437CharLength("\xFFu65E5"), 1u);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(CodePage, BackslashSeparatesExceptInAFoundName) {
  EXPECT_EQ(Cp437ToHost("pics\\sub\\a.gif"), "pics/sub/a.gif");
  EXPECT_EQ(HostToCp437("pics\\a.gif"), "pics\\a.gif");  // a parameter keeps its separator
  std::string found;
  HostNameToCp437Into("odd\\name.gif", found);
  EXPECT_EQ(found, "odd\xFFx5Cname.gif");
  EXPECT_EQ(Cp437ToHost("pics\\" + found), "pics/odd\\name.gif");
  EXPECT_EQ(Cp437ToHost("ODD\xFFX5CNAME.GIF"), "ODD\\NAME.GIF");  // upper-cased for display
  std::string shown;
  AppendUtf8Display(found, shown);
  EXPECT_EQ(shown, "odd\\name.gif");
  EXPECT_EQ(Cp437ToHost("\xFFx41"), "\xC2\xA0x41");  // no other ASCII byte is an escape
}

}  // namespace
}  // namespace qel
