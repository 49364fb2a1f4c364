// Byte fixtures for the exact readers: the forms the classic builders do not make (big-endian
// and BigTIFF directories, every BMP header size, JPEG segments of any marker), and probing
// bytes held in memory into a facts record.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "exact/exact.h"
#include "support/image_bytes.h"

namespace qel {

// A TIFF directory entry of any field type; value holds the value bytes as they stand in the
// entry (low byte first in "II" files, high first in "MM" ones), or the offset of the data.
struct ExactTiffEntry {
  uint16_t tag;
  uint16_t type;
  uint64_t count;
  uint64_t value;
};
// The byte order and form of a TIFF structure.
enum class TiffForm { Little, Big, BigTiffLittle, BigTiffBig };
// A header, the first directory right after it (count, entries, next offset 0) and tail
// appended after the directory. A single value of a type shorter than the value field stands
// in its first bytes, in the file's order, as TIFF stores it.
Bytes TiffFile(TiffForm form, const std::vector<ExactTiffEntry>& entries, const Bytes& tail = {});
// The offset at which TiffFile's tail begins.
uint64_t TiffTailOffset(TiffForm form, size_t entryCount);

// A BMP file header and an information header of headerSize bytes (12, 16, 40, 52, 56, 64,
// 108 or 124), its fields where the size has them; the rest of the header is zero.
Bytes BmpFile(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits,
              uint32_t compression = 0, uint32_t colorsUsed = 0);

// JPEG: start of image and a frame header of any SOF marker with the precision, size and
// component count given.
void PutFrame(Bytes& bytes, uint8_t marker, uint16_t width, uint16_t height, uint8_t components,
              uint8_t precision = 8);
// An APP1 Exif segment holding a little-endian TIFF structure whose IFD0 has a Software entry,
// and a thumbnail that is itself a whole JPEG with a frame header of thumbWidth by thumbHeight.
void PutExif(Bytes& bytes, std::string_view software, uint16_t thumbWidth, uint16_t thumbHeight);

// Probes bytes in memory as type.
ExactFactsRecord ExactBytes(ImageType type, const Bytes& bytes);

}  // namespace qel
