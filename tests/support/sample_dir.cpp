// One valid and one invalid image of every type.
#include "support/sample_dir.h"

#include <gtest/gtest.h>

#include "support/image_bytes.h"

namespace qel {

const char SampleGifComment[] = "Drawn for the QEL tests\r\nsecond line";

void WriteSampleImages(const std::string& dir) {
  // ASSERT_TRUE returns only from this lambda, so after a failed write the remaining files are
  // still attempted.
  auto put = [&](const char* name, const Bytes& bytes) {
    ASSERT_TRUE(WriteBytesFile(dir + "/" + name, bytes)) << name;
  };
  put("SUNSET.TGA", SizedTo(TgaHead(10, 800, 600, 24), 3000));
  // One byte short of the 18-byte TGA header.
  put("SHORT.TGA", SizedTo(TgaHead(2, 1, 1, 8), 17));

  put("LOGO.GIF", GifFile("89a", 320, 200, 0xF7, {SampleGifComment}, 12000));
  put("NOTGIF.GIF", WithTail(Bytes{}, "This is a text file, not a picture.\r\n"));

  put("CHART.BMP", SizedTo(BmpHead(640, 480, 4, 2), 2500));
  Bytes badBmp = SizedTo(BmpHead(640, 480, 4, 2), 2500);
  // Breaks the "BM" signature in its second byte; the rest equals CHART.BMP.
  badBmp[1] = 'A';
  put("BAD.BMP", badBmp);

  put("SCAN01.PCX", SizedTo(PcxHead(8, 799, 599, 1), 46000));
  Bytes badPcx = SizedTo(PcxHead(8, 799, 599, 1), 500);
  badPcx[0] = 0x0B;
  put("BAD.PCX", badPcx);

  put("HOLIDAY.JPG", SizedTo(JpegBytes(640, 480, "QEL test camera"), 9000));
  Bytes exif = JpegBytes(640, 480);
  // Offset 6 is the first letter of the "JFIF" identifier, after the start marker, the APP0 marker
  // and its length.
  exif[6] = 'E';
  put("EXIF.JPG", exif);

  put("INTRO.FLI", SizedTo(FlicHead(FliMagic, 48, 320, 200), 5000));
  // The magic is a real one, but belongs to the other extension; WRONG.FLC does the reverse.
  put("WRONG.FLI", SizedTo(FlicHead(FlcMagic, 48, 320, 200), 5000));
  put("SPIN.FLC", SizedTo(FlicHead(FlcMagic, 10, 640, 480), 7000));
  put("WRONG.FLC", SizedTo(FlicHead(FliMagic, 10, 640, 480), 7000));

  // The software entry points just past a directory of five entries, so the 5 must follow the
  // length of this list and the text must be appended directly after it.
  const std::vector<TiffEntry> entries = {
      ShortEntry(TiffWidthTag, 864),
      ShortEntry(TiffLengthTag, 576),
      ShortEntry(TiffBitsTag, 1),
      ShortEntry(TiffCompressionTag, 2),
      LongEntry(TiffSoftwareTag, TiffDirectoryEnd(5)),
  };
  // The explicit length keeps the closing NUL: 11 characters plus 1.
  Bytes tiff = WithTail(TiffBytes(entries), std::string_view("QEL scanner\0", 12));
  put("PAGE.TIF", SizedTo(tiff, 20000));
  Bytes motorola = tiff;
  // Only the byte-order mark turns to "MM"; the fields behind it keep their order.
  motorola[0] = motorola[1] = 'M';
  put("MOTOROLA.TIF", motorola);
}

}  // namespace qel
