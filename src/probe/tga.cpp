// TGA: no signature; image type code, size and pixel depth from the fixed 18-byte header.
#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "textutil/numbers.h"

namespace qel {

bool ProbeTga(ByteReader& file, ImageInfoRecord& info) {
  file.Skip(2);  // identification length, colour map type
  uint8_t imageType = file.ReadByte();
  file.Skip(9);  // colour map origin, length and entry size; image origin
  uint16_t width = ReadWord(file);
  uint16_t height = ReadWord(file);
  uint8_t bits = file.ReadByte();  // pixel depth
  // A header cut short is not valid (the frame's size test already rules it out).
  if (file.PastEnd()) return NotValidExit(info);
  info.CompText = imageType > 7 ? "RLE " : "None";  // 9 to 11 are the run-length codes
  WriteResolution(info, width, height);
  info.RawText = DecimalText(RawSizeInK(width, height, bits, MinFileSize[TGA]));
  info.ColorsText = DepthText(bits);
  return true;
}

}  // namespace qel
