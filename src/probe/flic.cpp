// FLI and FLC: magic number, frame count and size of the animation header.
#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "textutil/numbers.h"

namespace qel {

bool ProbeFlic(ByteReader& file, ImageInfoRecord& info, ImageType type) {
  constexpr uint16_t FliMagic = 0xAF11;
  constexpr uint16_t FlcMagic = 0xAF12;
  file.Skip(4);  // file size: any value
  uint16_t magic = ReadWord(file);
  if (magic != (type == FLC ? FlcMagic : FliMagic)) return NotValidExit(info);
  uint16_t frames = ReadWord(file);
  uint16_t width = ReadWord(file);
  uint16_t height = ReadWord(file);
  // A header cut short is not valid (the frame's size test already rules it out).
  if (file.PastEnd()) return NotValidExit(info);
  info.FramesText = DecimalText(frames);
  info.WidthText = DecimalText(width);  // Width and Height, the numbers, are not written
  info.HeightText = DecimalText(height);
  return true;
}

}  // namespace qel
