// The single-file report end to end, for every type, its failure lines and the info block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

class Report : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.File("pics").c_str(), 0777), 0);
    WriteSampleImages(dir_.File("pics"));
  }
  // stdout less the banner.
  std::string Run(const std::string& parameter, const std::string& input = "") {
    QelRun run({parameter}, input);
    run.directory = dir_.Path();
    const QelResult result = RunQel(run);
    EXPECT_EQ(result.exitCode, 0);
    return AfterBanner(result.out);
  }
  TempDir dir_;
};

TEST_F(Report, EveryTypeAndEveryFailure) {
  // Lines left out by their conditions: a file larger than its raw size gets no raw size
  // line (BIG.TGA), a JPEG without comment and a TIFF without software text no software line,
  // a GIF without comment no question; FLI and FLC never have a raw size.
  ASSERT_EQ(mkdir(dir_.File("more").c_str(), 0777), 0);
  ASSERT_TRUE(WriteBytesFile(dir_.File("more/BIG.TGA"), SizedTo(TgaHead(2, 2, 2, 8), 3000)));
  ASSERT_TRUE(WriteBytesFile(dir_.File("more/PLAIN.JPG"), JpegBytes(30000, 2)));
  ASSERT_TRUE(
      WriteBytesFile(dir_.File("more/NOSOFT.TIF"),
                     TiffBytes({ShortEntry(TiffWidthTag, 800), ShortEntry(TiffLengthTag, 600)})));
  ASSERT_TRUE(WriteBytesFile(dir_.File("more/PLAIN.GIF"), GifFile("87a", 640, 480, 0xF7)));
  const char* const parameters[] = {
      "more/BIG.TGA",      "more/PLAIN.JPG", "more/NOSOFT.TIF",      "more/PLAIN.GIF",
      "pics/SUNSET.TGA",   "pics/LOGO.GIF",  "pics/CHART.BMP",       "pics/SCAN01.PCX",
      "pics/HOLIDAY.JPG",  "pics/INTRO.FLI", "pics/SPIN.FLC",        "pics/PAGE.TIF",
      "pics/nothing.gif",  "pics/",          "pics/S*.?CX",          "pics/EXIF.JPG",
      "pics/MOTOROLA.TIF", "pics/SHORT.TGA", "pics/../pics/bad.bmp", "noext",
  };
  ASSERT_TRUE(WriteBytesFile(dir_.File("noext"), Bytes{'x'}));
  std::string all;
  for (const char* parameter : parameters)
    all += std::string("== ") + parameter + "\n" + Run(parameter, "n");
  ExpectGolden("reports.txt", all);
}

TEST_F(Report, InfoBlockShownOrRefused) {
  const std::string question = "\r\nWant to see info block (Y/N)? ";
  const std::string refused = Run("pics/LOGO.GIF", "n");
  const size_t at = refused.find(question);
  ASSERT_NE(at, std::string::npos);
  // On a pipe the question stays in the transcript; its row is then left for a fresh one.
  EXPECT_EQ(refused.substr(at), question + "\r\n");
  const std::string shown = Run("pics/LOGO.GIF", "y");
  EXPECT_EQ(shown.substr(at), question + "\r\n" + SampleGifComment + "\r\n");
  EXPECT_EQ(Run("pics/LOGO.GIF", "").substr(at), question + "\r\n");  // end of input: no
}

TEST_F(Report, CommentCarriageReturnsAndControlCharacters) {
  // A bare CR becomes a line end (also as the last character); an escape character is shown
  // as its symbol and never reaches the terminal as a control sequence.
  ASSERT_TRUE(
      WriteBytesFile(dir_.File("c.gif"), GifFile("89a", 2, 2, 0, {"one\rtwo\x1b[2Jthree\r"})));
  const std::string out = Run("c.gif", "y");
  EXPECT_NE(out.find("one\r\ntwo\xE2\x86\x90[2Jthree\r\n\r\n"), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(Report, BackslashSeparatesAndAFoundBackslashIsKept) {
  EXPECT_NE(Run("pics\\LOGO.GIF", "n").find("Information on \"PICS\\LOGO.GIF\":"),
            std::string::npos);
  ASSERT_TRUE(WriteBytesFile(dir_.File("odd\\name.gif"), GifFile("87a", 7, 5, 0x80)));
  const std::string out = Run("odd*.gif");
  EXPECT_NE(out.find("Information on \"ODD\\NAME.GIF\":"), std::string::npos) << out;
  EXPECT_NE(out.find("Resolution: 7*5"), std::string::npos);
}

TEST_F(Report, NamesOutsideTheCodePage) {
  ASSERT_TRUE(
      WriteBytesFile(dir_.File("\xE6\x97\xA5\xE6\x9C\xAC.gif"), GifFile("87a", 16, 9, 0x80)));
  ASSERT_TRUE(WriteBytesFile(dir_.File("bad\xFF.tga"), SizedTo(TgaHead(2, 5, 4, 8), 100)));
  const std::string cjk = Run("*.gif");
  EXPECT_NE(cjk.find("Information on \"\xE6\x97\xA5\xE6\x9C\xAC.GIF\":"), std::string::npos) << cjk;
  EXPECT_NE(cjk.find("Resolution: 16*9"), std::string::npos);
  const std::string invalid = Run("bad*");
  EXPECT_NE(invalid.find("Resolution: 5*4"), std::string::npos) << invalid;
}

}  // namespace
}  // namespace qel
