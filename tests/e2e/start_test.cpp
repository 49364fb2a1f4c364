// The program's start: banner, hint, help text and the choice of road, run as a process.
#include <gtest/gtest.h>

#include <string>

#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

TEST(Start, NoParameterGivesTheHint) {
  const QelResult result = RunQel(QelRun());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  ExpectGolden("start_hint.txt", result.out);
}

TEST(Start, HelpSwitchIsTheSecondCharacterOfTheOnlyParameter) {
  const QelResult help = RunQel(QelRun({"-?"}));
  EXPECT_EQ(help.exitCode, 0);
  ExpectGolden("start_help.txt", help.out);
  for (const char* parameter : {"/?", "x?", "-?extra"}) {
    SCOPED_TRACE(parameter);
    const QelResult result = RunQel(QelRun({parameter}));
    EXPECT_EQ(result.out, help.out);
    EXPECT_EQ(result.exitCode, 0);
  }
}

TEST(Start, QuestionMarkAloneIsAFileName) {
  TempDir dir;
  QelRun run({"?"});
  run.directory = dir.Path();
  const QelResult result = RunQel(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.out), "\r\n\"?\"... file not found.\r\n");
}

TEST(Start, EmptyArgumentsAreDropped) {
  const QelResult result = RunQel(QelRun({"", "-?", ""}));
  EXPECT_EQ(result.out, RunQel(QelRun({"-?"})).out);
}

TEST(Start, BannerTranscriptOnAPipe) {
  const std::string out = RunQel(QelRun()).out;
  // Five rows of exactly 80 characters, each written out with a line end when the cursor
  // left it at the wrap, then an empty row and the two notice lines.
  size_t start = 0;
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    const size_t end = out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    int characters = 0;  // UTF-8: count the bytes that start a character
    for (size_t i = start; i < end; ++i)
      if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) ++characters;
    EXPECT_EQ(characters, 80);
    start = end + 2;
  }
  EXPECT_EQ(out.substr(start, 2), "\r\n");
  EXPECT_NE(out.find("QEL.DOC", start), std::string::npos);
}

TEST(Start, RawCodePageBytesUnderTheCLocale) {
  QelRun run;
  run.locale = "C";
  const QelResult result = RunQel(run);
  const std::string rows = result.out.substr(0, 5 * 82);
  EXPECT_EQ(rows.substr(0, 82), "\xDA" + std::string(78, '\xC4') + "\xBF\r\n");
  EXPECT_EQ(rows.substr(82 * 2, 15), "\xB3\xB1\xB1\xB2\xB2\xB2\xB2\xB2\xB2\xB1\xB1   \xBA");
  EXPECT_EQ(rows.substr(82 * 4, 82), "\xC0" + std::string(78, '\xC4') + "\xD9\r\n");
  ExpectGolden("start_hint_cp437.txt", result.out);
}

TEST(Start, Utf8UnderAUtf8Locale) {
  const std::string out = RunQel(QelRun()).out;
  std::string rule;
  for (int i = 0; i < 78; ++i) rule += "\u2500";
  EXPECT_EQ(out.substr(0, out.find("\r\n")), "\u250C" + rule + "\u2510");
  EXPECT_NE(out.find("\u2551 Tavrion QEL"), std::string::npos);
  EXPECT_NE(out.find("V2.3 \u2551"), std::string::npos);
}

}  // namespace
}  // namespace qel
