// Exact facts into the shown fields of the lists and the report.
#include <gtest/gtest.h>

#include "listing/exact_list.h"

namespace qel {
namespace {

// Expected values after ExactToInfo: the texts as cut by their fields, where an empty string means
// the field must be cleared, and apart from them w and h, the 16-bit numbers that saturate.
struct Shown {
  const char* width;
  const char* height;
  const char* size;
  const char* colors;
  const char* comp;
  const char* frames;
  const char* raw;
  const char* ratio;
  const char* info;
  uint16_t w, h;
};

TEST(ExactToInfo, ShownFieldsInTheClassicForms) {
  ExactFactsRecord gif;
  gif.Valid = true;
  // Sizes show as whole k plus one, so exactly 10 k gives "11"; the raw 64000 bytes are 62.5 k and
  // give "63".
  gif.Size = 10 * 1024;
  gif.Width = 320, gif.Height = 200, gif.Bits = 8, gif.Colors = 256, gif.Frames = 3;
  gif.Compression = "LZW", gif.Version = "89a", gif.Comment = "one\r\ntwo";
  // 10240 / 64000 is 0.16, so the ratio is 84.
  gif.RawSize = 64000, gif.Ratio = (1 - 10240.0 / 64000) * 100;

  ExactFactsRecord tiff;
  tiff.Valid = true;
  tiff.Size = 5000;
  // Both sizes exceed 16 bits, so the numbers stop at 65535. The texts come from the full values:
  // "100000" fits, while 2147483648 keeps just its first six digits, "214748".
  tiff.Width = 100000, tiff.Height = 2147483648u, tiff.Bits = 16;
  // The TIFF column takes five characters, so "Deflate" becomes "Defla".
  tiff.Compression = "Deflate", tiff.Software = "Made by a scanner";
  tiff.RawSize = 5010, tiff.Ratio = (1 - 5000.0 / 5010) * 100;  // small gain: rounds to 0

  ExactFactsRecord jpeg;
  jpeg.Valid = true;
  jpeg.Size = 2048;
  // JPEG names are not cut to a column; "Progre" is what the six-character field keeps.
  jpeg.Width = 64, jpeg.Height = 48, jpeg.Bits = 24, jpeg.Compression = "Progressive";
  jpeg.Software = "Camera 1.0";
  // The file is larger than its raw data: 2048 / 2000 is 1.024, a ratio of -2.4 that rounds to
  // "-2".
  jpeg.RawSize = 2000, jpeg.Ratio = (1 - 2048.0 / 2000) * 100;
  // The software stays set in this copy, so the case shows that a comment takes precedence over
  // it.
  ExactFactsRecord jpegComment = jpeg;
  jpegComment.Comment = "A comment";

  ExactFactsRecord flc;
  flc.Valid = true;
  flc.Size = 100;
  flc.Width = 37, flc.Height = 23, flc.Bits = 8, flc.Frames = 5;

  ExactFactsRecord bmp;
  bmp.Valid = true;
  bmp.Size = 70;
  bmp.Width = 8, bmp.Height = 8, bmp.Compression = "PNG";  // bits unknown: no colours

  ExactFactsRecord deep = flc;
  // 65535 * 16 is 1048560 bits; the field keeps "104856" and loses the last digit and the unit.
  deep.Bits = 65535u * 16;  // many 16-bit samples
  deep.Frames.reset();

  ExactFactsRecord broken;
  // Valid keeps its default here, and with no width or height the numbers must come out as 0.
  broken.Reason = "no GIF signature";
  broken.Size = 40;

  struct Case {
    const char* name;
    ImageType type;
    // A reference, so the records above must outlive the table.
    const ExactFactsRecord& facts;
    Shown shown;
    bool notValid;
  };
  const Case cases[] = {
      {"GIF",
       GIF,
       gif,
       {"320", "200", "11", "256", "89a", "3", "63", "84", "one\r\ntwo", 320, 200},
       false},
      {"TIFF",
       TIF,
       tiff,
       {"100000", "214748", "5", "16 Bit", "Defla", "", "5", "0", "Made by a scanner", 65535,
        65535},
       false},
      {"JPEG",
       JPG,
       jpeg,
       {"64", "48", "3", "24 Bit", "Progre", "", "2", "-2", "Camera 1.0", 64, 48},
       false},
      {"JPEG with a comment",
       JPG,
       jpegComment,
       {"64", "48", "3", "24 Bit", "Progre", "", "2", "-2", "A comment", 64, 48},
       false},
      {"FLC", FLC, flc, {"37", "23", "1", "256", "", "5", "", "", "", 37, 23}, false},
      {"TIFF of many samples",
       TIF,
       deep,
       {"37", "23", "1", "104856", "", "", "", "", "", 37, 23},
       false},
      {"BMP", BMP, bmp, {"8", "8", "1", "", "PNG", "", "", "", "", 8, 8}, false},
      {"not valid", GIF, broken, {"", "", "1", "", "", "", "", "", "", 0, 0}, true},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the EXPECT checks let the loop run on.
    SCOPED_TRACE(c.name);
    ImageInfoRecord info;  // the previous file's values must not show
    info.WidthText = "999", info.HeightText = "999", info.ColorsText = "999";
    info.CompText = "old", info.FramesText = "9", info.RawText = "9", info.RatioText = "9";
    info.InfoText = "old", info.Width = 999, info.Height = 999, info.Ratio = 9;
    // Starts as the opposite of the expected value, so a call that left the flag alone would fail
    // in every case.
    info.NotValid = !c.notValid;
    ExactToInfo(c.type, c.facts, info);
    EXPECT_EQ(info.WidthText.View(), c.shown.width);
    EXPECT_EQ(info.HeightText.View(), c.shown.height);
    EXPECT_EQ(info.SizeText.View(), c.shown.size);
    EXPECT_EQ(info.ColorsText.View(), c.shown.colors);
    EXPECT_EQ(info.CompText.View(), c.shown.comp);
    EXPECT_EQ(info.FramesText.View(), c.shown.frames);
    EXPECT_EQ(info.RawText.View(), c.shown.raw);
    EXPECT_EQ(info.RatioText.View(), c.shown.ratio);
    EXPECT_EQ(info.InfoText.View(), c.shown.info);
    EXPECT_EQ(info.Width, c.shown.w);
    EXPECT_EQ(info.Height, c.shown.h);
    EXPECT_EQ(info.NotValid, c.notValid);
  }
}

}  // namespace
}  // namespace qel
