// PCX: manufacturer byte, bits per plane, right and bottom edges and the plane count.
#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "textutil/numbers.h"

namespace qel {

bool ProbePcx(ByteReader& file, ImageInfoRecord& info) {
  uint8_t manufacturer = file.ReadByte();
  file.Skip(2);  // version, encoding: any value
  uint8_t bitsPerPlane = file.ReadByte();
  file.Skip(4);  // Xmin, Ymin: not subtracted
  if (manufacturer != 0x0A) return NotValidExit(info);
  uint16_t width = static_cast<uint16_t>(ReadWord(file) + 1);   // Xmax + 1, wraps to 0
  uint16_t height = static_cast<uint16_t>(ReadWord(file) + 1);  // Ymax + 1
  file.Skip(53);                     // resolutions, palette, reserved byte
  uint8_t planes = file.ReadByte();  // offset 65
  // A file of 13 to 65 bytes lacks the plane count: not valid, and nothing is written.
  if (file.PastEnd()) return NotValidExit(info);
  // The full product, up to 255 * 255: 8 bits in 32 planes show as 256 bits, not as 0.
  int bits = bitsPerPlane * planes;
  WriteResolution(info, width, height);
  info.RawText = DecimalText(RawSizeInK(width, height, bits, MinFileSize[PCX]));
  info.ColorsText = DepthText(bits);
  return true;
}

}  // namespace qel
