// BMP: the file header and the information header that follows, whose size tells its form:
// 12 bytes the OS/2 1.x core header (16-bit sizes), 40 the Windows information header, 52 and
// 56 its bit-field forms, 108 and 124 the v4 and v5 headers, other sizes up to 64 the OS/2 2.x
// header (whose compression codes 3 and 4 differ from Windows').
#include <cmath>

#include "exact/exact_formats.h"

namespace qel {

namespace {

std::string_view WindowsCompression(uint32_t code) {
  switch (code) {
    case 0:
      return "None";
    case 1:
      return "RLE8";
    case 2:
      return "RLE4";
    case 3:
      return "Bitfields";
    case 4:
      return "JPEG";
    case 5:
      return "PNG";
    case 6:
      return "Alpha bitfields";
    case 11:
      return "CMYK";
    case 12:
      return "CMYK RLE8";
    case 13:
      return "CMYK RLE4";
    default:
      return {};
  }
}

std::string_view Os2Compression(uint32_t code) {
  switch (code) {
    case 0:
      return "None";
    case 1:
      return "RLE8";
    case 2:
      return "RLE4";
    case 3:
      return "Huffman 1D";
    case 4:
      return "RLE24";
    default:
      return {};
  }
}

}  // namespace

bool ExactBmp(ByteReader& file, ExactFactsRecord& facts) {
  constexpr uint64_t FileHeaderSize = 14;
  if (file.Size() < FileHeaderSize + 4) return NotValid(facts, "file too short");
  const uint8_t b = file.ReadByte();
  const uint8_t m = file.ReadByte();
  if (b != 'B' || m != 'M') return NotValid(facts, "no BMP signature");
  file.Skip(8);  // file size, reserved
  const uint32_t pixelOffset = ReadLong(file);
  const uint32_t headerSize = ReadLong(file);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, colorsUsed = 0, imageSize = 0;
  uint32_t xPerMetre = 0, yPerMetre = 0;
  bool os2 = false;
  if (headerSize == 12) {  // OS/2 1.x: unsigned 16-bit sizes, planes, bits
    width = ReadWord(file);
    height = ReadWord(file);
    file.Skip(2);
    bits = ReadWord(file);
    os2 = true;
  } else if ((headerSize >= 16 && headerSize <= 64) || headerSize == 108 || headerSize == 124) {
    width = static_cast<int32_t>(ReadLong(file));
    height = static_cast<int32_t>(ReadLong(file));
    file.Skip(2);  // planes
    bits = ReadWord(file);
    os2 = headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize <= 64;
    if (headerSize >= 20) compression = ReadLong(file);
    if (headerSize >= 24) imageSize = ReadLong(file);
    if (headerSize >= 32) {
      xPerMetre = ReadLong(file);
      yPerMetre = ReadLong(file);
    }
    if (headerSize >= 36) colorsUsed = ReadLong(file);
  } else {
    return NotValid(facts, "unknown BMP header size");
  }
  if (file.PastEnd()) return NotValid(facts, "cut short in the header");
  if (width < 0) return NotValid(facts, "negative BMP width");
  const std::string_view name = os2 ? Os2Compression(compression) : WindowsCompression(compression);
  if (name.empty()) return NotValid(facts, "unknown BMP compression");
  const bool embedded = !os2 && (compression == 4 || compression == 5);  // a JPEG or PNG inside
  if (!embedded && bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
      bits != 32 && bits != 64)
    return NotValid(facts, "unknown BMP bit depth");
  facts.Width = static_cast<uint32_t>(width);
  facts.Height = static_cast<uint32_t>(height < 0 ? -height : height);  // top row first
  facts.Compression = name;
  if (bits != 0) facts.Bits = bits;
  if (bits != 0 && bits <= 8) {
    const uint64_t full = uint64_t{1} << bits;
    facts.Colors = colorsUsed != 0 && colorsUsed < full ? colorsUsed : full;
  }
  if (bits != 0) SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, bits));
  constexpr double InchesPerMetre = 0.0254;
  if (static_cast<int32_t>(xPerMetre) > 0 && static_cast<int32_t>(yPerMetre) > 0) {
    facts.XDpi = std::round(xPerMetre * InchesPerMetre * 100) / 100;
    facts.YDpi = std::round(yPerMetre * InchesPerMetre * 100) / 100;
  }
  // The pixels the header calls for: rows of whole 32-bit words, or for compressed data the
  // image size field (0 there: unknown).
  const bool packed =
      compression == 0 || (!os2 && (compression == 3 || compression == 6 || compression == 11));
  uint64_t pixels = 0;
  if (packed && bits != 0) {
    const uint64_t row = RowBytesTotal(*facts.Width, 1, bits);
    pixels = SaturatingProduct(row > UINT64_MAX - 3 ? row : (row + 3) / 4 * 4, *facts.Height);
  } else if (!packed) {
    pixels = imageSize;
  }
  if (pixels != 0 && pixelOffset >= FileHeaderSize + headerSize) {
    const uint64_t need = pixels > UINT64_MAX - pixelOffset ? UINT64_MAX : pixelOffset + pixels;
    facts.Complete = facts.Size >= need;
    if (!*facts.Complete) facts.Reason = CutText(facts.Size, need);
  }
  return true;
}

// "BM" and an information header size the reader takes: 12, the OS/2 2.x sizes from 16 to 64
// (40, 52 and 56 among them), 108 or 124.
bool LooksBmp(const ContentHead& head) {
  if (!head.Has(0, "BM")) return false;
  const uint32_t headerSize = head.Long(14);
  return headerSize == 12 || (headerSize >= 16 && headerSize <= 64) || headerSize == 108 ||
         headerSize == 124;
}

}  // namespace qel
