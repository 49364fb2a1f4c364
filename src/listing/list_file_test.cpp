// The list's caption, list line and log line over the eight types, with and without the older
// columns and the path column.
#include "listing/list_file.h"

#include <gtest/gtest.h>

#include <string>

#include "listing/settings.h"
#include "probe/probe.h"

namespace qel {
namespace {

// The facts of a file as the probes leave them for the lists.
ImageInfoRecord SampleInfo(ImageType type) {
  ImageInfoRecord info;
  // ListLine adds the "k" after the size and the "*" between width and height, so these texts hold
  // bare numbers.
  info.SizeText = "13";
  info.WidthText = "320";
  info.HeightText = "200";
  info.ColorsText = type == GIF ? "256" : "24 Bit";
  // Set for every type, though only the FLI and FLC rows expect the 12; in the other rows it must
  // not show up.
  info.FramesText = "12";
  // "None" for TGA is the value Compat21 turns into "RGB ". PCX gets "RLE" although its line has
  // no column for it.
  info.CompText = type == GIF ? "89a" : type == TGA ? "None" : "RLE";
  return info;
}

TEST(ListFile, CaptionLineAndLogLineOfEveryType) {
  struct Case {
    ImageType type;
    bool compat21, showPath;
    const char* caption;
    const char* line;
  };
  // Trailing blanks are part of the expected text, as the path column starts right after them.
  // With compat21 the BMP row loses its compression column, while the TIF row keeps "RLE".
  const Case cases[] = {
      {TGA, false, false, "File name  Size  Resolution Colors Comp.",
       "sunset      13k   320*200   24 Bit  None "},
      {TGA, true, true, "File name  Size  Resolution Colors  Type Path",
       "sunset      13k   320*200   24 Bit  RGB  IMAGES\\OLD"},
      {GIF, false, false, "File name  Size Resolution Col Type ",
       "sunset      13k   320*200  256  89a  "},
      {GIF, false, true, "File name  Size Resolution Col Type  Path",
       "sunset      13k   320*200  256  89a  IMAGES\\OLD"},
      {BMP, false, false, "File name  Size  Resolution Colors Compr ",
       "sunset      13k   320*200   24 Bit  RLE  "},
      {BMP, true, true, "File name  Size  Resolution Colors  Path",
       "sunset      13k   320*200   24 Bit  IMAGES\\OLD"},
      {PCX, false, false, "File name  Size  Resolution Colors ",
       "sunset      13k   320*200   24 Bit  "},
      {JPG, false, false, "File name  Size  Resolution  ", "sunset      13k   320*200     "},
      {JPG, false, true, "File name  Size  Resolution   Path",
       "sunset      13k   320*200     IMAGES\\OLD"},
      {FLI, false, false, "File name  Size  Resolution Frames ",
       "sunset      13k   320*200       12  "},
      {FLC, true, true, "File name  Size  Resolution Frames  Path",
       "sunset      13k   320*200       12  IMAGES\\OLD"},
      {TIF, false, false, "File name  Size  Resolution Colors  Comp. ",
       "sunset      13k   320*200   24 Bit  RLE  "},
      {TIF, true, true, "File name  Size  Resolution Colors  Comp.  Path",
       "sunset      13k   320*200   24 Bit  RLE  IMAGES\\OLD"},
  };
  for (const Case& c : cases) {
    // The EXPECT checks carry on after a failure, so the trace tells which row a mismatch belongs
    // to.
    SCOPED_TRACE(testing::Message()
                 << TypeExt[c.type] << " compat21 " << c.compat21 << " path " << c.showPath);
    RunSettingsRecord settings;
    settings.Compat21 = c.compat21;
    settings.ShowPath = c.showPath;
    // Given in lower case and set in every row: rows with showPath expect it in capitals, the
    // others expect no trace of it.
    settings.SearchPath = "images\\old";
    const ImageInfoRecord info = SampleInfo(c.type);
    EXPECT_EQ(ListCaption(c.type, settings).View(), c.caption);
    EXPECT_EQ(ListLine(c.type, "sunset", info, settings).View(), c.line);
    // The log line puts the name in capitals, whereas the list line above keeps "sunset" as given.
    EXPECT_EQ(LogLine(c.type, "sunset").String(),
              "\"SUNSET\" is not a valid " + std::string(TypeExt[c.type]) + "-file.");
  }
  // A long name is cut to its column; a member's archive stands in the path column.
  RunSettingsRecord settings;
  settings.ShowPath = true;
  // Differs from the path passed below, so a line ending in "IMAGES" would show that the argument
  // was ignored.
  settings.SearchPath = "images";
  // Nine letters become the eight of "panorama", and four blanks follow, so "13k" starts at offset
  // 12 just as it does after "sunset" and its six blanks.
  EXPECT_EQ(ListLine(PCX, "panorama1", SampleInfo(PCX), settings, "ARC.ZIP!\\sub").View(),
            "panorama    13k   320*200   24 Bit  ARC.ZIP!\\SUB");
}

}  // namespace
}  // namespace qel
