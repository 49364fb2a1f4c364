// The type by content, and the type by name.
#include <gtest/gtest.h>

#include "support/exact_bytes.h"

namespace qel {
namespace {

// Checks the type found from bytes alone, then how it sits beside the type a file is probed as.
// The table holds one small sample for each case, among them files that resemble a format without
// being one, and expects both the classic type and the name. The second test goes through a whole
// probe with a type that disagrees with the content.
TEST(ContentType, SignatureTable) {
  // The mark is compared at offsets 257 to 261, so the file must hold at least 262 bytes; 600
  // leaves room.
  Bytes tar(600, 0);
  for (int i = 0; i < 5; ++i) tar[257 + i] = static_cast<uint8_t>("ustar"[i]);
  tar[0] = 'a';
  // An 18-byte header and a colour map of 256 entries of 3 bytes: 786 bytes in all.
  Bytes mappedTga = SizedTo(TgaHead(1, 64, 48, 8), 18 + 3 * 256);
  mappedTga[1] = 1;
  mappedTga[6] = 1;  // 256 entries
  // Bits of one map entry, matching the 3 bytes an entry was given above.
  mappedTga[7] = 24;
  struct Case {
    const char* what;
    Bytes bytes;
    // Empty for formats outside the classic types, which are then told by name only.
    std::optional<ImageType> image;
    const char* name;
  };
  // Samples with zero bytes inside give their length to string_view, since a plain literal would
  // end at the first zero. "BM and text" must fall through the BMP test and end as text, while
  // zeros and noise must end with no name.
  const Case cases[] = {
      {"GIF", GifFile("89a", 8, 8, 0), GIF, "GIF"},
      {"GIF 87a", GifFile("87a", 8, 8, 0), GIF, "GIF"},
      {"JPEG", JpegBytes(8, 8), JPG, "JPG"},
      {"TIFF II", TiffFile(TiffForm::Little, {}), TIF, "TIF"},
      {"TIFF MM", TiffFile(TiffForm::Big, {}), TIF, "TIF"},
      {"BigTIFF", TiffFile(TiffForm::BigTiffBig, {}), TIF, "TIF"},
      {"BMP info", BmpFile(40, 8, 8, 24), BMP, "BMP"},
      {"BMP core", BmpFile(12, 8, 8, 24), BMP, "BMP"},
      {"BM and text", TextBytes("BMW cars are fast, and this is a text."), std::nullopt, "TEXT"},
      {"PCX", PcxHead(8, 9, 9, 1), PCX, "PCX"},
      {"FLI", FlicHead(FliMagic, 1, 8, 8), FLI, "FLI"},
      {"FLC", FlicHead(FlcMagic, 1, 8, 8), FLC, "FLC"},
      {"TGA true colour", SizedTo(TgaHead(2, 64, 48, 24), 200), TGA, "TGA"},
      {"TGA mapped", mappedTga, TGA, "TGA"},
      {"PNG", WithTail(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Bytes(30, 0)),
       std::nullopt, "PNG"},
      {"WebP", TextBytes(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), std::nullopt, "WEBP"},
      {"PDF", TextBytes("%PDF-1.7\n"), std::nullopt, "PDF"},
      {"ZIP", TextBytes(std::string_view("PK\x03\x04\x14\0\0\0", 8)), std::nullopt, "ZIP"},
      {"AVIF",
       TextBytes(std::string_view("\0\0\0\x1c"
                                  "ftypavif",
                                  12)),
       std::nullopt, "AVIF"},
      {"TAR", tar, std::nullopt, "TAR"},
      {"ICO", TextBytes(std::string_view("\0\0\x01\0\x01\0\x10\x10", 8)), std::nullopt, "ICO"},
      {"text", TextBytes("This is a text file, not a picture.\r\n"), std::nullopt, "TEXT"},
      {"empty", {}, std::nullopt, ""},
      {"zeros", Bytes(100, 0), std::nullopt, ""},
      {"noise", {0x13, 0x99, 0x42, 0x00, 0xC7, 0xFE, 0x01}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh reader for each case, so the end mark checked below belongs to this sample alone.
    ByteReader file = ByteReader::FromBytes(c.bytes);
    const ContentTypeRecord content = ContentType(file);
    EXPECT_EQ(content.Image, c.image);
    EXPECT_EQ(content.Name, c.name);
    EXPECT_FALSE(file.PastEnd());  // never a read past the end, even of a short file
  }
}

TEST(ContentType, EveryResultCarriesBothTypes) {
  const Bytes png = WithTail(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Bytes(30, 0));
  // The GIF reader refuses the bytes, yet Named and Content are still there: they are filled
  // before the reader runs, so a failed probe can still say what the file is.
  const ExactFactsRecord asGif = ExactBytes(GIF, png);
  EXPECT_FALSE(asGif.Valid);
  EXPECT_EQ(asGif.Named, GIF);
  EXPECT_EQ(asGif.Content.Name, "PNG");
  // Content of another classic type does not switch the reader here: the JPEG is still read as a
  // BMP and fails.
  const ExactFactsRecord jpegAsBmp = ExactBytes(BMP, JpegBytes(8, 8));
  EXPECT_FALSE(jpegAsBmp.Valid);
  EXPECT_EQ(jpegAsBmp.Named, BMP);
  EXPECT_EQ(jpegAsBmp.Content.Image, JPG);
}

}  // namespace
}  // namespace qel
