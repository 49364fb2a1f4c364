// BMP: signature, then the low words of width and height, bits per pixel and compression
// from the Windows information header, whatever size that header declares.
#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "textutil/numbers.h"

namespace qel {

namespace {

// The name of a compression code. Codes the program has no name of its own for get a short
// one, so a file never shows the name left by an earlier file.
const char* CompressionName(uint16_t code) {
  switch (code) {
    case 0:
      return "None";
    case 1:
      return "RLE8";
    case 2:
      return "RLE4";
    case 3:
      return "BF";  // bit fields
    case 4:
      return "JPEG";
    case 5:
      return "PNG";
    default:
      return "?";
  }
}

}  // namespace

bool ProbeBmp(ByteReader& file, ImageInfoRecord& info) {
  uint8_t b = file.ReadByte();
  uint8_t m = file.ReadByte();
  file.Skip(16);  // file size, reserved words, pixel offset, information header size
  if (b != 'B' || m != 'M') return NotValidExit(info);
  uint16_t width = ReadWord(file);  // low 16 bits of the width
  file.Skip(2);
  uint16_t height = ReadWord(file);  // low 16 bits: -480 reads as 65056
  file.Skip(2);
  file.Skip(2);                    // planes
  uint8_t bits = file.ReadByte();  // low byte of the bits per pixel
  file.Skip(1);
  uint16_t code = ReadWord(file);  // low 16 bits of the compression code
  file.Skip(2);
  // A header cut short is not valid (the frame's size test already rules it out).
  if (file.PastEnd()) return NotValidExit(info);
  WriteResolution(info, width, height);
  info.RawText = DecimalText(RawSizeInK(width, height, bits, MinFileSize[BMP]));
  info.ColorsText = DepthText(bits);
  info.CompText = CompressionName(code);
  return true;
}

}  // namespace qel
